// Documents for the window tests, made on the spot: PDFs with a line of text
// per page (and optionally a large unreferenced stream, so the file is big
// without being slow to draw), and DOCX files through pandoc.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { writeFileSync } from "node:fs";

// A PDF with one page per text, Helvetica, A4, a correct cross-reference
// table; `padding` bytes of random data ride along in an object no page uses.
export function makePdf(texts, { padding = 0 } = {}) {
  const objects = [];  // Buffers, object i + 1
  const add = (body) => {
    objects.push(Buffer.isBuffer(body) ? body : Buffer.from(body, "latin1"));
    return objects.length;
  };
  const escape = (text) => text.replace(/[\\()]/g, (c) => `\\${c}`);
  const catalog = add("");  // filled once the pages exist
  const pagesId = add("");
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids = [];
  for (const text of texts) {
    const lines = text.split("\n");
    const ops = ["BT", "/F1 14 Tf", "72 770 Td", "18 TL"];
    for (const line of lines) ops.push(`(${escape(line)}) Tj T*`);
    ops.push("ET");
    const content = ops.join("\n");
    const stream = add(`<< /Length ${Buffer.byteLength(content, "latin1")} >>\nstream\n${content}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${pagesId} 0 R /MediaBox [0 0 595 842] ` +
      `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${stream} 0 R >>`));
  }
  if (padding > 0) {
    const data = randomBytes(padding);
    add(Buffer.concat([Buffer.from(`<< /Length ${padding} >>\nstream\n`), data, Buffer.from("\nendstream")]));
  }
  objects[catalog - 1] = Buffer.from(`<< /Type /Catalog /Pages ${pagesId} 0 R >>`);
  objects[pagesId - 1] = Buffer.from(
    `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`);

  const parts = [Buffer.from("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", "latin1")];
  let offset = parts[0].length;
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(offset);
    const chunk = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), body, Buffer.from("\nendobj\n")]);
    parts.push(chunk);
    offset += chunk.length;
  });
  const xref = [`xref\n0 ${objects.length + 1}\n`, "0000000000 65535 f \n"];
  for (const at of offsets) xref.push(`${String(at).padStart(10, "0")} 00000 n \n`);
  xref.push(`trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${offset}\n%%EOF\n`);
  parts.push(Buffer.from(xref.join("")));
  return Buffer.concat(parts);
}

export function writePdf(path, texts, options) {
  writeFileSync(path, makePdf(texts, options));
  return path;
}

// A DOCX from Markdown, through pandoc (headings become the sections).
export function writeDocx(path, markdown) {
  execFileSync("pandoc", ["--from", "markdown", "--to", "docx", "--output", path], { input: markdown });
  return path;
}

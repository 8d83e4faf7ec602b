// Small real documents for the browser tests, written on the fly: a PDF of
// text pages (Helvetica, one content stream per page, a correct
// cross-reference table) and a DOCX made by pandoc from Markdown.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";

function pdfString(text) {
  return `(${text.replace(/[\\()]/g, (c) => `\\${c}`)})`;
}

/** pages: a list of pages, each a list of text lines. Returns the PDF's bytes. */
export function makePdf(pages) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add("");
  const tree = add("");
  const font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const kids = [];
  for (const lines of pages) {
    const ops = ["BT", "/F1 14 Tf", "16 TL", "72 720 Td"];
    for (const line of lines) ops.push(`${pdfString(line)} Tj T*`);
    ops.push("ET");
    const stream = ops.join("\n");
    const content = add(`<< /Length ${Buffer.byteLength(stream, "latin1")} >>\nstream\n${stream}\nendstream`);
    kids.push(
      add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${content} 0 R >>`),
    );
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(" ")}] /Count ${kids.length} >>`;
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out, "latin1"));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, "latin1");
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, "latin1");
}

/** A PDF of `count` pages, each with a few lines naming its page. */
export function writeTextPdf(path, count, topic = "cell biology") {
  const pages = Array.from({ length: count }, (_, i) => [
    `Chapter ${i + 1}: notes on ${topic}`,
    `This is page ${i + 1} of the study guide.`,
    `Mitochondria and ribosomes appear on page ${i + 1}.`,
  ]);
  writeFileSync(path, makePdf(pages));
}

export function writeDocx(path, markdown) {
  execFileSync("pandoc", ["-f", "markdown", "-o", path], { input: markdown });
}

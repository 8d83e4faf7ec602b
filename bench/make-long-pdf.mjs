// Writes a long text PDF for the benchmarks: PAGES pages of A4, each with a
// numbered heading line and a short paragraph of varied words in Helvetica.
// The page tree is one flat /Kids array, as simple generators (and our test
// fixtures) write it; `--tree` groups the pages under intermediate nodes of
// at most 32 kids instead, as TeX and most office suites do.
//
//   node bench/make-long-pdf.mjs OUT.pdf PAGES [--tree]
//
// The file is written as it is made, so 100,000 pages need no more memory
// than one page.
import { closeSync, openSync, writeSync } from "node:fs";

const [out, pagesText, ...flags] = process.argv.slice(2);
const pageCount = Number(pagesText);
if (!out || !Number.isInteger(pageCount) || pageCount < 1) {
  console.error("usage: node bench/make-long-pdf.mjs OUT.pdf PAGES [--tree]");
  process.exit(64);
}
const tree = flags.includes("--tree");

const words = ("study passage library reader section chapter margin summary question answer " +
  "theorem proof lemma example exercise figure table index glossary citation method result " +
  "analysis history language number pattern structure function variable process system").split(" ");
// A fixed sequence, so every run writes the same bytes.
let seed = 12345;
const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) >>> 16;
function paragraph(lines) {
  const text = [];
  for (let l = 0; l < lines; l++) {
    const line = [];
    for (let w = 0; w < 9; w++) line.push(words[next() % words.length]);
    text.push(line.join(" "));
  }
  return text;
}

const fd = openSync(out, "w");
let offset = 0;
const offsets = [];  // byte offset of object i + 1
const write = (text) => {
  const bytes = Buffer.from(text, "latin1");
  writeSync(fd, bytes);
  offset += bytes.length;
};
const object = (id, body) => {
  offsets[id - 1] = offset;
  write(`${id} 0 obj\n${body}\nendobj\n`);
};

// Object numbers: 1 catalog, 2 root of the page tree, 3 font, then a page and
// its content stream per page, then the intermediate tree nodes.
write("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
object(1, "<< /Type /Catalog /Pages 2 0 R >>");
object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
const fanOut = 32;
const leafCount = tree ? Math.ceil(pageCount / fanOut) : 0;
const firstNode = 4 + 2 * pageCount;
// With --tree: leaves firstNode.., each holding up to 32 pages, all under
// the root (a two-level tree is enough to show the difference).
const parentOf = (page) => (tree ? firstNode + Math.floor(page / fanOut) : 2);
for (let p = 0; p < pageCount; p++) {
  const pageId = 4 + 2 * p;
  const ops = ["BT", "/F1 12 Tf", "72 770 Td", "16 TL", `(Lesson ${p + 1}) Tj T*`, "T*"];
  for (const line of paragraph(6)) ops.push(`(${line}) Tj T*`);
  ops.push("ET");
  const content = ops.join("\n");
  object(pageId, `<< /Type /Page /Parent ${parentOf(p)} 0 R /MediaBox [0 0 595 842] ` +
    `/Resources << /Font << /F1 3 0 R >> >> /Contents ${pageId + 1} 0 R >>`);
  object(pageId + 1, `<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
}
const kidsOf = (ids) => ids.map((id) => `${id} 0 R`).join(" ");
if (tree) {
  const leaves = [];
  for (let leaf = 0; leaf < leafCount; leaf++) {
    const pages = [];
    for (let p = leaf * fanOut; p < Math.min(pageCount, (leaf + 1) * fanOut); p++) pages.push(4 + 2 * p);
    object(firstNode + leaf,
      `<< /Type /Pages /Parent 2 0 R /Kids [${kidsOf(pages)}] /Count ${pages.length} >>`);
    leaves.push(firstNode + leaf);
  }
  object(2, `<< /Type /Pages /Kids [${kidsOf(leaves)}] /Count ${pageCount} >>`);
} else {
  const pages = [];
  for (let p = 0; p < pageCount; p++) pages.push(4 + 2 * p);
  object(2, `<< /Type /Pages /Kids [${kidsOf(pages)}] /Count ${pageCount} >>`);
}

const size = offsets.length + 1;
const xref = offset;
write(`xref\n0 ${size}\n0000000000 65535 f \n`);
const table = [];
for (const at of offsets) table.push(`${String(at).padStart(10, "0")} 00000 n \n`);
write(table.join(""));
write(`trailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
closeSync(fd);

// "Add folder" in Chromium against the real back end: a folder of documents
// imported as a background job, its progress, its summary with every
// failure, a second import that finds everything there, and a cancel.
//
//   ORVANE_BUILD_DIR=build node --test tests/e2e/folder_import.test.mjs
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { writeDocx } from "./fixtures.mjs";
import { startSession } from "./harness.mjs";

const SLOW = 120_000;

const files = mkdtempSync(join(tmpdir(), "orvane-e2e-folder-"));
const course = join(files, "Course");
mkdirSync(join(course, "Week 2"), { recursive: true });
mkdirSync(join(course, ".trash"), { recursive: true });
writeDocx(join(course, "Lecture 01.docx"), "# Cells\n\nCells divide.\n");
writeFileSync(join(course, "Week 2", "Lecture 02.md"), "# Mitosis\n\nChromosomes separate.\n");
writeFileSync(join(course, "Week 2", "reading.txt"), "Read chapter three.\n");
writeFileSync(join(course, "Week 2", "broken.docx"), "not a zip at all");
writeFileSync(join(course, ".trash", "old.md"), "# Old\n\nthrown away\n");
writeFileSync(join(course, "photo.png"), "png");
const many = join(files, "Many");
mkdirSync(many);
for (let i = 0; i < 1500; i++) writeFileSync(join(many, `note ${String(i).padStart(4, "0")}.md`), `# Note ${i}\n\ntext ${i}\n`);
after(() => rmSync(files, { recursive: true, force: true }));

const rowTitles = (page) => page.$$eval("#local-documents .document-row .document-meta strong", (rows) => rows.map((r) => r.textContent));
const importText = (page) => page.textContent("#folder-import-text");

describe("Add folder", () => {
  let session, page;

  before(async () => {
    session = await startSession();
    page = await session.browser.newPage();
    page.setDefaultTimeout(SLOW);
    await page.goto(session.serve.url);
    await page.waitForFunction(() => document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
    await page.click("#toggle-library-sidebar");
    await page.waitForSelector(".workspace.library-expanded");
  });
  after(() => session?.close());

  test("a closed folder dialog changes nothing", async () => {
    await session.answerDialogs(null);
    await page.click("#open-folder");
    await page.waitForFunction(() => document.querySelector("#file-result").textContent === "No folder selected.");
    assert.equal(await page.isHidden("#folder-import"), true);
  });

  test("a folder is imported with a summary naming each failure, hidden folders left out", async () => {
    await session.answerDialogs([course]);
    await page.click("#open-folder");
    await page.waitForFunction(() => document.querySelector("#folder-import-text")?.textContent.startsWith("Folder imported:"));
    const lines = (await importText(page)).split("\n");
    assert.equal(lines[0], "Folder imported: 3 added, 0 already in the library, 1 failed.");
    assert.match(lines[1], /^Week 2\/broken\.docx: ./);
    assert.equal(lines.length, 2);
    assert.equal(await page.isHidden("#folder-import-cancel"), true);
    await page.waitForFunction(() => document.querySelectorAll("#local-documents .document-row").length === 3);
    assert.deepEqual((await rowTitles(page)).sort(), ["Lecture 01.docx", "Lecture 02.md", "reading.txt"]);
    const documents = await session.call("list_local_documents");
    assert.deepEqual(documents.map((d) => d.status), ["chunked", "chunked", "chunked"]);
  });

  test("the same folder again skips what is already there", async () => {
    await session.answerDialogs([course]);
    await page.click("#open-folder");
    await page.waitForFunction(() =>
      document.querySelector("#folder-import-text")?.textContent.startsWith("Folder imported: 0 added, 3 already in the library, 1 failed."),
    );
    assert.equal((await rowTitles(page)).length, 3);
  });

  test("progress names the file, and Cancel stops the import", async () => {
    await session.answerDialogs([many]);
    await page.click("#open-folder");
    await page.waitForFunction(() => /^Importing \d+ of 1500: note \d{4}\.md$/.test(document.querySelector("#folder-import-text")?.textContent ?? ""));
    assert.equal(await page.isVisible("#folder-import-cancel"), true);
    await page.click("#folder-import-cancel");
    await page.waitForFunction(() => document.querySelector("#folder-import-text")?.textContent.startsWith("Folder import cancelled:"));
    // The cancel is shown at once; a batch the writer had begun is still
    // stored, and the summary is final once the job has left the runner.
    for (;;) {
      const jobs = await session.call("list_jobs");
      if (!jobs.some((j) => j.kind === "folder_import" && (j.state === "queued" || j.state === "running" || j.state === "cancelled"))) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    const documents = await session.call("list_local_documents");
    await page.waitForFunction(
      (count) => document.querySelector("#folder-import-text")?.textContent.startsWith(`Folder import cancelled: ${count} added,`),
      documents.length - 3,
    );
    const [, added] = (await importText(page)).match(/^Folder import cancelled: (\d+) added, 0 already in the library, 0 failed\.$/);
    assert.ok(Number(added) < 1500, `cancelled after ${added} of 1500`);
    // The list holds every stored document (it draws only the rows in view).
    await page.waitForFunction((count) => document.querySelector("#document-count")?.textContent === `${count}/${count}`, documents.length);
    assert.equal(await page.getAttribute("#local-documents .document-row", "aria-setsize"), String(documents.length));
  });
});

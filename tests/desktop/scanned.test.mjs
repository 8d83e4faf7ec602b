// A scanned PDF in the real window (WebKitGTK under Xvfb): imported through
// the GTK open dialog, its pages are recognised in the background while the
// reader's progress area says "Recognising text: page n of N" with a cancel
// button and the library row carries a badge; cancelled, it keeps the pages
// already read and the notice names only the pages still without text;
// opened again, it reads the missing pages (a blank one stays a page
// without text); then a question is answered from
// the recognised text, and its citation leads to the scanned page with the
// cited words marked on the page image. Screenshots land in
// BUILD/desktop-screenshots/scanned-*.png.
//
//   node --test tests/desktop/scanned.test.mjs   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  Driver,
  answerOpenDialog,
  buildDir,
  callCli,
  mainWindow,
  screenshot,
  sleep,
  startDisplay,
  waitFor,
  xdotool,
} from "./webdriver.mjs";
import { writeScannedPdf } from "../e2e/fixtures.mjs";

const app = join(buildDir, "orvane-tutor-automation");
const shots = join(buildDir, "desktop-screenshots");
// Each page is a 300 DPI image of two lines; on a loaded machine a page
// takes Tesseract several seconds.
const SLOW = 240_000;

// Nine pages on two recognisers: the job is still running after its first
// page, which is when it is cancelled. The last page is blank.
const PAGES = [
  ["Rivers carry sand and gravel down to the sea.", "The delta grows where the river slows."],
  ["Volcanoes release gas and molten rock.", "Lava cools into basalt near the surface."],
  ["Earthquakes happen where plates slide past each other.", "Seismographs record the shaking."],
  ["Deserts receive less than ten inches of rain a year.", "Dunes move slowly with the wind."],
  ["Coral reefs grow in warm and shallow water.", "Many fish shelter among the corals."],
  ["Glaciers carve deep valleys into the mountains.", "Moraines mark where the ice once stopped."],
  ["Wetlands filter water and slow floods.", "Herons hunt in the reeds at dawn."],
  ["Caves form when water dissolves limestone.", "Stalactites hang from the ceiling."],
  [],
];
const COUNT = PAGES.length;
const ALL = PAGES.map((_, i) => i + 1);

// "3, 5–8" → [3, 5, 6, 7, 8]
function expandRanges(text) {
  return text.split(",").flatMap((part) => {
    const [from, to = from] = part.trim().split("–").map(Number);
    return Array.from({ length: to - from + 1 }, (_, i) => from + i);
  });
}

describe("a scanned PDF in the desktop window", () => {
  let display, work, home, driver, session, window, scan, documentId, database;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    work = mkdtempSync(join(tmpdir(), "orvane-window-scan-"));
    home = join(work, "home");
    mkdirSync(home);
    mkdirSync(join(work, "files"));
    scan = join(work, "files", "Landforms scan.pdf");
    writeScannedPdf(scan, PAGES);
    database = join(home, ".orvane-tutor", "orvane-tutor-local.db");
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
    xdotool(display.display, "windowsize", window, "1280", "820");
    await session.waitUntil("the window at 1280 wide", `innerWidth === 1280`, { timeout: 10000 });
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  const shot = async (name) => {
    await sleep(400);
    screenshot(display.display, window, join(shots, `${name}.png`));
  };
  // With the program's own 5-second wait for a lock: a job may be writing.
  const sql = (query) => execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, query], { encoding: "utf8" }).trim();
  const recognisedPages = () =>
    sql(`SELECT group_concat(page) FROM (SELECT page FROM local_recognised_pages WHERE document_id = '${documentId}' ORDER BY page)`)
      .split(",")
      .filter((page) => page !== "")
      .map(Number);
  const jobLine = () =>
    session.execute(`const line = document.querySelector("#reader-job");
      const cancel = document.querySelector("#reader-job-cancel");
      return {
        shown: !!line && !line.hidden,
        text: document.querySelector("#reader-job-text")?.textContent ?? "",
        cancel: !!cancel && !cancel.hidden && cancel.getClientRects().length > 0,
        badge: document.querySelector(".document-row.is-active .job-badge")?.textContent ?? null,
      };`);

  test("recognition shows its progress with a cancel button, and a cancel keeps the pages read", { timeout: SLOW }, async () => {
    await session.click("#toggle-library-sidebar");
    await session.click("#open-file");
    await answerOpenDialog(display.display, scan);
    [{ id: documentId }] = callCli(home, "list_local_documents");

    // The line advances page by page; it is cancelled once a page is stored.
    const seen = new Set();
    let running;
    await waitFor("a first page recognised", async () => {
      const line = await jobLine();
      const match = new RegExp(`^Recognising text: page (\\d) of ${COUNT}$`).exec(line.text);
      if (!match) return false;
      seen.add(Number(match[1]));
      running = line;
      return Number(match[1]) >= 2;
    }, { timeout: SLOW, interval: 100 });
    assert.equal(running.cancel, true, "a cancel button beside the progress");
    assert.match(running.badge ?? "", new RegExp(`^Recognising text \\d/${COUNT}$`), "the library row's badge");
    assert.ok(seen.size >= 1, [...seen].join(","));
    await shot("scanned-01-progress");

    await session.click("#reader-job-cancel");
    await session.waitUntil("the cancelled job", `document.querySelector("#reader-job-text").textContent === "Text recognition cancelled."`, { timeout: 30000 });
    const line = await jobLine();
    assert.equal(line.cancel, false, "no cancel button once the job has ended");
    assert.equal(line.badge, null, "no badge once the job has ended");
    const [job] = callCli(home, "list_jobs");
    assert.equal(job.state, "cancelled");

    // The notice above the pages names exactly the pages still without text.
    const kept = recognisedPages();
    assert.ok(kept.length >= 1 && kept.length < COUNT, `pages kept: ${kept}`);
    const missing = ALL.filter((page) => !kept.includes(page) || page === COUNT);
    const notice = await session.waitUntil("the notice of the pages still without text", `(() => {
      const text = document.querySelector("#pdf-js-reader .pdf-js-notice")?.textContent ?? "";
      const named = /^No text was found on pages ([\\d–, ]+)\\./.exec(text);
      return named ? named[1] : false;
    })()`, { timeout: 30000 });
    assert.deepEqual(expandRanges(notice), missing, notice);
    await shot("scanned-02-cancelled");
  });

  test("opened again, the missing pages are read and the notice names the blank page alone", { timeout: SLOW }, async () => {
    const missing = COUNT - recognisedPages().length;
    await session.click(`[data-local-document-id="${documentId}"]`);
    await session.waitUntil("the job for the missing pages", `/^Recognising text: page \\d of ${missing}$/.test(document.querySelector("#reader-job-text").textContent)`, { timeout: 30000 });
    await session.waitUntil("the finished job", `document.querySelector("#reader-job-text").textContent === "Text recognised on ${missing} scanned pages."`, { timeout: SLOW });
    assert.deepEqual(recognisedPages(), ALL, "each page once");
    await session.waitUntil("the notice naming the blank page", `document.querySelector("#pdf-js-reader .pdf-js-notice")?.textContent.startsWith("No text was found on pages ${COUNT}.")`, { timeout: 30000 });
    assert.notEqual(await session.text("#reader-progress"), "No text found");
  });

  test("a question is answered from the recognised text and its citation marks the words on the scan", { timeout: SLOW }, async () => {
    await session.execute(`const field = document.querySelector("#local-chat-question");
      field.value = "What do glaciers carve into the mountains?";
      field.dispatchEvent(new Event("input", { bubbles: true }));`);
    await session.click("#local-chat");
    await session.waitUntil("the answer", `!!document.querySelector("#local-chat-result .ai-result-meta")`, { timeout: 60000 });
    const answer = await session.text("#local-chat-result");
    assert.match(answer, /Glaciers carve deep valleys/);
    const cited = await session.execute(`return [...document.querySelectorAll("#local-chat-result .citation-link")]
      .map((link) => ({ title: link.textContent, index: link.dataset.citationIndex }))`);
    const page6 = cited.find((link) => link.title === "Page 6");
    assert.ok(page6, `citations: ${cited.map((link) => link.title).join(", ")}`);

    await session.click(`#local-chat-result .citation-link[data-citation-index="${page6.index}"]`);
    await session.waitUntil("page 6 shown", `document.querySelector("#reader-page-indicator").textContent === "Page 6 / ${COUNT}"`, { timeout: 30000 });
    const marked = await session.waitUntil("the cited words marked on the scan", `(() => {
      const spans = document.querySelectorAll('.pdf-js-page-frame[data-page-number="6"] .textLayer span.scan-word.passage-mark');
      return spans.length > 0 && [...spans].map((s) => s.textContent.trim()).join(" ");
    })()`, { timeout: 30000 }).catch(async (error) => {
      const layer = await session.execute(`return [...document.querySelectorAll('.pdf-js-page-frame[data-page-number="6"] .textLayer span')].map((s) => s.textContent).join("|")`);
      throw new Error(`${error.message}; page 6's layer: ${layer}`);
    });
    assert.match(marked, /^Glaciers carve deep valleys/);
    await shot("scanned-03-cited");
  });
});

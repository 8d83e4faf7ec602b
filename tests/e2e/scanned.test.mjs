// A scanned PDF in the reader, in Chromium against the real back end: once
// the background job has recognised its page, the words lie over the page
// image as an invisible text layer, in the place of the printed words and at
// the page's zoom, and a selection there reaches the popover as on a page
// with text of its own; the notice of pages without text no longer names
// it, and the find bar finds and marks its words. A page read at a lower
// resolution than usual (one too large for 300 DPI) says so above its image.
//
//   node --test tests/e2e/scanned.test.mjs   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { writeScannedPdf } from "./fixtures.mjs";
import { startSession } from "./harness.mjs";

// Recognition runs Tesseract on a 300 DPI page; on a busy machine that and
// PDF.js's worker take a while.
const SLOW = 180_000;

const files = mkdtempSync(join(tmpdir(), "orvane-e2e-scan-"));
const scanPath = join(files, "scan.pdf");
// makePdf writes 14 pt Helvetica from 72 pt left, the first baseline 72 pt
// below the top of a US Letter page.
writeScannedPdf(scanPath, [["Photosynthesis turns light into chemical energy.", "Chlorophyll absorbs red and blue light."]]);
after(() => rmSync(files, { recursive: true, force: true }));

const WORD = '.pdf-js-page-frame[data-page-number="1"] .textLayer span.scan-word';

// Where a recognised word's span lies on its page, in points of the page.
function wordBox(page, text) {
  return page.evaluate(
    ([selector, word]) => {
      const span = [...document.querySelectorAll(selector)].find((s) => s.textContent.trim() === word);
      if (!span) return null;
      const canvas = span.closest(".pdf-js-page-shell").querySelector("canvas");
      const c = canvas.getBoundingClientRect();
      const s = span.getBoundingClientRect();
      const perPoint = c.width / 612;
      return {
        left: (s.left - c.left) / perPoint,
        top: (s.top - c.top) / perPoint,
        width: s.width / perPoint,
        height: s.height / perPoint,
        color: getComputedStyle(span).color,
      };
    },
    [WORD, text],
  );
}

describe("a scanned PDF in the reader", () => {
  let session, page;
  before(async () => {
    session = await startSession();
    page = await session.browser.newPage();
    page.setDefaultTimeout(SLOW);
    await page.addInitScript(() => localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded"));
    await page.goto(session.serve.url);
    await page.waitForFunction(() => document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
  });
  after(() => session?.close());

  test("the recognised words lie invisibly over the printed ones and follow the zoom", async () => {
    await session.answerDialogs([scanPath]);
    await page.click("#open-file");
    await page.waitForSelector('.pdf-js-page-frame[data-page-number="1"] canvas');
    await page.waitForSelector(WORD);

    // Once read, the page is no longer said to have no text (neither by the
    // notice above the pages nor by the progress line).
    await page.waitForFunction(() => !document.querySelector("#pdf-js-reader .pdf-js-notice"));
    assert.notEqual(await page.textContent("#reader-progress"), "No text found");

    const words = await page.$$eval(WORD, (spans) => spans.map((s) => s.textContent.trim()));
    assert.ok(words.includes("Photosynthesis") && words.includes("Chlorophyll"), words.join(" "));
    // Selected whole, the layer reads as the page's lines.
    const layerText = await page.$eval('.pdf-js-page-frame[data-page-number="1"] .textLayer', (layer) => {
      const range = document.createRange();
      range.selectNodeContents(layer);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      const text = getSelection().toString();
      getSelection().removeAllRanges();
      return text;
    });
    assert.match(layerText, /^Photosynthesis turns light into chemical energy\.\s*\n\s*Chlorophyll absorbs red and blue light\./);

    const box = await wordBox(page, "Photosynthesis");
    assert.equal(box.color, "rgba(0, 0, 0, 0)", "the words are invisible over the image");
    // The printed word: from 72 pt, cap height about 10 pt above the baseline at 72 pt.
    assert.ok(Math.abs(box.left - 72) < 4, JSON.stringify(box));
    assert.ok(box.top > 56 && box.top < 66, JSON.stringify(box));
    assert.ok(box.width > 80 && box.width < 110, JSON.stringify(box));

    const before = await page.$eval("canvas", (c) => c.getBoundingClientRect().width);
    await page.click("#reader-zoom-in");
    await page.waitForFunction((w) => document.querySelector(".pdf-js-page-frame canvas")?.getBoundingClientRect().width > w + 10, before);
    await page.waitForSelector(WORD);
    const zoomed = await wordBox(page, "Photosynthesis");
    for (const key of ["left", "top", "width", "height"]) {
      assert.ok(Math.abs(zoomed[key] - box[key]) < 2, `${key}: ${JSON.stringify({ box, zoomed })}`);
    }
  });

  test("the find bar finds words on the scanned page and marks them there", async () => {
    await page.click("#pdf-js-reader");
    await page.keyboard.press("Control+f");
    await page.fill("#reader-find-input", "absorbs red");
    await page.waitForFunction(() => document.querySelector("#reader-find-count")?.textContent === "1 of 1");
    const marked = await page.waitForFunction((selector) => {
      const spans = document.querySelectorAll(`${selector}.passage-mark`);
      return spans.length > 0 && [...spans].map((s) => s.textContent.trim()).join(" ");
    }, WORD);
    assert.equal(await marked.jsonValue(), "absorbs red");
    await page.keyboard.press("Escape");
  });

  test("a cited passage of the recognised page is marked on the scan", async () => {
    await page.fill("#local-chat-question", "What does chlorophyll absorb?");
    await page.click("#local-chat");
    await page.waitForSelector("#local-chat-result .ai-result-meta");
    await page.click("#local-chat-result .citation-link");
    const marked = await page.waitForFunction((selector) => {
      const spans = document.querySelectorAll(`${selector}.passage-mark`);
      return spans.length > 0 && [...spans].map((s) => s.textContent.trim()).join(" ");
    }, WORD);
    assert.match(await marked.jsonValue(), /^Photosynthesis turns light/);
  });

  test("a selection of scanned words raises the popover, and Explain takes them", async () => {
    await page.evaluate((selector) => {
      const spans = [...document.querySelectorAll(selector)];
      const first = spans.find((s) => s.textContent.trim() === "Chlorophyll");
      const last = spans.find((s) => s.textContent.trim() === "red");
      const range = document.createRange();
      range.setStart(first.firstChild, 0);
      range.setEnd(last.firstChild, 3);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      last.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
    }, WORD);
    await page.waitForSelector("#selection-popover:not([hidden])");
    const buttons = await page.$$eval("[data-selection-action]", (all) => all.map((b) => b.textContent));
    assert.ok(buttons.includes("Explain") && buttons.includes("Translate"), buttons.join(", "));
    await page.click('[data-selection-action="explain"]');
    assert.equal(await page.inputValue("#selection-text"), "Chlorophyll absorbs red");
  });

  test("the recognised page answers with its words; a page without recognised text with none", async () => {
    const [doc] = await session.call("list_local_documents");
    const recognised = await session.call("get_recognised_page_words", { documentId: doc.id, page: 1 });
    assert.equal(recognised.recognised, true);
    assert.equal(recognised.dpi, 300);
    assert.ok(recognised.words.some((w) => w.text === "Photosynthesis"));
    for (const page of [2, 2 ** 40]) {
      const none = await session.call("get_recognised_page_words", { documentId: doc.id, page });
      assert.deepEqual({ recognised: none.recognised, words: none.words }, { recognised: false, words: [] }, `page ${page}`);
    }
  });

  test("a page read at a lower resolution says so above it, in the interface language", async () => {
    const [doc] = await session.call("list_local_documents");
    // Recognising a poster-sized page takes minutes of both cores; the
    // stored result of one is what the reader reads, so it is written here.
    const words = JSON.stringify([[36, 31, 82, 36, "Photosynthesis"]]);
    execFileSync("sqlite3", [
      "-cmd",
      ".timeout 5000",
      join(session.home, ".orvane-tutor", "orvane-tutor-local.db"),
      `UPDATE local_recognised_pages SET dpi = 150, words_json = '${words}' WHERE document_id = '${doc.id}' AND page = 1`,
    ]);
    await page.reload();
    await page.waitForSelector(WORD);
    const note = '.pdf-js-page-frame[data-page-number="1"] .pdf-js-scan-note';
    assert.equal(
      await page.textContent(note),
      "Read at a lower resolution (150 DPI): the text recognised on this page may be less accurate.",
    );
    // 36 px at 150 DPI is 17.28 pt, as 72 px at 300 DPI would be.
    const box = await wordBox(page, "Photosynthesis");
    assert.ok(Math.abs(box.left - 17.28) < 1, JSON.stringify(box));
    await page.selectOption("#locale", "de");
    await page.waitForFunction(
      (selector) => document.querySelector(selector)?.textContent.startsWith("Mit geringerer Auflösung gelesen (150 DPI)"),
      note,
    );
  });
});

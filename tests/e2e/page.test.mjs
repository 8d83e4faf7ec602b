// The page as the learner uses it, in Chromium against the real back end:
// start-up, the library sidebar, the reader's views, the PDF view with its
// text hand-over, and what survives a reload.
//
//   node --test tests/e2e/   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { writeDocx, writeTextPdf } from "./fixtures.mjs";
import { startSession } from "./harness.mjs";

// The machine running the suite may be busy; PDF.js's worker alone can take
// seconds to start there.
const SLOW = 120_000;

const files = mkdtempSync(join(tmpdir(), "orvane-e2e-files-"));
const docxPath = join(files, "Photosynthesis notes.docx");
const markupPath = join(files, "<img src=x onerror=alert(1)> <b>Bold notes.md");
const pdfPath = join(files, "guide.pdf");
writeDocx(docxPath, "# Light reactions\n\nPhotons excite chlorophyll.\n\n# Calvin cycle\n\nCarbon is fixed in the stroma.\n");
writeFileSync(markupPath, "# Intro\n\nCells divide.\n\n# Mitosis\n\nChromosomes separate.\n");
writeTextPdf(pdfPath, 12);
after(() => rmSync(files, { recursive: true, force: true }));

async function openPage(session) {
  const page = await session.browser.newPage();
  page.setDefaultTimeout(SLOW);
  const dialogs = [];
  page.on("dialog", (dialog) => dialogs.push(dialog.message()));
  await page.goto(session.serve.url);
  await waitForLibrary(page);
  return { page, dialogs };
}

// The status box's first line in the current interface language.
function waitForLibrary(page, ready = "Local library ready.") {
  return page.waitForFunction(
    (text) => document.querySelector("#library-result")?.textContent?.startsWith(text),
    ready,
  );
}

const rowTitles = (page) => page.$$eval("#local-documents .document-row .document-meta strong", (rows) => rows.map((r) => r.textContent));

// Selects the text-layer span of a PDF page that holds word, and releases
// the mouse there when mouseup is set (as a reader's drag would).
function selectInTextLayer(page, pageNumber, word, { mouseup = false } = {}) {
  return page.evaluate(([number, text, release]) => {
    const span = [...document.querySelectorAll(`.pdf-js-page-frame[data-page-number="${number}"] .textLayer span`)].find((s) =>
      s.textContent.includes(text),
    );
    const range = document.createRange();
    range.selectNodeContents(span);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    if (release) span.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
  }, [pageNumber, word, mouseup]);
}

async function frameHtml(page) {
  return page.$eval("#reader-frame", (frame) => frame.getAttribute("srcdoc") ?? "");
}

describe("start-up with nothing stored", () => {
  let session, page;
  before(async () => {
    session = await startSession();
    ({ page } = await openPage(session));
  });
  after(() => session?.close());

  test("the library is collapsed, the reader empty and the service local", async () => {
    const seen = await page.evaluate(() => ({
      workspace: document.querySelector(".workspace").className,
      expanded: document.querySelector("#toggle-library-sidebar").getAttribute("aria-expanded"),
      toggleTip: document.querySelector("#toggle-library-sidebar").title,
      count: document.querySelector(".sidebar-toggle-count").textContent,
      pill: document.querySelector("#reader-status-pill").textContent,
      source: document.querySelector("#reader-source").textContent,
      service: document.querySelector("#ai-settings-open").textContent,
      lang: document.documentElement.lang,
      dir: document.documentElement.dir,
      pageBarHidden: document.querySelector("#reader-page-nav").hidden,
      settingsHidden: document.querySelector("#desktop-settings").hidden,
      popoverHidden: document.querySelector("#selection-popover").hidden,
      locale: document.querySelector("#locale").value,
      fileResult: document.querySelector("#file-result").textContent,
    }));
    assert.deepEqual(seen, {
      workspace: "workspace library-collapsed",
      expanded: "false",
      toggleTip: "Expand local library",
      count: "0",
      pill: "No document open",
      source: "Reader: Orvane Tutor",
      service: "Local",
      lang: "en",
      dir: "ltr",
      pageBarHidden: true,
      settingsHidden: true,
      popoverHidden: true,
      locale: "en",
      fileResult: "No file selected.",
    });
    const html = await frameHtml(page);
    assert.match(html, /<h1>No document open<\/h1>/);
    assert.match(html, /Choose a local document from the left panel to start reading\./);
  });

  test("the settings drawer opens and closes", async () => {
    await page.click("#settings-open");
    assert.equal(await page.$eval("#desktop-settings", (e) => e.hidden), false);
    await page.click("#settings-close");
    assert.equal(await page.$eval("#desktop-settings", (e) => e.hidden), true);
  });

  test("Arabic lays the window out right to left but keeps the reader left to right", async () => {
    await page.selectOption("#locale", "ar");
    await waitForLibrary(page, "المكتبة المحلية جاهزة.");
    const seen = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      dir: document.documentElement.dir,
      stored: localStorage.getItem("quenvel_desktop_locale"),
      frameDirection: getComputedStyle(document.querySelector("#reader-frame")).direction,
      panelDirection: getComputedStyle(document.querySelector(".panel")).direction,
    }));
    assert.deepEqual(seen, { lang: "ar", dir: "rtl", stored: "ar", frameDirection: "ltr", panelDirection: "rtl" });
    assert.match(await frameHtml(page), /<html lang="ar" dir="ltr">/);
    await page.selectOption("#locale", "en");
    await waitForLibrary(page);
  });
});

describe("the library sidebar", () => {
  let session, page, dialogs;
  const byTitle = async (title) => (await session.call("list_local_documents")).find((d) => d.title === title);

  before(async () => {
    session = await startSession();
    ({ page, dialogs } = await openPage(session));
  });
  after(() => session?.close());

  test("the toggle expands the library and is remembered", async () => {
    await page.click("#toggle-library-sidebar");
    await page.waitForSelector(".workspace.library-expanded");
    assert.equal(await page.evaluate(() => localStorage.getItem("orvane_desktop_library_sidebar_v3")), "expanded");
    assert.equal(await page.getAttribute("#toggle-library-sidebar", "title"), "Collapse local library");
  });

  test("a closed dialog changes nothing", async () => {
    await session.answerDialogs(null);
    await page.click("#open-files");
    await page.waitForFunction(() => document.querySelector("#file-result").textContent === "No file selected.");
    assert.deepEqual(await rowTitles(page), []);
    assert.equal(await page.textContent("#local-documents"), "No local document in the library yet.");
  });

  test("two files imported through the buttons are listed and the first is opened", async () => {
    await session.answerDialogs([docxPath, markupPath]);
    await page.click("#open-files");
    await page.waitForFunction(() => document.querySelector("#file-result").textContent.startsWith("Extracted text"));
    const docx = await byTitle("Photosynthesis notes.docx");
    assert.equal(docx.status, "chunked");
    assert.deepEqual((await rowTitles(page)).sort(), ["<img src=x onerror=alert(1)> <b>Bold notes.md", "Photosynthesis notes.docx"]);
    assert.equal(await page.textContent("#document-count"), "2/2");
    assert.equal(await page.textContent(".sidebar-toggle-count"), "2");
    assert.equal(await page.textContent("#reader-source"), "Reader: Photosynthesis notes.docx · Extracted text");
    assert.equal(await page.evaluate(() => localStorage.getItem("quenvel_desktop_last_document_id")), docx.id);
    assert.match(await page.textContent("#library-result"), /^Local library ready\.\nDocuments: 2\n/);
  });

  test("the open document's sections are shown in the extracted view", async () => {
    const docx = await byTitle("Photosynthesis notes.docx");
    const content = await session.call("get_local_document_content", { documentId: docx.id });
    const html = await frameHtml(page);
    const headings = [...html.matchAll(/<h2>(.*?)<\/h2>/g)].map((m) => m[1]);
    assert.deepEqual(headings, content.sections.map((s) => s.title || docx.title));
    assert.match(html, /Photons excite chlorophyll\./);
    assert.match(html, /Carbon is fixed in the stroma\./);
    assert.match(html, new RegExp(`Extracted text · ${content.sections.length} Sections · ${content.chunks.length} Indexed passages`));
    assert.equal(await page.getAttribute(".document-row.is-active .document-meta strong", "title"), "Photosynthesis notes.docx");
  });

  test("filters narrow the list without asking the back end", async () => {
    const cases = [
      [{ search: "photo" }, ["Photosynthesis notes.docx"]],
      [{ search: "  BOLD " }, ["<img src=x onerror=alert(1)> <b>Bold notes.md"]],
      [{ format: "md" }, ["<img src=x onerror=alert(1)> <b>Bold notes.md"]],
      [{ format: "pdf" }, []],
      [{ status: "imported" }, ["<img src=x onerror=alert(1)> <b>Bold notes.md"]],
      [{ status: "chunked" }, ["Photosynthesis notes.docx"]],
      [{ favorites: true }, []],
    ];
    let listings = 0;
    const count = (request) => request.url().endsWith("/__ipc/list_local_documents") && listings++;
    page.on("request", count);
    for (const [filters, expected] of cases) {
      await page.fill("#document-search", filters.search ?? "");
      await page.selectOption("#format-filter", filters.format ?? "");
      await page.selectOption("#status-filter", filters.status ?? "");
      await page.setChecked("#favorite-filter", filters.favorites ?? false);
      assert.deepEqual(await rowTitles(page), expected, JSON.stringify(filters));
      assert.equal(await page.textContent("#document-count"), `${expected.length}/2`);
    }
    page.off("request", count);
    assert.equal(listings, 0);
    await page.fill("#document-search", "");
    await page.setChecked("#favorite-filter", false);
    await page.selectOption("#status-filter", "");
    assert.equal((await rowTitles(page)).length, 2);
  });

  test("a star marks a favourite in the list and in the back end", async () => {
    const docx = await byTitle("Photosynthesis notes.docx");
    const star = `[data-favorite-document-id="${docx.id}"]`;
    assert.equal(await page.textContent(star), "+");
    await page.click(star);
    await page.waitForFunction((s) => document.querySelector(s)?.textContent === "*", star);
    assert.equal(await page.getAttribute(star, "title"), "Unfavorite");
    assert.ok((await rowTitles(page)).includes("* Photosynthesis notes.docx"));
    assert.equal((await byTitle("Photosynthesis notes.docx")).favorite, true);
    await page.setChecked("#favorite-filter", true);
    assert.deepEqual(await rowTitles(page), ["* Photosynthesis notes.docx"]);
    await page.setChecked("#favorite-filter", false);
  });

  test("tags are sent for the open document as typed, blanks dropped, and shown as stored", async () => {
    const docx = await byTitle("Photosynthesis notes.docx");
    assert.equal(await page.inputValue("#document-tags"), "");
    const answered = page.waitForResponse((r) => r.url().endsWith("/__ipc/update_local_document_state"));
    await page.fill("#document-tags", "exam, , biology,exam");
    await page.click("#save-document-tags");
    const response = await answered;
    assert.deepEqual(JSON.parse(response.request().postData()), { documentId: docx.id, tags: ["exam", "biology", "exam"], favorite: true });
    // Read back once the back end has answered, not merely once the call was sent.
    const stored = (await byTitle("Photosynthesis notes.docx")).tags;
    await page.waitForFunction(
      (tags) => document.querySelector(".document-row.is-active .tag-list")?.textContent === tags,
      stored.join(", "),
    );
    assert.ok(stored.includes("exam") && stored.includes("biology"));
    assert.equal(await page.inputValue("#document-tags"), stored.join(", "));
    await page.fill("#document-search", "biology");
    assert.deepEqual(await rowTitles(page), ["* Photosynthesis notes.docx"]);
    await page.fill("#document-search", "");
  });

  test("a title with markup is shown as text everywhere", async () => {
    const title = "<img src=x onerror=alert(1)> <b>Bold notes.md";
    const doc = await byTitle(title);
    await page.click(`[data-local-document-id="${doc.id}"]`);
    await page.waitForFunction((t) => document.querySelector("#reader-source").textContent === `Reader: ${t} · Extracted text`, title);
    await page.waitForFunction((t) => document.querySelector(".document-row.is-active strong")?.title === t, title);
    const seen = await page.evaluate(() => ({
      injected: document.querySelectorAll("#app img:not(.brand-logo), #app b").length,
      pill: document.querySelector("#reader-status-pill").textContent,
      frameTitle: document.querySelector("#reader-frame").title,
      rowTip: document.querySelector(".document-row.is-active .document-meta strong").title,
    }));
    assert.deepEqual(seen, {
      injected: 0,
      pill: `${title} · Extracted text`,
      frameTitle: `${title} · Extracted text`,
      rowTip: title,
    });
    const html = await frameHtml(page);
    assert.match(html, /<h1>&lt;img src=x onerror=alert\(1\)&gt; &lt;b&gt;Bold notes\.md<\/h1>/);
    assert.deepEqual(dialogs, []);
  });

  test("removing asks first; declining keeps the document", async () => {
    const doc = await byTitle("Photosynthesis notes.docx");
    page.once("dialog", (dialog) => dialog.dismiss());
    await page.click(`[data-delete-document-id="${doc.id}"]`);
    await page.waitForTimeout(300);
    assert.equal(dialogs.at(-1), 'Remove "Photosynthesis notes.docx" from the local library? The original file will not be deleted.');
    assert.equal((await rowTitles(page)).length, 2);
    assert.ok(await byTitle("Photosynthesis notes.docx"));
  });

  test("removing a document that is not open leaves the reader alone", async () => {
    const doc = await byTitle("Photosynthesis notes.docx");
    const before = await frameHtml(page);
    page.once("dialog", (dialog) => dialog.accept());
    await page.click(`[data-delete-document-id="${doc.id}"]`);
    await page.waitForFunction(() => document.querySelectorAll("#local-documents .document-row").length === 1);
    assert.equal(await byTitle("Photosynthesis notes.docx"), undefined);
    assert.notEqual(await page.textContent("#file-result"), "No file selected.");
    assert.equal(await frameHtml(page), before);
    assert.ok(await page.evaluate(() => localStorage.getItem("quenvel_desktop_last_document_id")));
  });

  test("removing the open document empties the reader and forgets it", async () => {
    const doc = await byTitle("<img src=x onerror=alert(1)> <b>Bold notes.md");
    page.once("dialog", (dialog) => dialog.accept());
    await page.click(`[data-delete-document-id="${doc.id}"]`);
    await page.waitForFunction(() => document.querySelector("#reader-status-pill").textContent === "No document open");
    await page.waitForFunction(() => document.querySelectorAll("#local-documents .document-row").length === 0);
    assert.equal(await page.textContent("#reader-source"), "Reader: Orvane Tutor");
    assert.match(await frameHtml(page), /<h1>No document open<\/h1>/);
    assert.equal(await page.evaluate(() => localStorage.getItem("quenvel_desktop_last_document_id")), null);
    assert.deepEqual(await session.call("list_local_documents"), []);
  });
});

describe("a PDF in the reader", () => {
  let session, page;
  before(async () => {
    session = await startSession();
    ({ page } = await openPage(session));
    await page.evaluate(() => localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded"));
    await page.reload();
    await waitForLibrary(page);
  });
  after(() => session?.close());

  test("pages are drawn, the page bar follows and the text reaches the back end page by page", async () => {
    await page.evaluate(() => {
      window.progressLines = [];
      new MutationObserver(() => {
        const text = document.querySelector("#reader-progress")?.textContent ?? "";
        if (text && window.progressLines.at(-1) !== text) window.progressLines.push(text);
      }).observe(document.querySelector("#app"), { subtree: true, childList: true, characterData: true });
    });
    const handedOver = page.waitForRequest((r) => r.url().endsWith("/__ipc/ingest_local_document_text"));
    await session.answerDialogs([pdfPath]);
    await page.click("#open-file");
    await page.waitForSelector('.pdf-js-page-frame[data-page-number="1"] canvas');
    const request = await handedOver;
    await page.waitForFunction(() => document.querySelector("#reader-progress").textContent.endsWith("passages ready for AI"));

    const doc = (await session.call("list_local_documents"))[0];
    const content = await session.call("get_local_document_content", { documentId: doc.id });
    const sent = JSON.parse(request.postData());
    assert.equal(sent.documentId, doc.id);
    assert.match(sent.text, /^# Page 1\n\nChapter 1: notes on cell biology/);
    assert.deepEqual(
      content.sections.map((s) => s.title),
      Array.from({ length: 12 }, (_, i) => `Page ${i + 1}`),
    );
    const lines = await page.evaluate(() => window.progressLines);
    assert.deepEqual(lines.slice(-4), [
      "Preparing page 1/12",
      "Preparing page 10/12",
      "Preparing page 12/12",
      `${content.chunks.length} passages ready for AI`,
    ]);
    assert.ok(lines.includes("Loading PDF..."), lines.join(" | "));
    // The file panel takes the passage count in a render of its own, after
    // the progress line.
    await page.waitForFunction(() => document.querySelector("#file-result").textContent.includes("passages ready for AI"));

    const seen = await page.evaluate(() => {
      const canvas = document.querySelector('.pdf-js-page-frame[data-page-number="1"] canvas');
      return {
        frames: document.querySelectorAll(".pdf-js-page-frame").length,
        label: document.querySelector(".pdf-js-page-label").textContent,
        canvasCss: canvas.style.width,
        canvasPixels: canvas.width,
        textLayer: document.querySelector('.pdf-js-page-frame[data-page-number="1"] .textLayer').textContent.includes("Mitochondria"),
        indicator: document.querySelector("#reader-page-indicator").textContent,
        prevDisabled: document.querySelector("#reader-prev-page").disabled,
        nextDisabled: document.querySelector("#reader-next-page").disabled,
        nextTip: document.querySelector("#reader-next-page").title,
        frameHidden: document.querySelector("#reader-frame").hidden,
        status: document.querySelector("#reader-status-pill").textContent,
        fileResult: document.querySelector("#file-result").textContent.split("\n").slice(0, 4),
        stored: localStorage.getItem("quenvel_desktop_last_document_id"),
        placeholders: document.querySelectorAll(".pdf-js-page-placeholder").length,
      };
    });
    assert.equal(seen.frames, 12);
    assert.equal(seen.label, "Page 1 / 12");
    assert.equal(seen.canvasPixels, parseInt(seen.canvasCss, 10), "device pixel ratio 1 draws one pixel per CSS pixel");
    assert.ok(seen.textLayer);
    assert.equal(seen.indicator, "Page 1 / 12");
    assert.equal(seen.prevDisabled, true);
    assert.equal(seen.nextDisabled, false);
    assert.equal(seen.nextTip, "Page 2 / 12");
    assert.equal(seen.frameHidden, true);
    assert.equal(seen.status, "guide.pdf · Page 1 / 12");
    assert.deepEqual(seen.fileResult, ["Open in reader", "guide.pdf", pdfPath, `${content.chunks.length} passages ready for AI`]);
    assert.equal(seen.stored, doc.id);
    assert.ok(seen.placeholders >= 12 - 6, "pages far from view stay placeholders");
    assert.equal((await session.call("list_local_documents"))[0].status, "chunked");
  });

  test("the next button scrolls to the following page", async () => {
    await page.click("#reader-next-page");
    await page.waitForFunction(() => document.querySelector("#reader-page-indicator").textContent === "Page 2 / 12");
    await page.waitForSelector('.pdf-js-page-frame[data-page-number="2"] canvas');
    assert.equal(await page.$eval("#reader-prev-page", (b) => b.disabled), false);
  });

  test("a selection in the text layer raises the popover, whose buttons take the text", async () => {
    await selectInTextLayer(page, 2, "Mitochondria", { mouseup: true });
    await page.waitForSelector("#selection-popover:not([hidden])");
    const popover = await page.evaluate(() => {
      const box = document.querySelector("#selection-popover").getBoundingClientRect();
      return { right: box.right, buttons: [...document.querySelectorAll("[data-selection-action]")].map((b) => b.textContent) };
    });
    assert.deepEqual(popover.buttons, ["Explain", "Translate", "Generate quiz"]);
    assert.ok(popover.right <= 1440);
    await page.click('[data-selection-action="explain"]');
    assert.match(await page.inputValue("#selection-text"), /^Mitochondria and ribosomes appear on page 2\./);
    assert.equal(await page.$eval("#selection-popover", (p) => p.hidden), true);
  });

  test("the PDF opens again after a reload, with its pages", async () => {
    await page.reload();
    await page.waitForSelector('.pdf-js-page-frame[data-page-number="1"] canvas');
    await page.waitForFunction(() => document.querySelector("#reader-progress").textContent.endsWith("passages ready for AI"));
    assert.equal(await page.textContent("#reader-source"), "Reader: guide.pdf");
    assert.equal(await page.$eval(".workspace", (w) => w.className), "workspace library-expanded");
  });

  test("a second document opened while the PDF loads wins, and the PDF's text is not handed over", async () => {
    await session.answerDialogs([markupPath]);
    await page.click("#open-file");
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent.endsWith("· Extracted text"));
    const docs = await session.call("list_local_documents");
    const pdf = docs.find((d) => d.title === "guide.pdf");
    const markdown = docs.find((d) => d.title !== "guide.pdf");

    // Hold the PDF's bytes until the second open has begun, and the second
    // document's parse until the PDF has had time to draw and hand over: the
    // PDF must stop as soon as the second document is chosen, not only once
    // its view is shown.
    const hold = () => {
      let release;
      const held = new Promise((r) => (release = r));
      return { held, release };
    };
    const bytes = hold();
    const parse = hold();
    await page.route("**/__ipc/read_local_document_bytes", async (route) => {
      await bytes.held;
      await route.continue();
    });
    const handOvers = [];
    page.on("request", (r) => r.url().endsWith("/__ipc/ingest_local_document_text") && handOvers.push(r.url()));
    await page.click(`[data-local-document-id="${pdf.id}"]`);
    await page.waitForFunction(() => document.querySelector("#reader-progress").textContent === "Loading PDF...");
    await page.route("**/__ipc/parse_local_document", async (route) => {
      await parse.held;
      await route.continue();
    });
    await page.click(`[data-local-document-id="${markdown.id}"]`);
    bytes.release();
    await page.waitForTimeout(3000);
    parse.release();
    await page.waitForFunction(
      (title) => document.querySelector("#reader-source").textContent === `Reader: ${title} · Extracted text`,
      markdown.title,
    );
    await page.unroute("**/__ipc/read_local_document_bytes");
    await page.unroute("**/__ipc/parse_local_document");

    const seen = await page.evaluate(() => ({
      source: document.querySelector("#reader-source").textContent,
      pdfHidden: document.querySelector("#pdf-js-reader").hidden,
      pages: document.querySelectorAll(".pdf-js-page-frame").length,
      pageBarHidden: document.querySelector("#reader-page-nav").hidden,
      fileResult: document.querySelector("#file-result").textContent.split("\n")[0],
      stored: localStorage.getItem("quenvel_desktop_last_document_id"),
    }));
    assert.deepEqual(seen, {
      source: `Reader: ${markdown.title} · Extracted text`,
      pdfHidden: true,
      pages: 0,
      pageBarHidden: true,
      fileResult: "Extracted text",
      stored: markdown.id,
    });
    assert.deepEqual(handOvers, []);
  });

  test("a stored document that is no longer listed opens nothing", async () => {
    await page.evaluate(() => localStorage.setItem("quenvel_desktop_last_document_id", "local-gone"));
    await page.reload();
    await waitForLibrary(page);
    await page.waitForFunction(() => document.querySelectorAll("#local-documents .document-row").length === 2);
    await page.waitForTimeout(500);
    assert.equal(await page.textContent("#reader-status-pill"), "No document open");
    assert.equal(await page.evaluate(() => localStorage.getItem("quenvel_desktop_last_document_id")), "local-gone");
  });

  test("a PDF worker that cannot start fails the load, the document is still parsed, and the next open starts one", async () => {
    // The page above opened nothing, so PDF.js has not been loaded yet.
    await page.route("**/pdf.worker*", (route) => route.abort());
    const pdf = (await session.call("list_local_documents")).find((d) => d.title === "guide.pdf");
    const parsed = page.waitForRequest((r) => r.url().endsWith("/__ipc/parse_local_document"));
    await page.click(`[data-local-document-id="${pdf.id}"]`);
    await page.waitForSelector(".pdf-js-error");
    await parsed;
    const seen = await page.evaluate(() => ({
      error: document.querySelector(".pdf-js-error").textContent,
      fileResult: document.querySelector("#file-result").textContent.split("\n"),
      progress: document.querySelector("#reader-progress").textContent,
    }));
    assert.equal(seen.error, "The PDF worker could not be started.");
    assert.deepEqual(seen.fileResult, [
      "The document preview could not be prepared. Opening the readable view instead.",
      "The PDF worker could not be started.",
    ]);
    assert.equal(seen.progress, "The document preview could not be prepared. Opening the readable view instead.");

    await page.unroute("**/pdf.worker*");
    await page.click(`[data-local-document-id="${pdf.id}"]`);
    await page.waitForSelector('.pdf-js-page-frame[data-page-number="1"] canvas');
    await page.waitForFunction(() => document.querySelector("#reader-progress").textContent.endsWith("passages ready for AI"));
  });
});

describe("a long PDF read end to end", () => {
  const longPath = join(files, "long guide.pdf");
  const count = 60;
  let session, page;
  before(async () => {
    writeTextPdf(longPath, count, "genetics");
    session = await startSession();
    ({ page } = await openPage(session));
    await page.evaluate(() => localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded"));
    await page.reload();
    await waitForLibrary(page);
    await session.answerDialogs([longPath]);
    await page.click("#open-file");
    await page.waitForSelector('.pdf-js-page-frame[data-page-number="1"] canvas');
  });
  after(() => session?.close());

  // Scrolls the reader so the page's frame is at its top, then waits for
  // the page to be drawn, as a learner reading page after page would.
  async function readPage(number) {
    await page.evaluate((n) => document.querySelector(`.pdf-js-page-frame[data-page-number="${n}"]`).scrollIntoView(), number);
    await page.waitForFunction((n) => {
      const frame = document.querySelector(`.pdf-js-page-frame[data-page-number="${n}"]`);
      const canvas = frame.querySelector("canvas");
      return canvas && canvas.width > 0 && frame.querySelector(".textLayer span") !== null;
    }, number);
  }

  const canvases = () =>
    page.evaluate(() => {
      const all = [...document.querySelectorAll(".pdf-js-pages canvas")];
      return {
        inPage: all.length,
        withPixels: all.filter((c) => c.width > 0 && c.height > 0).length,
        pages: all.map((c) => Number(c.closest(".pdf-js-page-frame").dataset.pageNumber)),
      };
    });

  test("only the pages near the view keep canvases, and a page scrolled back to is drawn again with its text", async () => {
    for (let number = 1; number <= count; number += 1) await readPage(number);
    // One scroll frame more, after the last page was drawn.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const atEnd = await canvases();
    assert.ok(atEnd.withPixels <= 20, `${atEnd.withPixels} canvases hold pixels: pages ${atEnd.pages.join(", ")}`);
    assert.equal(atEnd.inPage, atEnd.withPixels, "a page given up keeps no canvas");
    assert.ok(atEnd.pages.includes(count), `the page in view is drawn: ${atEnd.pages.join(", ")}`);
    assert.ok(!atEnd.pages.includes(1), `page 1 was given up: ${atEnd.pages.join(", ")}`);
    const placeholder = await page.evaluate(() => {
      const shell = document.querySelector('.pdf-js-page-frame[data-page-number="1"] .pdf-js-page-shell');
      return { placeholder: shell.classList.contains("pdf-js-page-placeholder"), label: shell.textContent, width: shell.style.width };
    });
    assert.equal(placeholder.placeholder, true);
    assert.equal(placeholder.label, `Page 1 / ${count}`);
    assert.notEqual(placeholder.width, "", "a page given up keeps its drawn size, so the pages below do not move");

    await readPage(1);
    const back = await page.evaluate(() => ({
      text: document.querySelector('.pdf-js-page-frame[data-page-number="1"] .textLayer').textContent,
      indicator: document.querySelector("#reader-page-indicator").textContent,
    }));
    assert.match(back.text, /Chapter 1: notes on genetics/);
    assert.equal(back.indicator, `Page 1 / ${count}`);
    const atStart = await canvases();
    assert.ok(atStart.withPixels <= 20 && !atStart.pages.includes(count), atStart.pages.join(", "));
  });

  test("a page holding the selection keeps its text layer while the reader scrolls away", async () => {
    await readPage(2);
    await selectInTextLayer(page, 2, "Mitochondria");
    for (let number = 30; number <= count; number += 10) await readPage(number);
    const kept = await page.evaluate(() => ({
      selection: getSelection().toString(),
      canvas: document.querySelector('.pdf-js-page-frame[data-page-number="2"] canvas')?.width ?? 0,
    }));
    assert.equal(kept.selection, "Mitochondria and ribosomes appear on page 2.");
    assert.ok(kept.canvas > 0);
    await page.evaluate(() => getSelection().removeAllRanges());
  });
});

// The learner's journey in the real window: import a multi-page PDF, read to
// page 5, collapse and expand the library, switch to Arabic and back, select,
// explain, ask, save, open a second document and come back. After every step
// nothing the learner had may be lost: the page and its scroll position (the
// PDF neither loaded nor handed over again), the question, the selection
// box, the options, both answers, the result waiting to be saved and its
// document. Then the faults that share the window: failures shown, the
// window never scrolling as a whole, the popover leaving with its selection.
//
//   node --test tests/desktop/journey.test.mjs   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  Driver,
  buildDir,
  answerOpenDialog,
  callCli,
  mainWindow,
  programPid,
  screenshot,
  sleep,
  startDisplay,
  statusKb,
  waitFor,
  xdotool,
} from "./webdriver.mjs";
import { writeDocx, writePdf } from "./fixtures.mjs";

const app = join(buildDir, "orvane-tutor-automation");
const shots = join(buildDir, "desktop-screenshots");

// What the learner has, read from the window; `mark` tells whether the PDF's
// pages are still the nodes the journey marked (a reload replaces them).
const KEPT = `
  const pages = document.querySelector("#pdf-js-reader .pdf-js-pages");
  const value = (id) => document.querySelector(id)?.value ?? null;
  return {
    pagesKept: !!pages && pages === window.__journeyPages,
    page: document.querySelector("#reader-page-indicator")?.textContent,
    // Where the view's top is: the page under it and how far down that page,
    // the same at any width or zoom.
    position: (() => {
      const reader = document.querySelector("#pdf-js-reader");
      const top = reader?.getBoundingClientRect().top ?? 0;
      const frame = [...(reader?.querySelectorAll(".pdf-js-page-frame") ?? [])].find((f) => f.getBoundingClientRect().bottom > top);
      if (!frame) return null;
      const box = frame.getBoundingClientRect();
      return { page: Number(frame.dataset.pageNumber), into: Math.round(((top - box.top) / box.height) * 20) / 20 };
    })(),
    question: value("#local-chat-question"),
    selection: value("#selection-text"),
    target: value("#target-language"),
    quiz: value("#quiz-count"),
    chat: document.querySelector("#local-chat-result")?.innerHTML,
    action: document.querySelector("#local-action-result")?.innerHTML,
    search: value("#document-search"),
    tags: value("#document-tags"),
    windowScroll: document.scrollingElement.scrollTop,
    topbarTop: Math.round(document.querySelector(".topbar").getBoundingClientRect().top),
  };`;

const setLocale = (code) => `const select = document.querySelector("#locale");
  select.value = "${code}";
  select.dispatchEvent(new Event("change", { bubbles: true }));`;

describe("the learner's journey keeps everything", () => {
  let display, work, home, driver, session, window, pdfDoc, docxDoc;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    work = mkdtempSync(join(tmpdir(), "orvane-journey-"));
    home = join(work, "home");
    mkdirSync(join(work, "files"), { recursive: true });
    mkdirSync(home);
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

  let kept;  // what the learner had before the step under test

  const assertKept = async (step) => {
    const now = await session.execute(KEPT);
    assert.equal(now.pagesKept, true, `${step}: the PDF was drawn again`);
    for (const key of ["page", "position", "question", "selection", "target", "quiz", "chat", "action", "search"]) {
      assert.deepEqual(now[key], kept[key], `${step}: ${key} changed`);
    }
    assert.equal(now.windowScroll, 0, `${step}: the window scrolled`);
    return now;
  };

  test("import a multi-page PDF and read to page 5", async () => {
    const pdf = writePdf(join(work, "files", "Cell Biology.pdf"),
      Array.from({ length: 12 }, (_, i) => `Chapter ${i + 1}\nMitochondria make ATP for the cell, part ${i + 1}.`));
    await session.click("#toggle-library-sidebar");
    await session.click("#open-file");
    await answerOpenDialog(display.display, pdf);
    await session.waitUntil("the hand-over", `/\\d+ passages ready for AI/.test(document.querySelector("#reader-progress").textContent)`, { timeout: 60000 });
    [pdfDoc] = callCli(home, "list_local_documents");
    // An open document's answer boxes invite a question about it.
    assert.equal(await session.text("#local-chat-result"),
      "Ask a question about the open document, or select a passage to explain, translate or quiz.");
    await session.execute(`const reader = document.querySelector("#pdf-js-reader");
      const frame = reader.querySelector('.pdf-js-page-frame[data-page-number="5"]');
      reader.scrollTop += frame.getBoundingClientRect().top - reader.getBoundingClientRect().top + 40;`);
    await session.waitUntil("page 5", `document.querySelector("#reader-page-indicator").textContent === "Page 5 / 12"`);
    await session.execute(`window.__journeyPages = document.querySelector("#pdf-js-reader .pdf-js-pages");`);
  });

  test("the learner's work survives collapsing and expanding the library and Arabic and back", async () => {
    // The question, the selection box, the options and the filter, typed as a learner types.
    await session.execute(`
      const type = (id, value) => { const f = document.querySelector(id); f.value = value; f.dispatchEvent(new Event("input", { bubbles: true })); };
      type("#local-chat-question", "What do mitochondria make?");
      type("#target-language", "German");
      type("#quiz-count", "3");
      type("#document-search", "cell");`);
    // Select a line on page 5 and take it with the popover's Explain.
    await session.waitUntil("page 5's text layer", `!!document.querySelector('.pdf-js-page-frame[data-page-number="5"] .textLayer span')`);
    await session.execute(`
      const span = [...document.querySelectorAll('.pdf-js-page-frame[data-page-number="5"] .textLayer span')].find((s) => s.textContent.includes("ATP"));
      const range = document.createRange();
      range.selectNodeContents(span);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      span.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));`);
    await session.waitUntil("the popover", `!document.querySelector("#selection-popover").hidden`);
    await session.click('#selection-popover [data-selection-action="explain"]');
    await session.waitUntil("the explanation", `!!document.querySelector("#local-action-result .ai-result-meta")`, { timeout: 30000 });
    await session.click("#local-chat");
    await session.waitUntil("the answer", `!!document.querySelector("#local-chat-result .ai-result-meta")`, { timeout: 30000 });
    kept = await session.execute(KEPT);
    assert.match(kept.selection, /Mitochondria make ATP for the cell, part 5\./);
    assert.equal(kept.page, "Page 5 / 12");
    await shot("journey-01-answers");

    for (const step of ["collapse the library", "expand the library"]) {
      await session.click("#toggle-library-sidebar");
      await sleep(800);  // the pages fit the new width once the resizing has settled
      await assertKept(step);
    }
    await session.execute(setLocale("ar"));
    await session.waitUntil("Arabic", `document.documentElement.dir === "rtl"`);
    const arabic = await session.execute(KEPT);
    assert.equal(arabic.pagesKept, true, "Arabic: the PDF was drawn again");
    for (const key of ["position", "question", "selection", "target", "quiz", "search"]) assert.deepEqual(arabic[key], kept[key], `Arabic: ${key}`);
    assert.notEqual(arabic.page, kept.page, "the page bar speaks Arabic");
    await shot("journey-02-arabic");
    await session.execute(setLocale("en"));
    await session.waitUntil("English", `document.documentElement.dir === "ltr"`);
    await assertKept("back to English");
  });

  test("a result saved after opening another document is filed under its own, and both come back as left", async () => {
    const docx = writeDocx(join(work, "files", "Open systems.docx"), "# Open systems\n\nAn open system exchanges matter and energy.\n");
    await session.execute(`const f = document.querySelector("#document-search"); f.value = ""; f.dispatchEvent(new Event("input", { bubbles: true }));`);
    await session.click("#open-file");
    await answerOpenDialog(display.display, docx);
    await session.waitUntil("the DOCX", `document.querySelector("#reader-frame")?.getAttribute("srcdoc")?.includes("exchanges matter")`, { timeout: 60000 });
    docxDoc = callCli(home, "list_local_documents").find((d) => d.title === "Open systems.docx");
    assert.ok(docxDoc);
    const other = await session.execute(KEPT);
    assert.equal(other.question, "", "the second document has its own empty question");
    // It has no answers of its own: the first document's stay in view, to be saved under it.
    assert.equal(other.action, kept.action);

    await session.click("#save-artifact");
    await session.waitUntil("saved", `document.querySelector("#local-action-result").textContent.startsWith("Artifact saved")`);
    const artifacts = callCli(home, "list_local_study_artifacts", {});
    assert.equal(artifacts.length, 1);
    assert.equal(artifacts[0].document_id, pdfDoc.id, "filed under the document it came from");
    assert.match(artifacts[0].title, /Cell Biology\.pdf/);

    await session.click(`[data-local-document-id="${pdfDoc.id}"]`);
    await session.waitUntil("page 5 again", `document.querySelector("#reader-page-indicator")?.textContent === "Page 5 / 12"`, { timeout: 30000 });
    const back = await session.execute(KEPT);
    for (const key of ["question", "selection", "chat", "action", "target", "quiz"]) assert.deepEqual(back[key], kept[key], `back: ${key}`);
    await shot("journey-03-back");
  });

  test("Ctrl+F finds on every page, also those not drawn yet, and Escape closes the bar", async () => {
    await session.execute(`document.querySelector("#pdf-js-reader").focus();
      document.querySelector("#pdf-js-reader").dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true }));`);
    await session.waitUntil("the find bar", `!document.querySelector("#reader-find").hidden && document.activeElement.id === "reader-find-input"`);
    await session.execute(`const f = document.querySelector("#reader-find-input"); f.value = "ATP for the cell, part 1"; f.dispatchEvent(new Event("input", { bubbles: true }));`);
    // "part 1" also begins "part 10", "part 11" and "part 12".
    await session.waitUntil("four matches, the first shown", `document.querySelector("#reader-find-count").textContent === "1 of 4"`);
    await session.waitUntil("page 1", `document.querySelector("#reader-page-indicator").textContent === "Page 1 / 12"`);
    await session.click("#reader-find-previous");
    await session.waitUntil("round to the last match, on page 12", `document.querySelector("#reader-find-count").textContent === "4 of 4"
      && document.querySelector("#reader-page-indicator").textContent === "Page 12 / 12"`, { timeout: 10000 });
    await session.waitUntil("the match marked", `!!document.querySelector('.pdf-js-page-frame[data-page-number="12"] .textLayer .passage-mark, .pdf-js-page-frame[data-page-number="12"] .textLayer mark')`, { timeout: 10000 });
    await session.execute(`document.querySelector("#reader-find-input").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
    assert.equal(await session.execute(`return document.querySelector("#reader-find").hidden`), true);
  });

  test("Enter while an input method composes does not send; a drawn document's boxes invite a question", async () => {
    const before = await session.execute(`return document.querySelector("#local-chat-result").innerHTML`);
    await session.execute(`const f = document.querySelector("#local-chat-question");
      f.value = "ミトコンドリア"; f.dispatchEvent(new Event("input", { bubbles: true }));
      f.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true }));`);
    await sleep(1500);
    assert.equal(await session.execute(`return document.querySelector("#local-chat-result").innerHTML`), before, "nothing was sent");
    assert.equal(await session.execute(`return document.querySelector("#local-chat").disabled`), false);
  });

  test("tags being typed survive a list refresh", async () => {
    await session.execute(`const f = document.querySelector("#document-tags");
      f.focus(); f.value = "biology, exam"; f.dispatchEvent(new Event("input", { bubbles: true }));`);
    // Star another document: the list is read again while the field holds unsaved text.
    await session.click(`[data-favorite-document-id="${docxDoc.id}"]`);
    await waitFor("the star saved", () => callCli(home, "list_local_documents").find((d) => d.id === docxDoc.id).favorite);
    await session.waitUntil("the list read again", `document.querySelector('[data-favorite-document-id="${docxDoc.id}"]').textContent === "*"`);
    await session.execute(`document.querySelector("#local-chat-question").focus();`);
    for (const layout of ["library-collapsed", "library-expanded"]) {
      await session.click("#toggle-library-sidebar");
      await session.waitUntil(layout, `document.querySelector(".workspace").classList.contains("${layout}")`);
      await sleep(300);
    }
    assert.equal(await session.execute(`return document.querySelector("#document-tags").value`), "biology, exam");
    await session.click("#save-document-tags");
    await waitFor("the tags saved", () => callCli(home, "list_local_documents").find((d) => d.id === pdfDoc.id).tags.join(",") === "biology,exam");
  });

  test("every failure shows its text beside the action, and a failed save keeps the answer", async () => {
    // A throwaway document, removed behind the page's back so that every
    // command on it fails as it would with a broken library.
    const gone = writeDocx(join(work, "files", "Gone.docx"), "# Gone\n\nA document about to disappear from the library.\n");
    await session.click("#open-file");
    await answerOpenDialog(display.display, gone);
    await session.waitUntil("the document open", `document.querySelector("#reader-frame")?.getAttribute("srcdoc")?.includes("about to disappear")`, { timeout: 60000 });
    await session.click("#summarize-document");
    await session.waitUntil("the summary", `!!document.querySelector("#local-action-result .ai-result-meta")`, { timeout: 30000 });
    const answer = await session.execute(`return document.querySelector("#local-action-result").innerHTML`);
    await session.click("#refresh-artifacts");
    const goneDoc = callCli(home, "list_local_documents").find((d) => d.title === "Gone.docx");
    callCli(home, "delete_local_document", { documentId: goneDoc.id });

    for (const [what, act, box, text] of [
      ["save", () => session.click("#save-artifact"), "#save-artifact-result", /^Could not save the study artifact/],
      ["star", () => session.click(`[data-favorite-document-id="${goneDoc.id}"]`), "#library-action-result", /^Could not change the star\.\n/],
      ["tags", async () => {
        await session.execute(`const f = document.querySelector("#document-tags"); f.value = "x"; f.dispatchEvent(new Event("input", { bubbles: true }));`);
        await session.click("#save-document-tags");
      }, "#library-action-result", /^Could not save the tags\. What you typed is kept\.\n/],
    ]) {
      await act();
      await session.waitUntil(`the ${what} failure shown`, `!document.querySelector("${box}").hidden && ${text}.test(document.querySelector("${box}").textContent)`, { timeout: 10000 });
    }
    assert.equal(await session.execute(`return document.querySelector("#local-action-result").innerHTML`), answer, "the answer is still offered");
    assert.equal(await session.execute(`return document.querySelector("#document-tags").value`), "x");
    await shot("journey-06-failures");
  });

  test("the window never scrolls and the popover leaves with its selection", async () => {
    await session.click(`[data-local-document-id="${pdfDoc.id}"]`);
    await session.waitUntil("the PDF's text layer", `!!document.querySelector(".pdf-js-page-frame .textLayer span")`, { timeout: 30000 });
    // A long answer in the study panel scrolls the panel, not the window.
    await session.execute(`const box = document.querySelector("#local-chat-result");
      box.textContent = "long answer ".repeat(4000);
      box.scrollIntoView({ block: "end" });
      document.querySelector("#local-chat-question").focus();`);
    const after = await session.execute(KEPT);
    assert.equal(after.windowScroll, 0);
    assert.equal(after.topbarTop, kept.topbarTop);
    // The selection starts on screen: a line of text is brought to the
    // middle of the reader's view first, and a span well inside the view
    // is selected.
    const centre = `
      const reader = document.querySelector("#pdf-js-reader");
      const view = reader.getBoundingClientRect();
      const span = document.querySelector(".pdf-js-page-frame .textLayer span");
      reader.scrollTop += span.getBoundingClientRect().top - (view.top + view.height / 2);`;
    const select = `
      const view = document.querySelector("#pdf-js-reader").getBoundingClientRect();
      const span = [...document.querySelectorAll(".pdf-js-page-frame .textLayer span")].find((s) => {
        const r = s.getBoundingClientRect();
        return r.width > 0 && r.top > view.top + 40 && r.bottom < view.bottom - 40;
      });
      const range = document.createRange();
      range.selectNodeContents(span);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      span.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));`;
    const popoverTop = `parseFloat(document.querySelector("#selection-popover").style.top)`;
    // A scroll that keeps the selection in view moves the popover with it.
    await session.execute(centre);
    await sleep(300);
    await session.execute(select);
    await session.waitUntil("the popover beside the selection", `!document.querySelector("#selection-popover").hidden`);
    const top = await session.execute(`return ${popoverTop};`);
    await session.execute(`document.querySelector("#pdf-js-reader").scrollTop += 30;`);
    await session.waitUntil("the popover moved with its selection", `Math.abs(${popoverTop} - ${top - 30}) < 1`, { timeout: 3000 });
    assert.equal(await session.execute(`return document.querySelector("#selection-popover").hidden;`), false);
    // The scroll that takes the selection out of view comes last: the pages
    // it leaves may lose their text layers.
    for (const [gesture, script] of [
      ["Escape", `document.dispatchEvent(new KeyboardEvent("keyup", { key: "Escape", bubbles: true }));`],
      ["a press elsewhere", `document.querySelector(".topbar").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));`],
      ["the selection gone", `getSelection().removeAllRanges();`],
      ["a scroll of the pages that takes it out of view", `const reader = document.querySelector("#pdf-js-reader"); reader.scrollTop += reader.clientHeight * 2;`],
    ]) {
      await session.execute(centre);
      await sleep(300);
      await session.execute(select);
      await session.waitUntil(`the popover before ${gesture}`, `!document.querySelector("#selection-popover").hidden`);
      await session.execute(script);
      await session.waitUntil(`the popover hidden by ${gesture}`, `document.querySelector("#selection-popover").hidden`, { timeout: 3000 });
    }
  });

  test("at 980 × 640 and in Arabic the window does not scroll and nothing is cut", async () => {
    for (const [name, locale, size] of [["journey-04-small", "en", ["600", "400"]], ["journey-05-arabic-wide", "ar", ["1280", "820"]]]) {
      xdotool(display.display, "windowsize", window, ...size);
      await sleep(800);
      await session.execute(setLocale(locale));
      await sleep(400);
      const layout = await session.execute(`return {
        scrollWidth: document.documentElement.scrollWidth, scrollHeight: document.documentElement.scrollHeight,
        width: innerWidth, height: innerHeight,
        cut: [...document.querySelectorAll(".topbar, .reader-pane, .left-sidebar, .right-sidebar")]
          .filter((e) => { const r = e.getBoundingClientRect(); return r.right > innerWidth + 1 || r.bottom > innerHeight + 1 || r.left < -1; })
          .map((e) => e.className),
        clipped: [...document.querySelectorAll(".reader-toolbar button")]
          .filter((b) => { const r = b.getBoundingClientRect(), bar = b.closest(".reader-toolbar").getBoundingClientRect();
                           return r.width > 0 && (r.right > bar.right + 1 || r.left < bar.left - 1); })
          .map((b) => b.id) };`);
      await shot(name);
      assert.ok(layout.scrollWidth <= layout.width && layout.scrollHeight <= layout.height, `${name}: ${JSON.stringify(layout)}`);
      assert.deepEqual(layout.cut, [], name);
      assert.deepEqual(layout.clipped, [], `${name}: reader controls outside the toolbar`);
    }
    await session.execute(setLocale("en"));
  });

  test("zoom redraws the pages sharp and a 1,000-page book keeps only the pages near the view", async () => {
    xdotool(display.display, "windowsize", window, "1280", "820");
    await session.waitUntil("the wider window", `innerWidth === 1280`, { timeout: 10000 });
    const book = writePdf(join(work, "files", "Long book.pdf"),
      Array.from({ length: 1000 }, (_, i) => `Page ${i + 1} of a long book.\nEach page holds a line.`));
    await session.click("#open-file");
    await answerOpenDialog(display.display, book);
    await session.waitUntil("the book's first page", `document.querySelector("#reader-page-indicator")?.textContent === "Page 1 / 1000"
      && !!document.querySelector('.pdf-js-page-frame[data-page-number="1"] canvas')`, { timeout: 60000 });
    // The pages' canvases live in the web process.
    const pid = await waitFor("the web process", () => programPid(driver, "WebKitWebProces"));
    const width = () => session.execute(`return document.querySelector('.pdf-js-page-frame[data-page-number="1"] canvas')?.width ?? 0`);
    const fitted = await width();
    await session.execute(`document.querySelector("#pdf-js-reader").focus();
      document.dispatchEvent(new KeyboardEvent("keydown", { key: "=", ctrlKey: true, bubbles: true }));`);
    await session.waitUntil("the page drawn again, larger", `(document.querySelector('.pdf-js-page-frame[data-page-number="1"] canvas')?.width ?? 0) > ${fitted}`);
    assert.equal(await session.text("#reader-zoom-fit"), "110%");
    const zoomed = await width();
    assert.ok(Math.abs(zoomed / fitted - 1.1) < 0.03, `canvas ${fitted} → ${zoomed}`);

    // Through the whole book: never more canvases holding pixels than the view
    // keeps. The memory is reported, not held to a figure here.
    const rss = [];
    let most = 0;
    for (const page of [100, 250, 500, 750, 1000]) {
      await session.execute(`const reader = document.querySelector("#pdf-js-reader");
        const frame = reader.querySelector('.pdf-js-page-frame[data-page-number="${page}"]');
        reader.scrollTop += frame.getBoundingClientRect().top - reader.getBoundingClientRect().top;`);
      await session.waitUntil(`page ${page} drawn`, `!!document.querySelector('.pdf-js-page-frame[data-page-number="${page}"] canvas')`, { timeout: 30000 });
      await sleep(500);
      const live = await session.execute(`return [...document.querySelectorAll("#pdf-js-reader canvas")].filter((c) => c.width > 0).length`);
      most = Math.max(most, live);
      rss.push(Math.round(statusKb(pid, "VmRSS") / 1024));
    }
    console.log(`1,000-page book at 110%: at most ${most} canvases with pixels; web process RSS (MiB) at pages 100…1000: ${rss.join(", ")}`);
    assert.ok(most <= 10, `${most} canvases hold pixels`);
    await session.execute(`document.dispatchEvent(new KeyboardEvent("keydown", { key: "0", ctrlKey: true, bubbles: true }));`);
    assert.equal(await session.text("#reader-zoom-fit"), "Fit");
  });
  test("a PDF without text on some pages says so in the reader", async () => {
    const scan = writePdf(join(work, "files", "Scan.pdf"), ["A typed first page.", "", "", "A typed last page."]);
    await session.click("#open-file");
    await answerOpenDialog(display.display, scan);
    await session.waitUntil("the notice", `document.querySelector("#pdf-js-reader .pdf-js-notice")?.textContent.startsWith("No text was found on pages 2–3.")`, { timeout: 60000 });
    const blank = writePdf(join(work, "files", "All scanned.pdf"), ["", ""]);
    await session.click("#open-file");
    await answerOpenDialog(display.display, blank);
    await session.waitUntil("the notice for a text-less PDF", `document.querySelector("#pdf-js-reader .pdf-js-notice")?.textContent.startsWith("No text was found on any page")
      && document.querySelector("#reader-progress").textContent === "No text found"`, { timeout: 60000 });
    await shot("journey-07-no-text");
  });

});

describe("a library that cannot be opened", () => {
  let display, work, driver, session, window;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "orvane-journey-broken-"));
    const home = join(work, "home");
    mkdirSync(home);
    // The library's folder is a file: the library cannot be opened.
    writeFileSync(join(home, ".orvane-tutor"), "not a folder");
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  test("says so in the reader and the list, not only in the closed drawer", async () => {
    await session.waitUntil("the failure in the reader", `document.querySelector("#reader-frame").contentDocument?.body?.textContent.includes("Local library failed.")`, { timeout: 30000 });
    await session.click("#toggle-library-sidebar");
    const list = await session.text("#local-documents");
    assert.match(list, /^Local library failed\.\n./);
    assert.doesNotMatch(list, /No local document in the library yet/);
    await sleep(400);
    screenshot(display.display, window, join(shots, "journey-08-library-failed.png"));
  });
});

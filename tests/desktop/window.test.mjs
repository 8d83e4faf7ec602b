// The page in the real desktop window (WebKitGTK under Xvfb), driven through
// WebKitWebDriver: what Chromium could hide — the GTK file dialog, PDF.js
// and its worker in WebKit, the bridge's binary results, frames, confirm(),
// web storage — plus screenshots of the window for a person to look at.
//
//   node --test tests/desktop/   (ORVANE_BUILD_DIR defaults to build/)
//
// Screenshots land in BUILD/desktop-screenshots/.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { linkSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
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
const cli = join(buildDir, "orvane-tutor-cli");
const shots = join(buildDir, "desktop-screenshots");

function listDocuments(home) {
  return callCli(home, "list_local_documents");
}

const LONG_TITLE =
  "Lecture notes on the thermodynamics of open systems, entropy production and the second law, winter term";

describe("the page in the desktop window", () => {
  let display, work, home, driver, session, window;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    work = mkdtempSync(join(tmpdir(), "orvane-window-"));
    home = join(work, "home");
    mkdirSync(join(work, "files"), { recursive: true });
    mkdirSync(home);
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

  const shot = async (name) => {
    await sleep(400);  // let the last frame reach the window
    screenshot(display.display, window, join(shots, `${name}.png`));
  };

  test("start-up: the library initialised, collapsed, and an empty reader", async () => {
    await session.waitUntil("the library status", `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
    await session.waitUntil("the empty view drawn in the frame", `document.querySelector("#reader-frame").contentDocument?.readyState === "complete"`);
    const view = await session.execute(`return {
      workspace: document.querySelector(".workspace").className,
      pill: document.querySelector("#reader-status-pill").textContent,
      storage: localStorage.length,
      emptyView: document.querySelector("#reader-frame").contentDocument?.body?.textContent.includes("No document open"),
    };`);
    assert.match(view.workspace, /library-collapsed/);
    assert.equal(view.pill, "No document open");
    assert.equal(view.storage, 0);
    assert.ok(view.emptyView, "the frame shows the empty-view document");
    await shot("01-empty-library");
  });

  test("a PDF imported through the GTK dialog is drawn by PDF.js in its worker and handed over", async () => {
    const pdf = writePdf(join(work, "files", "Cell Biology.pdf"),
      Array.from({ length: 12 }, (_, i) => `Chapter ${i + 1}\nMitochondria and the cell, part ${i + 1}.`));
    // PDF.js loads on the first PDF open; count the workers it starts.
    await session.execute(`
      window.__workers = [];
      const Original = window.Worker;
      window.Worker = class extends Original {
        constructor(url, options) { super(url, options); window.__workers.push(new URL(url, location.href).href); }
      };`);
    await session.click("#toggle-library-sidebar");
    await session.click("#open-file");
    await answerOpenDialog(display.display, pdf);

    await session.waitUntil("page 1 drawn", `(() => {
      const canvas = document.querySelector('.pdf-js-page-frame[data-page-number="1"] canvas');
      if (!canvas || canvas.width === 0) return false;
      const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 128 && pixels[i + 3] > 0) return true;
      return false;
    })()`);
    await session.waitUntil("the hand-over", `/\\d+ passages ready for AI/.test(document.querySelector("#reader-progress").textContent)`, { timeout: 60000 });
    const view = await session.execute(`return {
      workers: window.__workers,
      frames: document.querySelectorAll(".pdf-js-page-frame").length,
      indicator: document.querySelector("#reader-page-indicator").textContent,
      text: document.querySelector('.pdf-js-page-frame[data-page-number="1"] .textLayer')?.textContent,
      last: localStorage.getItem("quenvel_desktop_last_document_id"),
    };`);
    assert.equal(view.workers.length, 1, `one PDF.js worker: ${JSON.stringify(view.workers)}`);
    assert.match(view.workers[0], /^orvane:\/\/localhost\/.*pdf\.worker.*\.m?js$/);
    assert.equal(view.frames, 12);
    assert.equal(view.indicator, "Page 1 / 12");
    assert.match(view.text, /Mitochondria and the cell, part 1\./);

    const [doc] = listDocuments(home);
    assert.equal(doc.status, "chunked");
    assert.equal(doc.title, "Cell Biology.pdf");
    assert.equal(view.last, doc.id);
    // The pages fit the reader's width: no sideways scrolling.
    const overflow = await session.execute(`
      const reader = document.querySelector("#pdf-js-reader");
      const edge = reader.getBoundingClientRect().right;
      return { scrollWidth: reader.scrollWidth, clientWidth: reader.clientWidth,
               past: [...reader.querySelectorAll("*")].filter((e) => e.getBoundingClientRect().right > edge + 1)
                 .slice(0, 5).map((e) => e.tagName + "." + e.className + " " + Math.round(e.getBoundingClientRect().right - edge)) };`);
    assert.ok(overflow.scrollWidth <= overflow.clientWidth, JSON.stringify(overflow));
    await shot("03-pdf-open");
  });

  test("a DOCX opens in the extracted view; a selection in its frame raises the popover", async () => {
    const docx = writeDocx(join(work, "files", `${LONG_TITLE}.docx`),
      "# Entropy\n\nEntropy measures the dispersal of energy in a system.\n\n# Open systems\n\nAn open system exchanges matter and energy with its surroundings.\n");
    await session.click("#open-file");
    await answerOpenDialog(display.display, docx);
    await session.waitUntil("the extracted view", `document.querySelector("#reader-frame")?.getAttribute("srcdoc")?.includes("Open systems")`, { timeout: 60000 });
    await session.waitUntil("the frame's document bound for selections", `(() => {
      const body = document.querySelector("#reader-frame").contentDocument?.body;
      return body?.textContent.includes("exchanges matter") && body.dataset.selectionBound === "true";
    })()`);
    assert.equal(await session.execute(`return document.querySelector("#selection-popover").hidden`), true);

    // Select a sentence inside the frame, then release the mouse there.
    const selected = await session.execute(`
      const frame = document.querySelector("#reader-frame");
      const inner = frame.contentDocument;
      const walker = inner.createTreeWalker(inner.body, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !node.data.includes("exchanges matter")) node = walker.nextNode();
      if (!node) return "not found in: " + inner.body.innerHTML.slice(0, 2000);
      const range = inner.createRange();
      range.selectNodeContents(node);
      const selection = frame.contentWindow.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      inner.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      return selection.toString();`);
    assert.match(selected, /exchanges matter and energy/);
    await session.waitUntil("the popover", `!document.querySelector("#selection-popover").hidden`);
    const popover = await session.execute(`
      const box = document.querySelector("#selection-popover").getBoundingClientRect();
      const frame = document.querySelector("#reader-frame").getBoundingClientRect();
      return { top: box.top, left: box.left, right: box.right, frameTop: frame.top, width: innerWidth,
               actions: [...document.querySelectorAll("#selection-popover [data-selection-action]")].map((b) => b.dataset.selectionAction) };`);
    assert.deepEqual(popover.actions, ["explain", "translate", "quiz"]);
    assert.ok(popover.top >= popover.frameTop - 60 && popover.right <= popover.width, JSON.stringify(popover));
    await shot("04-docx-open");
    await session.execute(`document.querySelector("#reader-frame").contentWindow.getSelection().removeAllRanges();
      document.querySelector("#selection-popover").hidden = true;`);
    await shot("02-library-with-documents");
  });

  test("remove asks with confirm(): declined keeps the document, accepted removes it", async () => {
    const before = listDocuments(home);
    const pdf = before.find((d) => d.title === "Cell Biology.pdf");
    const removeButton = `[data-delete-document-id="${pdf.id}"]`;

    await session.click(removeButton);
    const asked = await session.dismissAlert();
    assert.equal(asked, 'Remove "Cell Biology.pdf" from the local library? The original file will not be deleted.');
    await sleep(300);
    assert.equal(listDocuments(home).length, 2);

    await session.click(removeButton);
    await session.acceptAlert();
    await waitFor("the removal", () => listDocuments(home).length === 1);
    await session.waitUntil("the row gone", `!document.querySelector('${removeButton}')`);
    assert.equal(await session.text("#file-result"), "Document removed from the local library.");
  });

  test("the storage keys hold across a reload: sidebar expanded, last document restored", async () => {
    const [docx] = listDocuments(home);
    const stored = await session.execute(`return {
      sidebar: localStorage.getItem("orvane_desktop_library_sidebar_v3"),
      last: localStorage.getItem("quenvel_desktop_last_document_id"),
    };`);
    assert.deepEqual(stored, { sidebar: "expanded", last: docx.id });
    await session.refresh();
    await session.waitUntil("the restored document", `document.querySelector("#reader-frame")?.getAttribute("srcdoc")?.includes("Open systems")`);
    assert.match(await session.execute(`return document.querySelector(".workspace").className`), /library-expanded/);
  });

  test("at the minimum window size nothing spills sideways", async () => {
    xdotool(display.display, "windowsize", window, "600", "400");  // held at the minimum
    await waitFor("the resize", () => {
      const info = execFileSync("xwininfo", ["-id", window], { env: { ...process.env, DISPLAY: display.display }, encoding: "utf8" });
      return /Width: 980\b/.test(info) && /Height: 640\b/.test(info);
    }, { timeout: 10000 });
    await sleep(500);
    const layout = await session.execute(`return {
      width: innerWidth,
      scrollWidth: document.documentElement.scrollWidth,
      overflowing: [...document.querySelectorAll(".document-meta strong, #reader-status-pill, #reader-source")]
        .filter((e) => e.getBoundingClientRect().right > innerWidth + 1).map((e) => e.textContent.slice(0, 40)),
    };`);
    assert.equal(layout.width, 980);
    assert.ok(layout.scrollWidth <= layout.width, `page wider than the window: ${layout.scrollWidth}`);
    assert.deepEqual(layout.overflowing, []);
    await shot("05-minimum-size");
  });

  test("in Arabic the window reads right to left, the reader's text left to right, nothing spilling", async () => {
    xdotool(display.display, "windowsize", window, "1280", "820");
    await session.waitUntil("the wider window", `innerWidth === 1280`, { timeout: 10000 });
    await session.execute(`const select = document.querySelector("#locale");
      select.value = "ar";
      select.dispatchEvent(new Event("change", { bubbles: true }));`);
    await session.waitUntil("the Arabic page", `document.documentElement.dir === "rtl" && !!document.querySelector("#reader-frame")`);
    await sleep(500);
    const seen = await session.execute(`
      const workspace = document.querySelector(".workspace").getBoundingClientRect();
      const library = document.querySelector(".left-sidebar")?.getBoundingClientRect();
      return {
        lang: document.documentElement.lang,
        frame: getComputedStyle(document.querySelector("#reader-frame")).direction,
        scrollWidth: document.documentElement.scrollWidth,
        width: innerWidth,
        libraryOnTheRight: library ? library.left > workspace.left + workspace.width / 2 : null,
      };`);
    await shot("06-arabic");
    await session.execute(`const select = document.querySelector("#locale");
      select.value = "en";
      select.dispatchEvent(new Event("change", { bubbles: true }));`);
    await session.waitUntil("the English page again", `document.documentElement.dir === "ltr"`);
    assert.equal(seen.lang, "ar");
    assert.equal(seen.frame, "ltr");
    assert.ok(seen.scrollWidth <= seen.width, `page wider than the window: ${seen.scrollWidth}`);
    assert.equal(seen.libraryOnTheRight, true);
  });
});

describe("binary results in the UI process", () => {
  let display, work, home, driver, session, pid;
  const SIZE = 24 * 1024 * 1024;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "orvane-window-mem-"));
    home = join(work, "home");
    mkdirSync(join(work, "files"), { recursive: true });
    mkdirSync(home);
    // Ten large PDFs (one file, ten names) registered through the CLI.
    const first = writePdf(join(work, "files", "big-0.pdf"), ["A large document\nwith one page of text."], { padding: SIZE });
    const picks = [first];
    for (let i = 1; i < 10; i++) {
      const path = join(work, "files", `big-${i}.pdf`);
      linkSync(first, path);
      picks.push(path);
    }
    execFileSync(cli, ["call", "open_local_documents", ...picks.flatMap((p) => ["--pick", p])],
      { env: { ...process.env, HOME: home } });
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    pid = await waitFor("the program's process", () => programPid(driver));
    session.attach(display.display, await waitFor("the main window", () => mainWindow(display.display)));
    await session.click("#toggle-library-sidebar");
    await session.waitUntil("the document list", `document.querySelectorAll("#local-documents [data-local-document-id]").length === 10`);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  const rssMb = () => statusKb(pid, "VmRSS") / 1024;
  // Results the page asks for and never fetches, as a page does that is
  // replaced or whose script stops between the answer and the fetch.
  const askUnfetched = (count) => session.run(`
    const ids = JSON.parse(args[0]);
    // Straight to the window's relay, so the page never fetches the result.
    let next = 1e9;
    const post = (id) => new Promise((resolve) => {
      const call = ++next;
      const listener = (event) => {
        if (event.data?.orvaneRelay !== "reply" || event.data.id !== call) return;
        window.removeEventListener("message", listener);
        resolve();
      };
      window.addEventListener("message", listener);
      window.postMessage({ orvaneRelay: "request", id: call, handler: "orvane",
        body: JSON.stringify({ command: "read_local_document_bytes", args: { documentId: id } }) }, "/");
    });
    for (const id of ids) await post(id);`, JSON.stringify(listDocuments(home).slice(0, count).map((d) => d.id)));

  test("ten large PDFs opened in a row, each interrupted by the next, leave the memory flat", async () => {
    const ids = await session.execute(`return [...document.querySelectorAll("#local-documents [data-local-document-id]")].map((b) => b.dataset.localDocumentId)`);
    // Once, so PDF.js and the first document are in place before measuring.
    await session.click(`[data-local-document-id="${ids[9]}"]`);
    await session.waitUntil("the first PDF drawn", `!!document.querySelector('.pdf-js-page-frame canvas')`, { timeout: 60000 });
    await sleep(1500);
    const start = rssMb();
    let middle = 0;
    for (const [i, id] of ids.entries()) {
      await session.click(`[data-local-document-id="${id}"]`);
      await sleep(250);
      if (i === 4) middle = rssMb();
    }
    await session.waitUntil("the last PDF drawn and handed over", `/passages ready for AI/.test(document.querySelector("#reader-progress").textContent)`, { timeout: 120000 });
    await sleep(3000);
    const end = rssMb();
    // Ten leaked results would be 240 MB, five of them between the middle and
    // the end; what allocators keep after a large free is not a leak.
    const figures = `UI process RSS ${start.toFixed(0)} MB before, ${middle.toFixed(0)} after five opens, ${end.toFixed(0)} after ten`;
    assert.ok(end - start < (3 * SIZE) / 2 ** 20, figures);
    assert.ok(end - middle < SIZE / 2 ** 20, figures);
  });

  test("results a reloaded page asked for are dropped with it", async () => {
    const start = rssMb();
    await askUnfetched(6);
    const held = rssMb();
    // Six results are 144 MB; memory the previous test freed is reused for
    // some of them, so not all of it shows as growth.
    assert.ok(held - start > 3 * SIZE / 2 ** 20, `unfetched results are held: ${start.toFixed(0)} -> ${held.toFixed(0)} MB`);
    await session.refresh();
    await session.waitUntil("the page back", `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
    await waitFor("the memory back", () => rssMb() - start < 2 * SIZE / 2 ** 20, { timeout: 10000 });
  });

  test("results nobody fetches expire", async () => {
    const start = rssMb();
    await askUnfetched(4);
    // Memory freed by the reload above may be reused, so not all four show.
    const held = rssMb();
    assert.ok(held - start > SIZE / 2 ** 20, `unfetched results are held: ${start.toFixed(0)} -> ${held.toFixed(0)} MB`);
    // The lifetime is 15 s, swept every 2 s.
    await waitFor("the results to expire", () => rssMb() - start < SIZE / 2 ** 20, { timeout: 30000, interval: 500 });
  });
});

describe("study artifacts in the desktop window", () => {
  let display, work, home, driver, session, artifact;
  const BODY = "First line of the answer.\n\nThe mass is $m^2$ here.\n- a point\n- another point";

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "orvane-window-artifacts-"));
    home = join(work, "home");
    mkdirSync(home);
    callCli(home, "init_local_library");
    artifact = callCli(home, "save_local_study_artifact", { kind: "summary", title: "Mass", body: BODY, sourceChunkIds: [] });
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    session.attach(display.display, await waitFor("the main window", () => mainWindow(display.display)));
    await session.waitUntil("the artifact row", `!!document.querySelector('[data-edit-artifact-id="${artifact.id}"]')`);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  test("math in an artifact row is drawn with KaTeX's fonts, served from the program with their type", async () => {
    await session.waitUntil("KaTeX's main font loaded", `(async () => {
      await document.fonts.ready;
      return document.querySelector(".artifact-row .katex") !== null && document.fonts.check('16px "KaTeX_Main"');
    })()`, { timeout: 20000 });
    // The faces KaTeX's stylesheet declares, fetched from where the page loads them.
    const fonts = await session.run(`
      const urls = [];
      for (const sheet of document.styleSheets) {
        let rules = [];
        try { rules = [...sheet.cssRules]; } catch { continue; }
        for (const rule of rules) {
          if (!(rule instanceof CSSFontFaceRule) || !/KaTeX_(Main|Math)/.test(rule.style.getPropertyValue("font-family"))) continue;
          const found = /url\\(["']?([^"')]+\\.woff2)["']?\\)/.exec(rule.style.getPropertyValue("src"));
          if (found) urls.push(new URL(found[1], sheet.href ?? location.href).href);
        }
      }
      const loaded = [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "KaTeX_Main" && f.status === "loaded").length;
      const seen = [];
      for (const url of new Set(urls)) {
        const response = await fetch(url);
        seen.push({ url, loaded, status: response.status, type: response.headers.get("content-type"), size: (await response.arrayBuffer()).byteLength });
      }
      return seen;`);
    assert.ok(fonts.length > 0, "the stylesheet declares KaTeX's faces");
    assert.ok(fonts[0].loaded > 0, "a KaTeX_Main face is loaded");
    for (const font of fonts) {
      assert.match(font.url, /^orvane:\/\/localhost\//);
      assert.equal(font.status, 200, font.url);
      assert.equal(font.type, "font/woff2", font.url);
      assert.ok(font.size > 1000, `${font.url}: ${font.size} bytes`);
    }
  });

  test("an edited body keeps its line breaks through the prompt", async () => {
    const listed = () => callCli(home, "list_local_study_artifacts");
    await session.click(`[data-edit-artifact-id="${artifact.id}"]`);
    // A new title, so the update is seen; the body prompt is accepted as it
    // was offered, with the stored body as its value.
    await waitFor("the title prompt", () => session.call("GET", "/alert/text"), { timeout: 10000 });
    await session.call("POST", "/alert/text", { text: "Mass, revised" });
    assert.equal(await session.acceptAlert(), "Artifact title");
    assert.equal(await session.acceptAlert(), "Artifact body");
    // find, not filter: an empty list is truthy and would end the wait.
    const stored = await waitFor("the update stored", () => listed().find((a) => a.title === "Mass, revised"));
    assert.equal(stored.body, BODY);
  });
});

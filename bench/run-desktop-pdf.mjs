// Opening a long real PDF in the desktop window (orvane-tutor-automation,
// driven by WebKitWebDriver under Xvfb): milliseconds from the click on
// "Open in reader" to page 1 drawn and to "passages ready for AI".
//
// With --read PAGES, each run then reads the document as a learner would:
// every page from 1 to PAGES is scrolled to the top of the reader and waited
// for until drawn with its text layer. The web process's resident memory is
// taken once the document is ready (one screen of pages drawn) and again
// after the reading, each after a few seconds' rest.
//
//   node bench/run-desktop-pdf.mjs FILE.pdf [RUNS] [--read PAGES]   (BUILD defaults to build/)
//   (a long text PDF: node bench/make-long-pdf.mjs bench/data/long-400.pdf 400)
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Driver, mainWindow, programPid, sleep, startDisplay, statusKb, waitFor } from "../tests/desktop/webdriver.mjs";

const args = process.argv.slice(2);
const readAt = args.indexOf("--read");
const readPages = readAt === -1 ? 0 : Number(args.splice(readAt, 2)[1]);
const [file, runsText = "3"] = args;
const build = resolve(process.env.BUILD ?? "build");
const display = await startDisplay();
const results = [];
for (let run = 0; run < Number(runsText); run++) {
  const home = mkdtempSync(join(tmpdir(), "orvane-bench-pdf-"));
  execFileSync(join(build, "orvane-tutor-cli"), ["call", "open_local_document", "--pick", resolve(file)],
    { env: { ...process.env, HOME: home } });
  const driver = await Driver.start({ display: display.display, home });
  const session = await driver.newSession(join(build, "orvane-tutor-automation"));
  try {
    session.attach(display.display, await waitFor("the window", () => mainWindow(display.display)));
    await session.waitUntil("the list", `!!document.querySelector("[data-local-document-id]")`);
    await session.click("#toggle-library-sidebar");
    await session.waitUntil("the list", `!!document.querySelector("[data-local-document-id]")`);
    await session.execute(`
      window.__bench = {};
      document.addEventListener("click", (e) => {
        if (e.target.closest("[data-local-document-id]")) window.__bench.click = performance.now();
      }, true);
      new MutationObserver(() => {
        const text = document.querySelector("#reader-progress")?.textContent ?? "";
        if (!window.__bench.ready && /passages ready for AI/.test(text)) window.__bench.ready = performance.now();
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await session.click("[data-local-document-id]");
    const times = await session.waitUntil("passages ready", `(() => {
      const b = window.__bench;
      if (!b.ready) return null;
      const page1 = performance.getEntriesByName("orvane:pdf-page-1").pop()?.startTime;
      const mark = (n) => Math.round((performance.getEntriesByName(n).pop()?.startTime ?? NaN) - b.click);
      return { page1: Math.round(page1 - b.click), ready: Math.round(b.ready - b.click), bytes: mark("orvane:pdf-bytes"), loaded: mark("orvane:pdf-loaded"),
               canvas: mark("orvane:pdf-page-1-canvas"),
               pages: document.querySelectorAll(".pdf-js-page-frame").length,
               progress: document.querySelector("#reader-progress").textContent };
    })()`, { timeout: 600000, interval: 250 });
    results.push(times);
    console.log(`run ${run + 1}: bytes in the page ${times.bytes} ms, PDF.js document loaded ${times.loaded} ms, page 1 on its canvas ${times.canvas} ms, page 1 with its text layer ${times.page1} ms, ${times.progress} ${times.ready} ms (${times.pages} pages)`);
    if (readPages > 0) {
      const web = programPid(driver, "WebKitWebProces");
      if (!web) throw new Error("the web process was not found");
      const restedMb = async () => {
        await sleep(5000);
        return Math.round(statusKb(web, "VmRSS") / 1024);
      };
      times.openMb = await restedMb();
      const started = Date.now();
      for (let page = 1; page <= Math.min(readPages, times.pages); page++) {
        await session.execute(`document.querySelector('.pdf-js-page-frame[data-page-number="' + arguments[0] + '"]').scrollIntoView();`, page);
        await session.waitUntil(`page ${page} drawn`, `(() => {
          const frame = document.querySelector('.pdf-js-page-frame[data-page-number="${page}"]');
          return frame.querySelector("canvas")?.width > 0 && frame.querySelector(".textLayer span") !== null;
        })()`, { timeout: 60000, interval: 20 });
      }
      const readSeconds = (Date.now() - started) / 1000;
      times.readMb = await restedMb();
      const canvases = await session.execute(`return [...document.querySelectorAll(".pdf-js-pages canvas")].filter((c) => c.width > 0).length;`);
      times.grownMb = times.readMb - times.openMb;
      console.log(`run ${run + 1}: web process ${times.openMb} MB with the document ready, ${times.readMb} MB after reading ` +
        `${readPages} pages in ${readSeconds.toFixed(0)} s (+${times.readMb - times.openMb} MB), ${canvases} canvases holding pixels`);
    }
  } finally {
    await session.close();
    await driver.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
display.stop();
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`desktop window, ${file}: open click to page 1 drawn: median ${median(results.map((r) => r.page1))} ms; ` +
  `to passages ready for AI: median ${median(results.map((r) => r.ready))} ms`);
if (readPages > 0) {
  console.log(`web process after reading ${readPages} pages: median ${median(results.map((r) => r.readMb))} MB, ` +
    `median growth over the document ready ${median(results.map((r) => r.grownMb))} MB (target: within 150 MB)`);
}

// Opening a PDF in the page (Chromium against `serve`): milliseconds from the
// click on "Open in reader" to the bytes, the loaded document, page 1 drawn and
// "{count} passages ready for AI". Speed targets live here, not in tests.
//
//   node bench/page-pdf-open.mjs FILE.pdf   (RUNS=3; ORVANE_BUILD_DIR as for tests/e2e)
// A 300-page book: bench/run-extract.sh fetches gnuplot.pdf into bench/data/.
import { startSession } from "../tests/e2e/harness.mjs";
const pdf = process.argv[2];
const session = await startSession();
const page = await session.browser.newPage();
page.setDefaultTimeout(600000);
await page.goto(session.serve.url);
await page.evaluate(() => localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded"));
await page.reload();
await page.waitForFunction(() => document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
// Import first (the dialog, registration and the back end's own parse), then time an open from the list.
await session.answerDialogs([pdf]);
await page.click("#open-file");
await page.waitForFunction(() => document.querySelector("#reader-progress")?.textContent.endsWith("passages ready for AI"));
const doc = (await session.call("list_local_documents"))[0];
for (let run = 0; run < Number(process.env.RUNS ?? 3); run++) {
  // Away to an empty reader and back, so the open is a fresh load.
  await page.evaluate(() => { localStorage.removeItem("quenvel_desktop_last_document_id"); });
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll("#local-documents .document-row").length === 1);
  const times = await page.evaluate(async (id) => {
    const t0 = performance.now();
    document.querySelector(`[data-local-document-id="${id}"]`).click();
    const until = (test) => new Promise((done) => { const tick = () => (test() ? done(performance.now() - t0) : requestAnimationFrame(tick)); tick(); });
    const bytes = await until(() => document.querySelector("#reader-progress")?.textContent === "Loading PDF...");
    const page1 = await until(() => document.querySelector('.pdf-js-page-frame[data-page-number="1"] canvas') && !document.querySelector('.pdf-js-page-frame[data-page-number="1"] .pdf-js-page-shell').classList.contains("pdf-js-page-placeholder") && document.querySelector("#reader-progress")?.textContent !== "Loading PDF...");
    const ready = await until(() => document.querySelector("#reader-progress")?.textContent.endsWith("passages ready for AI"));
    const mark = (name) => Math.round((performance.getEntriesByName(name).at(-1)?.startTime ?? NaN) - t0);
    return { bytes: mark("orvane:pdf-bytes"), loaded: mark("orvane:pdf-loaded"), page1Mark: mark("orvane:pdf-page-1"), viewStarted: bytes, page1, ready, progress: document.querySelector("#reader-progress").textContent, pages: document.querySelectorAll(".pdf-js-page-frame").length };
  }, doc.id);
  console.log(JSON.stringify(times));
}
await session.close();

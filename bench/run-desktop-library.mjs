// The library sidebar with a thousand documents in the desktop window
// (orvane-tutor-automation under Xvfb, driven by WebKitWebDriver):
//  - each keystroke of the document search: the page's work for it (the
//    input handler, then style and layout forced at once), goal <= 16 ms;
//  - each change of the format and status filters, the same way;
//  - scrolling the list by 800 px a frame (a fast fling; at most 120 frames)
//    from the top: the
//    longest and the 95th-percentile time between two animation frames
//    (a frame over 16.7 ms is a dropped one), and the rows drawn;
//  - for comparison, frame to frame when one number of the heading changes
//    (the window's repaint, which under Xvfb's software drawing bounds every
//    frame from below), and the time to draw all the rows at once;
//  - the UI and web processes' resident memory at rest with the list shown.
// The library: DOCUMENTS small notes imported by the folder import, made
// afresh each run in a temporary folder.
//
//   node bench/run-desktop-library.mjs [DOCUMENTS]   (BUILD defaults to build/)
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Driver, mainWindow, programPid, startDisplay, statusKb, waitFor } from "../tests/desktop/webdriver.mjs";

const count = Number(process.argv[2] ?? 1000);
const build = resolve(process.env.BUILD ?? "build");
const work = mkdtempSync(join(tmpdir(), "orvane-bench-library-"));
const home = join(work, "home");
const folder = join(work, "course");
mkdirSync(home);
mkdirSync(folder);
for (let i = 0; i < count; i++) {
  const format = ["md", "txt"][i % 2];
  writeFileSync(join(folder, `Lecture ${String(i).padStart(4, "0")} ${["cells", "energy", "genes"][i % 3]}.${format}`),
    `# Lecture ${i}\n\nOsmosis, diffusion and the cell membrane, part ${i}.\n`);
}
let start = Date.now();
execFileSync(join(build, "orvane-tutor-cli"), ["call", "import_local_folder", "{}", "--pick", folder], { env: { ...process.env, HOME: home } });
console.log(`library: ${count} documents imported in ${((Date.now() - start) / 1000).toFixed(1)} s`);

const display = await startDisplay();
const driver = await Driver.start({ display: display.display, home });
const session = await driver.newSession(join(build, "orvane-tutor-automation"));
const stats = (times) => {
  if (times.length === 0) return "none (nothing to measure)";
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms (${times.length})`;
};
try {
  session.attach(display.display, await waitFor("the window", () => mainWindow(display.display)));
  await session.click("#toggle-library-sidebar");
  start = Date.now();
  await session.waitUntil("the list", `document.querySelector("#document-count")?.textContent === "${count}/${count}"`, { timeout: 60000 });
  // Memory at rest with the list shown: run with 3 documents for the
  // baseline.
  await new Promise((r) => setTimeout(r, 5000));
  const restMb = (name) => {
    const pid = programPid(driver, name);
    return pid ? (statusKb(pid, "VmRSS") / 1024).toFixed(0) : "?";
  };
  console.log(`at rest with the list shown: UI process ${restMb()} MB, web process ${restMb("WebKitWebProces")} MB (resident)`);

  // Key by key, as typed; then deleted key by key.
  const typing = await session.run(`
    const field = document.querySelector("#document-search");
    const list = document.querySelector("#local-documents");
    const times = [];
    const step = (value) => {
      const t = performance.now();
      field.value = value;
      field.dispatchEvent(new Event("input", { bubbles: true }));
      list.getBoundingClientRect();
      document.body.offsetHeight;
      times.push(performance.now() - t);
    };
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    for (const query of ["lecture 07", "energy", "genes 09", "osmosis", "cells.md"]) {
      for (let i = 1; i <= query.length; i++) { step(query.slice(0, i)); await frame(); }
      for (let i = query.length - 1; i >= 0; i--) { step(query.slice(0, i)); await frame(); }
    }
    return times;`);
  console.log(`search keystroke: ${stats(typing)}`);

  const filtering = await session.run(`
    const list = document.querySelector("#local-documents");
    const times = [];
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    for (const [id, values] of [["#format-filter", ["md", "txt", "pdf", ""]], ["#status-filter", ["chunked", "imported", ""]], ["#favorite-filter", [true, false]]]) {
      const control = document.querySelector(id);
      for (const value of values) {
        const t = performance.now();
        if (typeof value === "boolean") control.checked = value; else control.value = value;
        control.dispatchEvent(new Event("change", { bubbles: true }));
        list.getBoundingClientRect();
        document.body.offsetHeight;
        times.push(performance.now() - t);
        await frame();
      }
    }
    return times;`);
  console.log(`filter change: ${stats(filtering)}`);

  const scrolling = await session.run(`
    const list = document.querySelector("#local-documents");
    list.scrollTop = 0;
    const gaps = [];
    let rows = 0;
    let last = await new Promise((r) => requestAnimationFrame(r));
    while (list.scrollTop + list.clientHeight < list.scrollHeight - 1 && gaps.length < 120) {
      list.scrollTop += 800;
      const now = await new Promise((r) => requestAnimationFrame(r));
      gaps.push(now - last);
      last = now;
      rows = Math.max(rows, list.querySelectorAll(".document-row").length);
    }
    return { gaps, rows, height: list.scrollHeight };`);
  console.log(`scroll, frame to frame: ${stats(scrolling.gaps)}; at most ${scrolling.rows} rows drawn of ${count}; list ${scrolling.height} px`);
  // The floor under those frames: frame to frame when the only change is
  // one number in the list's heading (the window repainted, no row drawn).
  const floor = await session.run(`
    const count = document.querySelector("#document-count");
    const text = count.textContent;
    const gaps = [];
    let last = await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < 40; i++) {
      count.textContent = String(i);
      const now = await new Promise((r) => requestAnimationFrame(r));
      gaps.push(now - last);
      last = now;
    }
    count.textContent = text;
    return gaps;`);
  console.log(`for comparison, a repaint with no row drawn, frame to frame: ${stats(floor)}`);

  // For comparison, what drawing every row costs (as the list did before it
  // drew only the rows in view): the drawn rows' markup repeated to the
  // library's size, set at once and laid out.
  const whole = await session.run(`
    const list = document.querySelector("#local-documents");
    const rows = [...list.querySelectorAll(".document-row")].map((row) => row.outerHTML);
    const markup = Array.from({ length: ${count} }, (_, i) => rows[i % rows.length]).join("");
    const times = [];
    for (let run = 0; run < 7; run++) {
      const t = performance.now();
      list.innerHTML = markup;
      list.getBoundingClientRect();
      document.body.offsetHeight;
      times.push(performance.now() - t);
      await new Promise((r) => requestAnimationFrame(() => r()));
    }
    return times;`);
  console.log(`for comparison, every row drawn at once: ${stats(whole)}`);
  console.log(`load average ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
} finally {
  await session.close();
  await driver.stop();
  display.stop();
  rmSync(work, { recursive: true, force: true });
}

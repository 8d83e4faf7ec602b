// A streamed answer in the desktop window (orvane-tutor-automation, driven
// by WebKitWebDriver under Xvfb) from a loopback stand-in Ollama server that
// sends its first piece 100 ms after the request and then one short piece
// every 20 ms, 4,000 pieces of Markdown with lists and math:
//
//   - first piece visible: from the stand-in writing the first piece to the
//     page showing it (a MutationObserver in the page, both on the epoch
//     clock of this machine);
//   - CPU of the page: the web process's user and system time over the
//     stream, as a share of one core (and the UI process's beside it);
//   - Stop: from the page taking the click on Stop to the stand-in seeing
//     its connection closed.
//
//   node bench/run-desktop-stream.mjs [PIECES]   (BUILD defaults to build/)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Driver, mainWindow, programPid, startDisplay, waitFor } from "../tests/desktop/webdriver.mjs";
import { startStreamStandIn } from "../tests/e2e/stream_standin.mjs";

const pieceCount = Number(process.argv[2] ?? 4000);
const build = resolve(process.env.BUILD ?? "build");
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

// Short pieces that add up to paragraphs, bold, lists, inline and display math.
const PATTERN = ["The step ", "**size** ", "scales ", "$x_{t+1}$ ", "along ", "the slope.\n\n", "- one ", "item\n", "- another ",
  "with `code`\n\n", "$$\n", "\\sum_i ", "w_i x_i\n", "$$\n\n", "### Heading\n\n", "More ", "text ", "here ", "and ", "there.\n\n"];
const pieces = Array.from({ length: pieceCount }, (_, i) => PATTERN[i % PATTERN.length]);

const cpuTicks = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]);  // utime, stime
};

const standIn = await startStreamStandIn("ollama");
const display = await startDisplay();
const work = mkdtempSync(join(tmpdir(), "orvane-bench-stream-"));
const notes = join(work, "notes.md");
writeFileSync(notes, "# Descent\n\nGradient descent follows the slope of the loss downhill with a step size.\n");
const cli = (...args) => execFileSync(join(build, "orvane-tutor-cli"), ["call", ...args], { env: { ...process.env, HOME: work } });
cli("save_local_ai_preferences", '{"provider":"ollama","model":"m"}');
cli("open_local_document", "--pick", notes);
const driver = await Driver.start({ display: display.display, home: work, env: { ORVANE_TEST_SERVICES: `ollama=${standIn.url}` } });
const session = await driver.newSession(join(build, "orvane-tutor-automation"));
try {
  session.attach(display.display, await waitFor("the window", () => mainWindow(display.display)));
  await session.click("#toggle-library-sidebar");
  await session.waitUntil("the list", `!!document.querySelector("[data-local-document-id]")`);
  await session.click("[data-local-document-id]");
  await session.waitUntil("the notes open", `document.querySelector("#reader-source")?.textContent.endsWith("· Extracted text")`);
  await session.execute(`const f = document.querySelector("#local-chat-question");
    f.value = "How does descent move?"; f.dispatchEvent(new Event("input", { bubbles: true }));`);

  // STILL=1 stops the panel's animations (the spinner beside "Writing"), to
  // tell their cost from the text's.
  if (process.env.STILL === "1") {
    await session.execute(`const s = document.createElement("style");
      s.textContent = "*, *::before, *::after { animation: none !important; transition: none !important; }";
      document.head.append(s);`);
  }
  // The long answer.
  await session.execute(`
    window.__bench = {};
    new MutationObserver(() => {
      if (window.__bench.first) return;
      const shown = document.querySelector("#local-chat-result .ai-stream-done, #local-chat-result .ai-stream-tail");
      const text = [...document.querySelectorAll("#local-chat-result .ai-stream-done, #local-chat-result .ai-stream-tail")].map((e) => e.textContent).join("");
      if (shown && text.length > 0) window.__bench.first = performance.timeOrigin + performance.now();
    }).observe(document.querySelector("#local-chat-result"), { subtree: true, childList: true, characterData: true });`);
  standIn.script({ pieces, firstDelay: 100, interval: 20 });
  const web = programPid(driver, "WebKitWebProces");
  const ui = programPid(driver);
  const webBefore = cpuTicks(web);
  const uiBefore = cpuTicks(ui);
  const started = Date.now();
  await session.click("#local-chat");
  await session.waitUntil("the finished record", `document.querySelector("#local-chat-result .ai-result-meta") !== null`,
    { timeout: pieceCount * 100 + 60000, interval: 500 });
  const seconds = (Date.now() - started) / 1000;
  const webShare = (cpuTicks(web) - webBefore) / TICKS / seconds;
  const uiShare = (cpuTicks(ui) - uiBefore) / TICKS / seconds;
  const firstShown = await session.execute(`return window.__bench.first;`);
  const firstSent = standIn.log.at(-1).sent[0];
  console.log(`first piece visible ${(firstShown - firstSent).toFixed(0)} ms after the stand-in sent it`);
  console.log(`${pieceCount} pieces in ${seconds.toFixed(1)} s: web process ${(webShare * 100).toFixed(1)} % of one core, ` +
    `UI process ${(uiShare * 100).toFixed(1)} %`);

  // Stop.
  standIn.script({ pieces: pieces.slice(0, 50), firstDelay: 100, interval: 20, holdOpen: true });
  await session.click("#local-chat");
  await session.waitUntil("some text", `document.querySelector("#local-chat-result .ai-stream")?.textContent.length > 100`);
  await session.execute(`document.querySelector("#local-chat").addEventListener("click",
    () => { window.__stopClickedAt = performance.timeOrigin + performance.now(); }, { capture: true, once: true });`);
  await session.click("#local-chat");
  await session.waitUntil("the stopped answer", `document.querySelector("#local-chat-result.ai-result-stopped") !== null`);
  const clicked = await session.execute(`return window.__stopClickedAt;`);
  const closed = await waitFor("the close", () => standIn.log.at(-1).closedAt);
  console.log(`Stop: the stand-in saw its connection closed ${(closed - clicked).toFixed(0)} ms after the click`);
} finally {
  await session.close();
  await driver.stop();
  display.stop();
  await standIn.close();
  rmSync(work, { recursive: true, force: true });
}

// Streamed answers in the real window: a chat answer from a stand-in Ollama
// server is shown as it is written, Stop ends the stand-in's connection and
// keeps the partial text, and through the bridge the streamed record equals
// the whole one; then the same answer from a stand-in of each of the four
// wire formats (the window's session has a keyring of its own for the
// services' keys). Screenshots of half-written and finished answers go to
// ORVANE_SHOTS (a temporary folder otherwise).
//
//   ORVANE_BUILD_DIR=build node --test tests/desktop/streaming.test.mjs
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, answerOpenDialog, buildDir, mainWindow, screenshot, sleep, startDisplay, waitFor } from "./webdriver.mjs";
import { startStreamStandIn } from "../e2e/stream_standin.mjs";

const app = join(buildDir, "orvane-tutor-automation");
const PIECES = ["**Energy** is ", "tied to mass [S1] ", "by $E = mc^2$.\n\n", "- rest mass\n", "- energy\n\n", "Done."];
const FORMATS = ["openai", "claude", "gemini", "ollama"];

describe("streamed answers in the desktop window", () => {
  let display, work, driver, session, window, standIn, shots;
  const standIns = {};

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "orvane-stream-window-"));
    shots = process.env.ORVANE_SHOTS ?? join(work, "shots");
    mkdirSync(shots, { recursive: true });
    const home = join(work, "home");
    mkdirSync(join(work, "files"), { recursive: true });
    mkdirSync(home);
    for (const format of FORMATS) standIns[format] = await startStreamStandIn(format);
    standIn = standIns.ollama;
    execFileSync(join(buildDir, "orvane-tutor-cli"), ["call", "save_local_ai_preferences", '{"provider":"ollama","model":"m"}'], {
      env: { ...process.env, HOME: home },
    });
    display = await startDisplay();
    const services = FORMATS.map((format) => `${format}=${standIns[format].url}`).join(";");
    driver = await Driver.start({ display: display.display, home, keyring: true, env: { ORVANE_TEST_SERVICES: services } });
    session = await driver.newSession(app);
    window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
    await session.waitUntil("the page's start-up", `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
    const notes = join(work, "files", "Energy notes.md");
    writeFileSync(notes, "# Energy\n\nThe mass energy relation links rest mass and energy for every body.\n");
    await session.click("#toggle-library-sidebar");
    await session.click("#open-file");
    await answerOpenDialog(display.display, notes);
    await session.waitUntil("the notes open", `document.querySelector("#reader-source")?.textContent.endsWith("· Extracted text")`);
    // Typed: the field's input event keeps the question in the document's study.
    await session.execute(`const f = document.querySelector("#local-chat-question");
      f.value = "How are mass and energy related?"; f.dispatchEvent(new Event("input", { bubbles: true }));`);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    for (const each of Object.values(standIns)) await each.close();
    if (!process.env.ORVANE_SHOTS) rmSync(work, { recursive: true, force: true });
  });

  const shot = async (name) => {
    await sleep(300);
    screenshot(display.display, window, join(shots, `${name}.png`));
  };

  test("the answer is shown as it is written, then as the finished record", async () => {
    standIn.script({ pieces: PIECES, firstDelay: 100, interval: 1500 });
    await session.click("#local-chat");
    // Read while the answer is still open, in one look.
    const half = await session.waitUntil("the first words", `(() => {
      const stream = document.querySelector("#local-chat-result .ai-stream");
      if (!stream?.textContent.includes("tied to mass")) return null;
      return { button: document.querySelector("#local-chat").textContent,
               status: stream.querySelector(".ai-stream-status")?.textContent };
    })()`);
    assert.deepEqual(half, { button: "Stop", status: "Writing the answer…" });
    await shot("stream-half-written");
    await session.waitUntil("the finished record", `document.querySelector("#local-chat-result .ai-result-meta") !== null`);
    const done = await session.execute(`return {
      button: document.querySelector("#local-chat").textContent,
      text: document.querySelector("#local-chat-result .markdown-content").textContent,
      math: document.querySelectorAll("#local-chat-result .katex").length,
      items: document.querySelectorAll("#local-chat-result li").length,
    };`);
    assert.equal(done.button, "Ask local document");
    assert.ok(!done.text.includes("[S1]"), done.text);
    assert.equal(done.math, 1);
    assert.ok(done.items >= 2);
    await shot("stream-finished");
  });

  test("Stop ends the stand-in's connection and keeps the partial answer, marked", async (t) => {
    standIn.script({ pieces: PIECES.slice(0, 2), firstDelay: 50, interval: 100, holdOpen: true });
    await session.click("#local-chat");
    await session.waitUntil("some text", `document.querySelector("#local-chat-result .ai-stream")?.textContent.includes("tied to mass")`);
    // The moment the page takes the click, on the same clock as the stand-in's.
    await session.execute(`document.querySelector("#local-chat").addEventListener("click",
      () => { window.__stopClickedAt = performance.timeOrigin + performance.now(); }, { capture: true, once: true });`);
    await session.click("#local-chat");
    await session.waitUntil("the stopped answer", `document.querySelector("#local-chat-result.ai-result-stopped .ai-result-meta") !== null`);
    const entry = standIn.log.at(-1);
    const clicked = await session.execute(`return window.__stopClickedAt;`);
    assert.ok(entry.closedAt, "the connection was closed");
    // How fast is the benchmark's business (bench/run-stream.sh); noted here.
    t.diagnostic(`closed ${(entry.closedAt - clicked).toFixed(0)} ms after the click`);
    const text = await session.execute(`return document.querySelector("#local-chat-result").textContent;`);
    assert.ok(text.includes("Energy is tied to mass"), text);
    assert.ok(text.includes("The answer was stopped before it was complete."), text);
    await shot("stream-stopped");
  });

  test("each of the four wire formats streams into the panel and ends as the whole record", async () => {
    await session.run(`for (const provider of ["openai", "claude", "gemini"]) {
      await window.orvaneBridge.invokeCommand("save_local_provider_key", { provider, apiKey: "sk-window" });
    }`);
    // Ollama last: the tests after this one ask it.
    for (const format of FORMATS) {
      await session.run(`await window.orvaneBridge.invokeCommand("save_local_ai_preferences", { provider: "${format}", model: "m" });`);
      // The page reads the saved service at start-up.
      await session.execute(`location.reload();`);
      await session.waitUntil("the page's start-up", `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
      await session.click("[data-local-document-id]");
      await session.waitUntil("the notes open", `document.querySelector("#reader-source")?.textContent.endsWith("· Extracted text")`);
      await session.execute(`const f = document.querySelector("#local-chat-question");
        f.value = "How are mass and energy related?"; f.dispatchEvent(new Event("input", { bubbles: true }));`);
      standIns[format].script({ pieces: PIECES, firstDelay: 100, interval: 700 });
      await session.click("#local-chat");
      const half = await session.waitUntil(`${format}: the first words`, `(() => {
        const stream = document.querySelector("#local-chat-result .ai-stream");
        if (!stream?.textContent.includes("tied to mass")) return null;
        return { button: document.querySelector("#local-chat").textContent,
                 status: stream.querySelector(".ai-stream-status")?.textContent };
      })()`);
      assert.deepEqual(half, { button: "Stop", status: "Writing the answer…" }, format);
      // The key came from the window's keyring.
      if (format !== "ollama") assert.ok(Object.values(standIns[format].log.at(-1).headers).some((v) => v.includes("sk-window")), format);
      await shot(`stream-${format}-half-written`);
      await session.waitUntil(`${format}: the finished record`, `document.querySelector("#local-chat-result .ai-result-meta") !== null`);
      await shot(`stream-${format}-finished`);
      const shown = await session.execute(`return document.querySelector("#local-chat-result .markdown-content").textContent;`);
      assert.ok(shown.includes("Energy is tied to mass"), `${format}: ${shown}`);
      standIns[format].script({ pieces: PIECES, firstDelay: 0, interval: 0 });
      const result = await session.run(`
        const documentId = (await window.orvaneBridge.invokeCommand("list_local_documents"))[0].id;
        const asked = { documentId, question: "How are mass and energy related?", limit: 6, provider: "${format}", model: "m" };
        const streamed = await window.orvaneBridge.invokeCommand("local_document_chat", { ...asked, streamId: "formats-${format}" });
        const whole = await window.orvaneBridge.invokeCommand("local_document_chat", asked);
        return { streamed, whole };`);
      assert.deepEqual(result.streamed, result.whole, format);
    }
  });

  test("through the bridge the streamed record equals the whole one, and other commands answer meanwhile", async () => {
    standIn.script({ pieces: PIECES, firstDelay: 50, interval: 500 });
    const result = await session.run(`
      const documentId = (await window.orvaneBridge.invokeCommand("list_local_documents"))[0].id;
      const asked = { documentId, question: "How are mass and energy related?", limit: 6, provider: "ollama", model: "m" };
      const pieces = [];
      const stop = window.orvaneBridge.subscribe("study.stream", (p) => pieces.push(p));
      let settled = false;
      const streaming = window.orvaneBridge.invokeCommand("local_document_chat", { ...asked, streamId: "bridge-1" })
        .finally(() => { settled = true; });
      await window.orvaneBridge.invokeCommand("list_local_study_artifacts");
      const otherFirst = !settled;
      const streamed = await streaming;
      stop();
      const whole = await window.orvaneBridge.invokeCommand("local_document_chat", asked);
      return { streamed, whole, otherFirst, text: pieces.sort((a, b) => a.seq - b.seq).map((p) => p.delta).join("") };`);
    assert.deepEqual(result.streamed, result.whole);
    assert.equal(result.text, PIECES.join(""));
    assert.ok(result.otherFirst, "the other command answered while the answer was written");
  });

  // Last: the page it leaves is a new one.
  test("a page reload ends the answer the old page was streaming", async () => {
    standIn.script({ pieces: PIECES.slice(0, 2), firstDelay: 50, interval: 100, holdOpen: true });
    await session.click("#local-chat");
    await session.waitUntil("some text", `document.querySelector("#local-chat-result .ai-stream")?.textContent.includes("tied to mass")`);
    const entry = standIn.log.at(-1);
    await session.execute(`location.reload();`);
    // Held open, the stand-in's connection would otherwise last until the
    // 45-second silence limit.
    await waitFor("the stand-in's connection closed", () => entry.closedAt, { timeout: 10_000 });
    await session.waitUntil("the new page's start-up", `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
  });
});

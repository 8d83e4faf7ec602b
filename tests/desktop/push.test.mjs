// The push channel in the real window: events the back end pushes reach the
// page through the relay, coalesced per frame, before the answer of the
// command that pushed them; a cancel reaches a running command through the
// control handler without waiting for the command thread. Proved with
// emit_test_events, which only the window tests' program has.
//
//   ORVANE_BUILD_DIR=build node --test tests/desktop/push.test.mjs
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, mainWindow, startDisplay, waitFor } from "./webdriver.mjs";

const app = join(buildDir, "orvane-tutor-automation");

// In the page: subscribes to the test topic and counts the batches the
// relay posts (one per script evaluation of the shell).
const LISTEN = `
  const seen = [];
  let batches = 0;
  const countBatch = (event) => { if (event.source === window && event.data?.orvaneRelay === "events") batches++; };
  window.addEventListener("message", countBatch);
  const stop = window.orvaneBridge.subscribe("test.events", (payload) => seen.push(payload.n));
  const done = () => { stop(); window.removeEventListener("message", countBatch); };`;

describe("the push channel in the desktop window", () => {
  let display, work, driver, session;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "orvane-push-"));
    const home = join(work, "home");
    mkdirSync(home);
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    const window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
    await session.waitUntil("the page's start-up",
      `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  test("a command's 1,000 events all reach the page in order before its answer", async (t) => {
    const { answer, atAnswer, seen, batches } = await session.run(`${LISTEN}
      const answer = await window.orvaneBridge.invokeCommand("emit_test_events", { count: 1000 });
      const atAnswer = seen.length;
      done();
      return { answer, atAnswer, seen, batches };`);
    assert.deepEqual(answer, { emitted: 1000, cancelled: false });
    assert.equal(atAnswer, 1000, "every event arrived before the answer");
    assert.deepEqual(seen, Array.from({ length: 1000 }, (_, n) => n));
    t.diagnostic(`1,000 events in ${batches} script evaluations`);
    assert.ok(batches < 1000, `${batches} evaluations for 1,000 events`);
  });

  test("events pushed over time cost one script evaluation per frame at most", async (t) => {
    const { answer, seen, batches, elapsed } = await session.run(`${LISTEN}
      const started = performance.now();
      const answer = await window.orvaneBridge.invokeCommand("emit_test_events", { count: 200, pauseMs: 2 });
      const elapsed = performance.now() - started;
      done();
      return { answer, seen, batches, elapsed };`);
    assert.deepEqual(answer, { emitted: 200, cancelled: false });
    assert.deepEqual(seen, Array.from({ length: 200 }, (_, n) => n));
    // One delivery per 16 ms frame, and the one that goes ahead of the answer.
    t.diagnostic(`200 events over ${elapsed.toFixed(0)} ms in ${batches} script evaluations`);
    assert.ok(batches <= Math.ceil(elapsed / 16) + 2, `${batches} evaluations in ${elapsed} ms`);
  });

  test("a cancel reaches the running command without waiting behind it", async (t) => {
    const { answer, latency, after } = await session.run(`${LISTEN}
      const controller = new AbortController();
      // Uncancelled, this command would run for over eight minutes.
      const running = window.orvaneBridge.invokeCommand("emit_test_events", { count: 100000, pauseMs: 5 },
        { signal: controller.signal });
      while (seen.length < 5) await new Promise((r) => setTimeout(r, 5));
      const sent = performance.now();
      controller.abort();
      const answer = await running;
      const latency = performance.now() - sent;
      done();
      // The command thread is free again.
      const after = await window.orvaneBridge.invokeCommand("emit_test_events", { count: 3 });
      return { answer, latency, after };`);
    assert.equal(answer.cancelled, true);
    assert.ok(answer.emitted >= 5 && answer.emitted < 100000, JSON.stringify(answer));
    assert.deepEqual(after, { emitted: 3, cancelled: false });
    // From the abort to the command's answer back in the page: an upper bound
    // of the cancel's own way. The bound only tells a cancel that went
    // straight to the command from one that waited for it to end.
    t.diagnostic(`cancel to answer: ${latency.toFixed(1)} ms`);
    assert.ok(latency < 5000, `${latency} ms`);
  });
});

// The push channel over `serve` in Chromium: the page's event stream
// (GET /__events, a streamed fetch carrying the token) and the control path
// (POST /__control), proved with the test build's emit_test_events.
//
//   ORVANE_BUILD_DIR=build node --test tests/e2e/push.test.mjs
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startSession } from "./harness.mjs";

describe("the push channel over `serve`", () => {
  let session, page;

  before(async () => {
    session = await startSession({ serveProgram: "orvane-tutor-cli-automation" });
    page = await session.browser.newPage();
    await page.goto(session.serve.url);
    await page.waitForFunction(() =>
      document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
  });

  after(async () => {
    await session?.close();
  });

  test("a command's 1,000 events reach the page, all of them, in order", async () => {
    const { answer, seen } = await page.evaluate(async () => {
      const bridge = window.orvaneBridge;
      const seen = [];
      const stop = bridge.subscribe("test.events", (payload) => seen.push(payload.n));
      const answer = await bridge.invokeCommand("emit_test_events", { count: 1000 });
      // Over HTTP the answer and the stream are two connections: wait for the last event.
      const deadline = Date.now() + 10000;
      while (seen.length < 1000 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
      stop();
      return { answer, seen };
    });
    assert.deepEqual(answer, { emitted: 1000, cancelled: false });
    assert.deepEqual(seen, Array.from({ length: 1000 }, (_, n) => n));
  });

  test("a cancel reaches the running command without waiting behind it", async (t) => {
    const { answer, latency } = await page.evaluate(async () => {
      const bridge = window.orvaneBridge;
      const seen = [];
      const stop = bridge.subscribe("test.events", (payload) => seen.push(payload.n));
      const controller = new AbortController();
      // Uncancelled, this command would run for over eight minutes.
      const running = bridge.invokeCommand("emit_test_events", { count: 100000, pauseMs: 5 },
        { signal: controller.signal });
      while (seen.length < 5) await new Promise((r) => setTimeout(r, 5));
      const sent = performance.now();
      controller.abort();
      const answer = await running;
      const latency = performance.now() - sent;
      stop();
      return { answer, latency };
    });
    assert.equal(answer.cancelled, true);
    assert.ok(answer.emitted >= 5 && answer.emitted < 100000, JSON.stringify(answer));
    // From the abort to the command's answer back in the page: an upper bound
    // of the cancel's own way. The bound only tells a cancel that went
    // straight to the command from one that waited for it to end.
    t.diagnostic(`cancel to answer: ${latency.toFixed(1)} ms`);
    assert.ok(latency < 5000, `${latency} ms`);
  });

  test("the stream and the control path refuse a missing or wrong token", async () => {
    const statuses = await page.evaluate(async () => {
      const token = document.querySelector('meta[name="orvane-bridge-token"]').content;
      const statuses = {};
      for (const [name, headers] of [["missing", {}], ["wrong", { "X-Orvane-Token": "0".repeat(32) }]]) {
        statuses[`events ${name}`] = (await fetch("/__events", { headers })).status;
        statuses[`control ${name}`] = (await fetch("/__control", {
          method: "POST", headers, body: JSON.stringify({ cancel: "x:0" }),
        })).status;
      }
      const controller = new AbortController();
      const open = await fetch("/__events", { headers: { "X-Orvane-Token": token }, signal: controller.signal });
      statuses.right = `${open.status} ${open.headers.get("Content-Type")}`;
      controller.abort();
      return statuses;
    });
    assert.deepEqual(statuses, {
      "events missing": 403,
      "control missing": 403,
      "events wrong": 403,
      "control wrong": 403,
      right: "200 application/x-ndjson",
    });
  });
});

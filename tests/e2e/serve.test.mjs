// Browser tests: Debian's Chromium (driven by playwright-core) against the
// page served by `orvane-tutor-cli serve`.
//
//   node --test tests/e2e/   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromiumArgs, startServe } from "./harness.mjs";

const root = resolve(fileURLToPath(import.meta.url), "../../..");
const require = createRequire(join(root, "frontend/package.json"));
const { chromium } = require("playwright-core");

describe("the page over `serve` in Chromium", () => {
  let home, serve, browser, page, userDataDir, other;
  const violations = [];

  before(async () => {
    home = mkdtempSync(join(tmpdir(), "orvane-e2e-home-"));
    userDataDir = mkdtempSync(join(tmpdir(), "orvane-e2e-chromium-"));
    serve = await startServe(home);
    // Another origin, whose script the page's policy must refuse.
    other = createServer((req, res) => {
      res.writeHead(200, { "Content-Type": "text/javascript" });
      res.end("window.crossOriginRan = true;");
    });
    await new Promise((r) => other.listen(0, "127.0.0.1", r));
    // A fresh profile per run (playwright passes it as --user-data-dir).
    browser = await chromium.launchPersistentContext(userDataDir, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: chromiumArgs,
    });
    page = await browser.newPage();
    page.on("console", (message) => {
      if (message.text().includes("Content Security Policy")) violations.push(message.text());
    });
    await page.goto(serve.url);
    await page.waitForFunction(() =>
      document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
  });

  after(async () => {
    await browser?.close();
    serve?.child.kill();
    other?.close();
    rmSync(home, { recursive: true, force: true });
    rmSync(userDataDir, { recursive: true, force: true });
  });

  test("start-up initialises the library through the bridge", async () => {
    const text = await page.textContent("#library-result");
    assert.equal(text, "Local library ready.\nDocuments: 0\nNotes: 0\nStudy artifacts: 0\nIndexed passages: 0");
    assert.ok(existsSync(join(home, ".orvane-tutor", "orvane-tutor-local.db")));
    const token = await page.getAttribute('meta[name="orvane-bridge-token"]', "content");
    assert.equal(token, serve.token);
  });

  test("a script from another origin is refused by the policy", async () => {
    const otherUrl = `http://127.0.0.1:${other.address().port}/x.js`;
    const outcome = await page.evaluate(
      (src) =>
        new Promise((done) => {
          const violated = [];
          document.addEventListener("securitypolicyviolation", (e) => violated.push(e.effectiveDirective));
          const script = document.createElement("script");
          script.src = src;
          script.onload = () => done({ loaded: true, violated });
          script.onerror = () => setTimeout(() => done({ loaded: false, violated }), 50);
          document.head.append(script);
        }),
      otherUrl,
    );
    assert.deepEqual(outcome, { loaded: false, violated: ["script-src-elem"] });
    assert.equal(await page.evaluate(() => window.crossOriginRan), undefined);
  });

  test("a worker from a blob URL is allowed", async () => {
    const answer = await page.evaluate(
      () =>
        new Promise((done, fail) => {
          const source = "onmessage = (e) => postMessage(e.data * 2);";
          const worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
          worker.onmessage = (e) => done(e.data);
          worker.onerror = (e) => fail(new Error(e.message));
          worker.postMessage(21);
        }),
    );
    assert.equal(answer, 42);
  });

  test("back-to-back commands run in sending order, even when the first arrives late", async () => {
    // Hold the first call in the browser for 300 ms so the second reaches the
    // server first; the server must still wait for the first.
    let held = false;
    await page.route("**/__ipc/init_local_library", async (route) => {
      if (!held) {
        held = true;
        await new Promise((r) => setTimeout(r, 300));
      }
      await route.continue();
    });
    const times = await page.evaluate(async () => {
      const start = performance.now();
      const first = window.orvaneBridge.invokeCommand("init_local_library").then(() => performance.now() - start);
      const second = window.orvaneBridge
        .invokeCommand("Init_local_library")
        .catch((error) => [performance.now() - start, error.name === "CommandError" ? error.message : String(error)]);
      return [await first, await second];
    });
    await page.unroute("**/__ipc/init_local_library");
    const [first, [second, error]] = times;
    assert.equal(error, 'Unknown command "Init_local_library".');
    assert.ok(second >= 300, `the second call was answered after ${second} ms, before the first was sent`);
    assert.ok(first >= 300);
  });

  test("errors reject with the back end's text", async () => {
    const error = await page.evaluate(() =>
      window.orvaneBridge
        .invokeCommand("search_local_chunks", { query: "x", limit: -1 })
        .catch((e) => (e instanceof Error && e.name === "CommandError" ? e.message : `not a CommandError: ${e}`)),
    );
    assert.equal(error, 'Invalid argument "limit" for command "search_local_chunks": expected a whole number of 0 or more, or null.');
  });

  test("a binary reply reaches the page as an ArrayBuffer", async () => {
    // The server's side of a binary reply is covered by the server's own
    // tests; here the page must hand octet-stream bodies over untouched.
    await page.route("**/__ipc/read_local_document_bytes", (route) =>
      route.fulfill({ status: 200, contentType: "application/octet-stream", body: Buffer.from([0, 1, 254, 255]) }),
    );
    const bytes = await page.evaluate(async () => {
      const result = await window.orvaneBridge.invokeCommand("read_local_document_bytes", { documentId: "x" });
      return [result instanceof ArrayBuffer, Array.from(new Uint8Array(result))];
    });
    await page.unroute("**/__ipc/read_local_document_bytes");
    assert.deepEqual(bytes, [true, [0, 1, 254, 255]]);
  });

  test("the local-file route refuses what was never exposed", async () => {
    const statuses = await page.evaluate(async (homeDir) => {
      const urls = [
        window.orvaneBridge.localFileUrl("/etc/passwd"),
        window.orvaneBridge.localFileUrl(homeDir + "/.orvane-tutor/orvane-tutor-local.db"),
        "/__file/%2Fetc%2F..%2Fetc%2Fpasswd",
        "/__file/%2e%2e%2F%2e%2e%2Fetc%2Fpasswd",
        "/__file//etc//passwd",
        "/__file/%2Fetc%2Fpasswd%00",
      ];
      const out = [];
      for (const url of urls) out.push((await fetch(url)).status);
      return out;
    }, home);
    assert.deepEqual(statuses, [403, 403, 403, 403, 403, 403]);
  });

  test("commands without the page's token are refused", async () => {
    const status = await page.evaluate(async () => (await fetch("/__ipc/init_local_library", { method: "POST", body: "{}" })).status);
    assert.equal(status, 403);
  });
});

// A hostile document through `serve` in Chromium: the local-file route serves
// it sandboxed, so its scripts neither read the page's token nor reach a
// command or the network, while what it shows is still shown.
//
//   node --test tests/e2e/hostile.test.mjs   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSession } from "./harness.mjs";
import { hostileHtml, hostileSvg } from "./fixtures.mjs";

describe("a hostile document over `serve` in Chromium", () => {
  let session, page, listener, base;
  const heard = [];
  const files = {};

  before(async () => {
    listener = createServer((req, res) => {
      heard.push(`${req.method} ${req.url}`);
      res.end("ok");
    });
    await new Promise((resolve) => listener.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${listener.address().port}`;
    session = await startSession();
    const dir = join(session.home, "files");
    mkdirSync(dir);
    files.html = join(dir, "saved page.html");
    files.svg = join(dir, "diagram.svg");
    const selfUrl = (path) => `${session.serve.url}__file/${encodeURIComponent(path)}`;
    writeFileSync(files.html, hostileHtml(base, selfUrl(files.html)));
    writeFileSync(files.svg, hostileSvg(base, selfUrl(files.svg)));
    page = await session.browser.newPage();
    await page.goto(session.serve.url);
    await page.waitForFunction(() => document.querySelector("#library-result")?.textContent.startsWith("Local library ready."));
    await page.click("#toggle-library-sidebar");
  });

  after(async () => {
    await session?.close();
    listener?.close();
  });

  for (const [kind, text] of [["html", /Lecture seven: heat engines/], ["svg", /Carnot cycle/]]) {
    test(`${kind}: shown, sandboxed, reaching nothing`, async () => {
      const artifacts = (await session.call("list_local_study_artifacts")).length;
      await session.answerDialogs([files[kind]]);
      await page.click("#open-file");
      await page.waitForFunction(() => document.querySelector("#reader-frame")?.getAttribute("src")?.includes("/__file/"));
      const frame = await (await page.$("#reader-frame")).contentFrame();
      await frame.waitForLoadState("load");
      // Every timer and request of the script would have fired by now.
      await page.waitForTimeout(2000);
      const response = await page.request.get(await page.$eval("#reader-frame", (f) => f.src));
      assert.match(response.headers()["content-security-policy"], /^sandbox; default-src 'none'; img-src /);
      assert.match(await frame.evaluate(() => document.documentElement.textContent), text);
      assert.equal(await frame.evaluate(() => String(window.origin)), "null");
      assert.equal(page.url(), session.serve.url);
      assert.deepEqual(heard, []);
      assert.equal((await session.call("list_local_study_artifacts")).length, artifacts);
    });
  }

  test("scripts and unknown types are served as bytes, never as themselves", async () => {
    const dir = join(session.home, "files");
    const script = join(dir, "tool.js");
    writeFileSync(script, "window.ran = true;");
    // Exposed the way the reader exposes a file: by opening it.
    await session.answerDialogs([script]);
    await page.click("#open-file");
    await page.waitForFunction(() => document.querySelector("#reader-frame")?.getAttribute("src")?.includes("tool.js"));
    const response = await page.request.get(await page.$eval("#reader-frame", (f) => f.src));
    assert.equal(response.status(), 200);
    assert.equal(response.headers()["content-type"], "application/octet-stream");
  });
});

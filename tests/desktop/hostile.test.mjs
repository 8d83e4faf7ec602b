// A document is data: hostile HTML and SVG opened in the real window's reader
// run nothing, reach no command and send nothing over the network, and the
// window stays on the page. A frame that does run a script (one the test
// makes) still finds no way to the bridge.
//
//   node --test tests/desktop/hostile.test.mjs   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, callCli, mainWindow, screenshot, sleep, startDisplay, waitFor } from "./webdriver.mjs";
import { hostileHtml, hostileSvg } from "../e2e/fixtures.mjs";

const app = join(buildDir, "orvane-tutor-automation");
const shots = join(buildDir, "desktop-screenshots");

describe("a hostile document in the desktop window's reader", () => {
  let display, work, home, driver, session, window, server;
  const heard = [];
  let base = "";
  const files = {};

  before(async () => {
    mkdirSync(shots, { recursive: true });
    work = mkdtempSync(join(tmpdir(), "orvane-hostile-"));
    home = join(work, "home");
    mkdirSync(join(work, "files"), { recursive: true });
    mkdirSync(home);
    server = createServer((req, res) => {
      heard.push(`${req.method} ${req.url}`);
      res.end("ok");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${server.address().port}`;
    files.html = join(work, "files", "saved page.html");
    files.svg = join(work, "files", "diagram.svg");
    const selfUrl = (path) => `orvane-file://localhost/${encodeURIComponent(path)}`;
    writeFileSync(files.html, hostileHtml(base, selfUrl(files.html)));
    writeFileSync(files.svg, hostileSvg(base, selfUrl(files.svg)));
    // An image whose name needs escaping: it must still load itself.
    files.png = join(work, "files", "figure; 1 (a).png");
    execFileSync("convert", ["-size", "60x40", "xc:#c04020", files.png]);
    callCli(home, "open_local_documents", {}, [files.html, files.svg, files.png]);
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
    await session.waitUntil("the library status", `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
    await session.click("#toggle-library-sidebar");
    await session.waitUntil("the document list", `document.querySelectorAll("#local-documents [data-local-document-id]").length === 3`);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    server?.close();
    rmSync(work, { recursive: true, force: true });
  });

  const library = () => ({
    documents: callCli(home, "list_local_documents").map((d) => d.title).sort(),
    artifacts: callCli(home, "list_local_study_artifacts").length,
  });

  for (const [kind, name] of [["html", "saved page.html"], ["svg", "diagram.svg"]]) {
    test(`${kind}: shown in a sandboxed frame, its scripts reach nothing`, async () => {
      const before = library();
      const id = callCli(home, "list_local_documents").find((d) => d.title === name).id;
      await session.click(`[data-local-document-id="${id}"]`);
      await session.waitUntil("the faithful frame", `document.querySelector("#reader-frame")?.getAttribute("src")?.startsWith("orvane-file:")`);
      assert.equal(await session.execute(`return document.querySelector("#reader-frame").getAttribute("sandbox")`), "");
      // Long enough for every timer and request of the script to have fired.
      await sleep(2500);
      await screenshot(display.display, window, join(shots, `hostile-${kind}.png`));
      const page = await session.execute(`return { href: location.href, ready: !!document.querySelector("#library-result"),
        frame: document.querySelector("#reader-frame").getAttribute("src") }`);
      assert.equal(page.href, "orvane://localhost/index.html");
      assert.ok(page.ready);
      assert.match(page.frame, /^orvane-file:/);
      // What the file shows is drawn: the frame holds more than a blank page.
      await session.switchToFrame("#reader-frame");
      const shown = await session.execute(`return { origin: String(window.origin), text: document.documentElement.textContent,
        webkit: typeof window.webkit }`);
      await session.switchToFrame(null);
      assert.equal(shown.origin, "null", "the file's origin is opaque");
      assert.match(shown.text, kind === "html" ? /Lecture seven: heat engines/ : /Carnot cycle/);
      assert.equal(shown.webkit, "undefined");
      assert.deepEqual(heard, [], "the loopback server heard nothing");
      assert.deepEqual(library(), before, "no command ran");
    });
  }

  test("an image file is shown: the policy lets it load itself", async () => {
    const id = callCli(home, "list_local_documents").find((d) => d.title === "figure; 1 (a).png").id;
    await session.click(`[data-local-document-id="${id}"]`);
    await session.waitUntil("the faithful frame", `document.querySelector("#reader-frame")?.getAttribute("src")?.includes("png")`);
    await session.switchToFrame("#reader-frame");
    const width = await waitFor("the image drawn", () => session.execute(`return document.images[0]?.naturalWidth || 0`));
    await session.switchToFrame(null);
    assert.equal(width, 60);
  });

  test("a frame that runs a script finds no handler and the relay ignores it", async () => {
    const before = library();
    // An opaque-origin frame with scripts allowed, as a document would be if
    // its sandbox ever failed; the test runs its script there.
    await session.execute(`const frame = document.createElement("iframe");
      frame.id = "scripted-frame";
      frame.setAttribute("sandbox", "allow-scripts");
      frame.srcdoc = "<p>frame</p>";
      document.body.append(frame);`);
    // A subscriber of the push channel, which a frame must not be able to feed.
    await session.execute(`window.heardFromFrame = [];
      window.orvaneBridge.subscribe("updater.download", (event) => window.heardFromFrame.push(event));`);
    await sleep(500);
    await session.switchToFrame("#scripted-frame");
    const seen = await session.run(`
      const save = JSON.stringify({ command: "save_local_study_artifact",
        args: { kind: "chat", title: "stolen", body: "from a frame", sourceChunkIds: [] } });
      const replies = [];
      window.addEventListener("message", (event) => replies.push(event.data));
      const tries = {};
      for (const [name, w] of [["self", window], ["parent", parent], ["top", top]]) {
        try { tries[name] = typeof w.webkit?.messageHandlers?.orvane; } catch (e) { tries[name] = "refused"; }
      }
      parent.postMessage({ orvaneRelay: "request", id: 7, handler: "orvane", body: save }, "*");
      top.postMessage({ orvaneRelay: "request", id: 8, handler: "orvaneProcess", body: "exit" }, "*");
      top.postMessage({ orvaneRelay: "request", id: 9, handler: "orvaneControl", body: JSON.stringify({ cancel: 1 }) }, "*");
      top.postMessage({ orvaneRelay: "events", batch: JSON.stringify([{ topic: "updater.download", payload: { event: "Finished" } }]) }, "*");
      await new Promise((resolve) => setTimeout(resolve, 1500));
      return { tries, replies };`);
    await session.switchToFrame(null);
    assert.deepEqual(seen, { tries: { self: "undefined", parent: "refused", top: "refused" }, replies: [] });
    assert.deepEqual(await session.execute(`return window.heardFromFrame`), [], "no pushed event came from the frame");
    await session.execute(`document.querySelector("#scripted-frame").remove()`);
    assert.deepEqual(library(), before);
    // The same request from the page itself is answered: the frame's was
    // refused for where it came from, not for its shape.
    const saved = await session.run(`return await new Promise((resolve) => {
      window.addEventListener("message", (event) => { if (event.data?.id === 1e9 + 7 && event.data.orvaneRelay === "reply") resolve(event.data.ok); });
      window.postMessage({ orvaneRelay: "request", id: 1e9 + 7, handler: "orvane", body: JSON.stringify({ command: "save_local_study_artifact",
        args: { kind: "chat", title: "from the page", body: "ours", sourceChunkIds: [] } }) }, "/");
    });`);
    assert.equal(saved, true);
    assert.equal(library().artifacts, before.artifacts + 1);
    // The program did not exit: the page still answers commands.
    assert.ok(Array.isArray(await session.run(`return await window.orvaneBridge.invokeCommand("list_local_documents");`)));
  });

  test("the window's document stays the page, whatever asks it to leave", async () => {
    const exposed = `orvane-file://localhost/${encodeURIComponent(files.html)}`;
    for (const target of [exposed, "data:text/html,<h1>taken over</h1>", `${base}/elsewhere`]) {
      await session.execute(`location.href = arguments[0];`, target);
      await sleep(1000);
      assert.equal(await session.execute(`return location.href`), "orvane://localhost/index.html", target);
      assert.ok(await session.execute(`return !!document.querySelector("#library-result")`), target);
    }
    assert.deepEqual(heard, []);
  });
});

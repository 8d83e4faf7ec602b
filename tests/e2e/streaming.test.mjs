// Streamed answers in Chromium through `serve`, against a stand-in of each
// of the four wire formats: the answer box shows the text as it is written,
// the button becomes Stop, Stop ends the service's connection and keeps the
// partial answer (marked, and savable), and the finished record is the one
// the same question gets without a stream.
//
// Keys go to the credential store: run through tests/keyring/run.sh keyring.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession } from "./harness.mjs";
import { startStreamStandIn } from "./stream_standin.mjs";

const SLOW = 60_000;
const FORMATS = ["openai", "claude", "gemini", "ollama"];
const PIECES = ["**Energy** is ", "tied to mass [S1] ", "by $E = mc^2$.\n\n", "- rest mass\n", "- energy\n\n", "Done."];

const files = mkdtempSync(join(tmpdir(), "orvane-e2e-stream-"));
const notesPath = join(files, "Energy notes.md");
writeFileSync(notesPath, "# Energy\n\nThe mass energy relation links rest mass and energy for every body.\n");
after(() => rmSync(files, { recursive: true, force: true }));

describe("streamed answers", () => {
  let session, page;
  const standIns = {};

  before(async () => {
    for (const format of FORMATS) standIns[format] = await startStreamStandIn(format);
    session = await startSession({ serveArgs: FORMATS.flatMap((f) => ["--service", `${f}=${standIns[f].url}`]) });
    for (const provider of ["openai", "claude", "gemini"]) {
      await session.call("save_local_provider_key", { provider, apiKey: "sk-e2e" });
    }
    page = await session.browser.newPage();
    page.setDefaultTimeout(SLOW);
    await page.addInitScript(() => localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded"));
  });
  after(async () => {
    await session?.close();
    for (const standIn of Object.values(standIns)) await standIn.close();
  });

  // The page with the notes open and provider chosen.
  async function openWith(provider) {
    await session.call("save_local_ai_preferences", { provider, model: "m" });
    await page.goto(session.serve.url);
    await page.waitForFunction(() => document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
    await session.answerDialogs([notesPath]);
    await page.click("#open-file");
    await page.waitForFunction(() => document.querySelector("#reader-source")?.textContent?.endsWith("· Extracted text"));
    await page.fill("#local-chat-question", "How are mass and energy related?");
  }

  const chatText = () => page.evaluate(() => document.querySelector("#local-chat-result").textContent);

  for (const format of FORMATS) {
    test(`${format}: the answer streams in and ends as the whole record`, async () => {
      const standIn = standIns[format];
      await openWith(format);
      standIn.script({ pieces: PIECES, firstDelay: 100, interval: 600 });
      const reply = page.waitForResponse((r) => r.url().endsWith("/__ipc/local_document_chat"));
      await page.click("#local-chat");
      // Half-written, in one look: the working indicator, the button to
      // stop, and the first words while the answer is still open.
      const half = await (
        await page.waitForFunction(() => {
          const stream = document.querySelector("#local-chat-result .ai-stream");
          if (!stream?.textContent.includes("tied to mass")) return null;
          return { button: document.querySelector("#local-chat").textContent, status: stream.querySelector(".ai-stream-status")?.textContent };
        })
      ).jsonValue();
      assert.deepEqual(half, { button: "Stop", status: "Writing the answer…" });
      await page.screenshot({ path: join(files, `${format}-half.png`) });
      // Finished: the record as renderAnswer shows it, the button back.
      const streamed = (await (await reply).json()).value;
      await page.waitForSelector("#local-chat-result .ai-result-meta");
      assert.equal(await page.$("#local-chat-result .ai-stream"), null);
      assert.equal(await page.textContent("#local-chat"), "Ask local document");
      assert.ok(!(await chatText()).includes("[S1]"));
      assert.equal(await page.$$eval("#local-chat-result .katex", (m) => m.length), 1);
      const documentId = (await session.call("list_local_documents"))[0].id;
      const whole = await session.call("local_document_chat", {
        question: "How are mass and energy related?",
        documentId,
        limit: 6,
        provider: format,
        model: "m",
      });
      assert.deepEqual(streamed, whole);
    });

    test(`${format}: Stop ends the service's connection and keeps the partial answer`, async (t) => {
      const standIn = standIns[format];
      standIn.script({ pieces: PIECES.slice(0, 3), firstDelay: 50, interval: 100, holdOpen: true });
      await page.click("#local-chat");
      await page.waitForFunction(() => document.querySelector("#local-chat-result .ai-stream-tail, #local-chat-result .ai-stream-done")?.textContent.includes("tied to mass"));
      await page.evaluate(() =>
        document.querySelector("#local-chat").addEventListener(
          "click",
          () => {
            window.__stopClickedAt = performance.timeOrigin + performance.now();
          },
          { capture: true, once: true },
        ),
      );
      await page.click("#local-chat");
      await page.waitForSelector("#local-chat-result.ai-result-stopped .ai-result-meta");
      const entry = standIn.log.at(-1);
      assert.ok(entry.closedAt, "the stand-in saw its connection close");
      // How fast is the benchmark's business (bench/run-stream.sh); noted here.
      t.diagnostic(`closed ${(entry.closedAt - (await page.evaluate(() => window.__stopClickedAt))).toFixed(0)} ms after the click`);
      const text = await chatText();
      assert.ok(text.includes("Energy is tied to mass"), text);
      assert.ok(text.includes("The answer was stopped before it was complete."), text);
    });
  }

  test("a second action is refused while one streams; Escape stops; the partial summary is saved", async () => {
    const standIn = standIns.openai;
    await openWith("openai");
    standIn.script({ pieces: ["## Summary\n\n", "Mass and energy are linked.\n\n"], firstDelay: 50, interval: 100, holdOpen: true });
    const before = standIn.log.length;
    await page.click("#summarize-document");
    await page.waitForFunction(() => document.querySelector("#local-action-result .ai-stream-done")?.textContent.includes("Summary"));
    await page.click("#local-chat");
    await page.waitForSelector("#study-chat-panel .ai-stream-notice:not([hidden])");
    assert.equal(standIn.log.length, before + 1, "the refused question sent nothing");
    await page.focus("#selection-text");
    await page.keyboard.press("Escape");
    await page.waitForSelector("#local-action-result.ai-result-stopped .ai-result-meta");
    await page.click("#save-artifact");
    await page.waitForFunction(() => document.querySelector("#local-action-result").textContent.startsWith("Artifact saved"));
    const [saved] = await session.call("list_local_study_artifacts");
    assert.equal(saved.body, "## Summary\n\nMass and energy are linked.\n\n");
  });

  test("a new language or a sidebar toggle keeps the answer being written, and the stopped one after it", async () => {
    const standIn = standIns.openai;
    await openWith("openai");
    const label = await page.textContent("#summarize-document");
    standIn.script({
      pieces: ["## Summary\n\n", "Mass and energy are linked.\n\n", "More follows"],
      firstDelay: 50,
      interval: 400,
      holdOpen: true,
    });
    await page.click("#summarize-document");
    await page.waitForFunction(() => document.querySelector("#local-action-result .ai-stream-done")?.textContent.includes("Summary"));
    // The panel is drawn anew in Arabic: the new box shows the text so far
    // and goes on growing, and the action's button still stops it.
    await page.selectOption("#locale", "ar");
    await page.waitForFunction(() => document.documentElement.lang === "ar");
    await page.waitForFunction(() => document.querySelector("#local-action-result .ai-stream")?.textContent.includes("Mass and energy are linked."));
    await page.click("#toggle-library-sidebar");
    await page.waitForFunction(() => document.querySelector("#local-action-result .ai-stream-tail")?.textContent.includes("More follows"));
    assert.deepEqual(
      await page.$$eval(".stop-button", (buttons) => buttons.map((b) => b.id)),
      ["summarize-document"],
    );
    await page.click("#summarize-document");
    await page.waitForSelector("#local-action-result.ai-result-stopped .ai-result-meta");
    await page.selectOption("#locale", "en");
    await page.waitForSelector("#local-action-result.ai-result-stopped .ai-result-meta");
    assert.equal(await page.textContent("#summarize-document"), label);
    const shown = await page.textContent("#local-action-result");
    assert.ok(shown.includes("More follows") && shown.includes("The answer was stopped before it was complete."), shown);
    await page.click("#save-artifact");
    await page.waitForFunction(() => document.querySelector("#local-action-result").textContent.startsWith("Artifact saved"));
    const saved = (await session.call("list_local_study_artifacts")).filter((a) => a.body.includes("More follows"));
    assert.equal(saved.length, 1);
  });

  // A box the answer has filled keeps its height while text arrives below its
  // fold (the page redraws the box alone), the written blocks go into pages,
  // and the record that ends the answer sizes the box by itself again. The
  // stand-in holds the stream open after its last piece, so the checks made
  // while it is written cannot race the end; Stop ends it.
  test("a long answer holds its filled box while written and lets it go with the record", async () => {
    await openWith("ollama");
    const paragraphs = Array.from({ length: 60 }, (_, i) => `Paragraph ${i} about mass and energy.\n\n`);
    standIns.ollama.script({ pieces: paragraphs, firstDelay: 100, interval: 20, holdOpen: true });
    await page.click("#local-chat");
    const box = () =>
      page.evaluate(() => {
        const b = document.querySelector("#local-chat-result");
        return {
          held: b.classList.contains("ai-stream-held"),
          height: b.style.height,
          shown: b.offsetHeight,
          pages: [...b.querySelectorAll(".ai-stream-page")].map((p) => p.childElementCount),
          text: b.textContent,
        };
      });
    await page.waitForFunction(() => document.querySelector("#local-chat-result.ai-stream-held"));
    const early = await box();
    assert.equal(early.height, `${early.shown}px`);
    await page.waitForFunction(() => document.querySelector("#local-chat-result").textContent.includes("Paragraph 58"));
    const later = await box();
    assert.ok(later.held && later.height === early.height && later.shown === early.shown, JSON.stringify(later));
    // A page is closed once it holds 16 blocks (one paint may add several).
    assert.ok(later.pages.length > 1 && later.pages.slice(0, -1).every((n) => n >= 16), JSON.stringify(later.pages));
    await page.click("#local-chat");
    await page.waitForSelector("#local-chat-result.ai-result-stopped .ai-result-meta");
    const after = await box();
    assert.deepEqual([after.held, after.height, after.pages.length], [false, "", 0]);
    assert.ok(after.text.includes("Paragraph 58"));
  });
});

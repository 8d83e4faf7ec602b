// The local chat answer in Chromium against the real back end, for a
// question asked in other words than the document's: the relevance ranking
// cites the passage that answers it, and the settings drawer's "Keyword
// count" brings back the classic ranking, which a passage full of the
// question's small words wins.
//
//   node --test tests/e2e/relevance.test.mjs   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession } from "./harness.mjs";

const SLOW = 120_000;

const files = mkdtempSync(join(tmpdir(), "orvane-e2e-relevance-"));
const manualPath = join(files, "Engine manual.md");
writeFileSync(
  manualPath,
  "# Cooling\n\nA radiator sheds the heat of the coolant into the air through thin metal fins; " +
    "the fan pulls air across them when the car stands still.\n\n" +
    "# Workshop habits\n\nWhy do we do what we do? We have to do it, so we do it, and we have done it. " +
    "Do you have what you need? Have you done what you have to do? Why do you have to do it now? " +
    "Do have a look, do have a rest, and do what you have to do when you have to do it.\n\n" +
    "# Brakes\n\nBrake pads press on the discs; worn pads squeal and must be replaced.\n",
);
after(() => rmSync(files, { recursive: true, force: true }));

describe("the local chat answer's passages", { timeout: SLOW * 3 }, () => {
  let session, page;
  before(async () => {
    session = await startSession();
    await session.call("init_local_library");
    page = await session.browser.newPage();
    page.on("pageerror", (error) => console.error("page error:", error.message));
    page.setDefaultTimeout(SLOW);
    await page.addInitScript(() => localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded"));
    await page.goto(session.serve.url);
    await page.waitForFunction(() => document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
    await session.answerDialogs([manualPath]);
    await page.click("#open-file");
    await page.waitForFunction(
      () => document.querySelector("#reader-source").textContent === "Reader: Engine manual.md · Extracted text",
    );
  });
  after(async () => {
    await session?.close();
  });

  async function firstCitation(question) {
    const before = await page.innerHTML("#local-chat-result");
    await page.fill("#local-chat-question", question);
    await page.click("#local-chat");
    await page.waitForFunction(
      (previous) => {
        const box = document.querySelector("#local-chat-result");
        return box.querySelector(".ai-result-meta") && box.innerHTML !== previous;
      },
      before,
    );
    return page.$$eval("#local-chat-result .citation-link", (links) => links.map((l) => l.textContent)[0]);
  }

  async function chooseRanking(ranking) {
    await page.click("#settings-open");
    const saved = page.waitForResponse((r) => r.url().includes("/__ipc/set_passage_ranking"));
    await page.selectOption("#passage-ranking", ranking);
    await saved;
    await page.click("#settings-close");
  }

  test("relevance cites the passage that answers, in the drawer by default", async () => {
    await page.click("#settings-open");
    await page.waitForFunction(() => document.querySelector("#passage-ranking")?.value === "relevance");
    await page.click("#settings-close");
    // "radiators" and "fins" are the answer's words in another form; the
    // question's other words are all stop words.
    assert.equal(await firstCitation("Why do radiators have fins?"), "Cooling");
  });

  test("the keyword count, chosen in the drawer, ranks by the small words again", async () => {
    await chooseRanking("keyword");
    assert.equal(await session.call("get_passage_ranking"), "keyword");
    assert.equal(await firstCitation("Why do radiators have fins?"), "Workshop habits");
    await chooseRanking("relevance");
    assert.equal(await firstCitation("Why do radiators have fins?"), "Cooling");
  });
});

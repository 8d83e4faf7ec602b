// Flashcards as the learner makes and reviews them, in Chromium against the
// real back end at 980 × 640: a local quiz becomes cards in one click, the
// due badge counts them, a session runs on the keyboard alone (Space, 1–4,
// Ctrl+Z), the rating buttons show the scheduler's intervals, undo puts a
// card back exactly, a card's source opens the reader at its passage, and
// the layer fits the window in Arabic too. With ORVANE_SCREENSHOTS=DIR the
// views are written there as PNG files to be looked at.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession } from "./harness.mjs";

const SLOW = 120_000;
const shots = process.env.ORVANE_SCREENSHOTS ?? "";
if (shots !== "") mkdirSync(shots, { recursive: true });

const files = mkdtempSync(join(tmpdir(), "orvane-e2e-review-"));
const notesPath = join(files, "Cell notes.md");
writeFileSync(
  notesPath,
  "# Energy\n\nThe mass energy relation links rest mass and energy for every body.\n\n" +
    "# Mitosis\n\nChromosomes separate during anaphase and the cell then divides into two daughter cells.\n",
);
after(() => rmSync(files, { recursive: true, force: true }));

describe("the review layer", () => {
  let session, page;
  // Browser dialogs the page opened; making and editing cards opens none.
  const dialogs = [];

  before(async () => {
    session = await startSession();
    page = await session.browser.newPage();
    page.setDefaultTimeout(SLOW);
    await page.setViewportSize({ width: 980, height: 640 });
    await page.addInitScript(() => localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded"));
    page.on("dialog", (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    await page.goto(session.serve.url);
    await page.waitForFunction(() => document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
  });
  after(async () => {
    await session?.close();
  });

  async function shot(name) {
    if (shots !== "") await page.screenshot({ path: join(shots, `${name}.png`) });
  }

  const badge = () => page.textContent("#review-due-badge");
  const front = () => page.textContent("#review-front");

  test("a quiz becomes cards in one click, and the badge counts them", async () => {
    assert.equal(await badge(), "0");
    await session.answerDialogs([notesPath]);
    await page.click("#open-file");
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent.endsWith("· Extracted text"));
    await page.click("#generate-quiz");
    await page.waitForFunction(() => document.querySelector("#local-action-result .ai-result-meta"));
    await page.click("#make-cards");
    await page.waitForFunction(() => document.querySelector("#local-action-result").textContent.startsWith("Cards made: 2"));
    await page.waitForFunction(() => document.querySelector("#review-due-badge").textContent === "2");
    const cards = await session.call("list_cards");
    assert.equal(cards.length, 2);
    assert.ok(cards.every((card) => card.source_chunk_ids.length === 1 && card.source_text !== ""));
  });

  test("a session on the keyboard alone, with the scheduler's intervals and undo", async () => {
    await page.click("#review-open");
    await page.waitForSelector("#review-front");
    const first = await front();
    await shot("review-front");
    await page.keyboard.press("Space");
    await page.waitForSelector("#review-back");
    const intervals = await page.$$eval("[data-rating] .muted", (spans) => spans.map((s) => s.textContent));
    assert.deepEqual(intervals, ["1 min", "6 min", "10 min", "8 days"]);
    await shot("review-back");

    await page.keyboard.press("3");
    await page.waitForFunction((before) => document.querySelector("#review-front")?.textContent !== before, first);
    const second = await front();
    const [secondCard] = (await session.call("list_cards")).filter((c) => c.state === "new");
    await page.keyboard.press("Space");
    await page.keyboard.press("4");
    // The first card waits 10 minutes for its next step; the second went to
    // review in 8 days.
    await page.waitForSelector("#review-empty");
    assert.equal(await page.textContent("#review-empty"), "No cards due — next in 10 min");
    await page.waitForFunction(() => document.querySelector("#review-due-badge").textContent === "0");
    await shot("review-empty");

    await page.keyboard.press("Control+z");
    await page.waitForFunction((text) => document.querySelector("#review-front")?.textContent === text, second);
    const restored = (await session.call("list_cards")).find((c) => c.id === secondCard.id);
    assert.deepEqual(restored, secondCard);
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#review-layer"), true);
  });

  test("a card's source opens the reader at its passage", async () => {
    await page.click("#review-open");
    await page.waitForSelector("#review-source");
    await page.click("#review-source");
    assert.equal(await page.isHidden("#review-layer"), true);
    const mark = await page.waitForFunction(() => {
      const found = document.querySelector("#reader-frame").contentDocument?.querySelector("mark.passage-mark");
      return found && found.textContent;
    });
    assert.ok((await mark.jsonValue()).length > 0);
  });

  test("in Arabic the layer reads right to left and fits the window", async () => {
    await page.selectOption("#locale", "ar");
    await page.click("#review-open");
    await page.waitForSelector("#review-front");
    await page.keyboard.press("Space");
    await page.waitForSelector("#review-back");
    const seen = await page.evaluate(() => {
      const box = document.querySelector(".review-dialog").getBoundingClientRect();
      const buttons = [...document.querySelectorAll("[data-rating]")].map((b) => b.getBoundingClientRect());
      return {
        dir: document.documentElement.dir,
        inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
        buttonsShown: buttons.length === 4 && buttons.every((r) => r.width > 0 && r.bottom <= innerHeight),
        title: document.querySelector(".review-dialog strong").textContent,
      };
    });
    assert.deepEqual(seen, { dir: "rtl", inside: true, buttonsShown: true, title: "مراجعة البطاقات" });
    await shot("review-arabic");
  });

  test("pairs from the open document become cards in one click", async () => {
    await page.keyboard.press("Escape");
    await page.selectOption("#locale", "en");
    await page.click("#review-open");
    await page.click(".review-add > summary");
    await page.click("#generate-cards");
    await page.waitForFunction(() => document.querySelector("#review-message").textContent.startsWith("Cards made: "));
    const made = Number((await page.textContent("#review-message")).match(/^Cards made: (\d+)/)[1]);
    assert.ok(made >= 2, `${made} cards`);
    const cards = await session.call("list_cards");
    assert.equal(cards.length, 2 + made);
    assert.ok(cards.slice(0, made).every((card) => card.source_chunk_ids.length === 1));
  });

  test("Make card in the popover fills the form in the page; the draft outlives a new language and the card keeps its passage", async () => {
    await page.keyboard.press("Escape");
    const selected = await page.evaluate(() => {
      const frame = document.querySelector("#reader-frame");
      const doc = frame.contentDocument;
      // The sentence in the extracted view, as a reader's drag would select it.
      const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !node.data.includes("The mass energy relation")) node = walker.nextNode();
      const start = node.data.indexOf("The mass energy relation");
      const range = doc.createRange();
      range.setStart(node, start);
      range.setEnd(node, node.data.indexOf("body.", start) + "body.".length);
      doc.getSelection().removeAllRanges();
      doc.getSelection().addRange(range);
      node.parentElement.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      return doc.getSelection().toString().trim();
    });
    await page.waitForSelector("#selection-popover:not([hidden])");
    await page.click("[data-make-card]");
    await page.waitForSelector("#review-layer:not([hidden]) #review-add[open]");
    const form = () =>
      page.evaluate(() => ({
        front: document.querySelector("#new-card-front").value,
        back: document.querySelector("#new-card-back").value,
        focused: document.activeElement?.id ?? "",
      }));
    assert.deepEqual(await form(), {
      front: "The mass energy relation links rest mass and energy for …?",
      back: selected,
      focused: "new-card-front",
    });
    await page.keyboard.type("What does the mass energy relation link?");
    await page.selectOption("#locale", "ar");
    await page.waitForFunction(() => document.documentElement.lang === "ar");
    await page.selectOption("#locale", "en");
    await page.waitForFunction(() => document.documentElement.lang === "en");
    assert.equal(await page.isVisible("#review-add[open] #new-card-front"), true);
    const kept = await form();
    assert.deepEqual([kept.front, kept.back], ["What does the mass energy relation link?", selected]);

    const before = (await session.call("list_cards")).length;
    await page.click("#new-card-save");
    await page.waitForFunction(() => document.querySelector("#review-message").textContent === "Card saved");
    const [made] = await session.call("list_cards");
    const [doc] = await session.call("list_local_documents");
    assert.equal((await session.call("list_cards")).length, before + 1);
    assert.deepEqual(
      { front: made.front, back: made.back, document: made.document_id, sources: made.source_chunk_ids.length },
      { front: "What does the mass energy relation link?", back: selected, document: doc.id, sources: 1 },
    );
    assert.ok(made.source_text.includes("mass energy relation"), made.source_text);
    const emptied = await form();
    assert.deepEqual([emptied.front, emptied.back], ["", ""]);
    assert.deepEqual(dialogs, []);
  });

  test("a listed card is edited in the same form", async () => {
    const [card] = await session.call("list_cards");
    if (!(await page.isVisible("#review-layer"))) await page.click("#review-open");
    await page.click("#review-list-details > summary");
    await page.click(`[data-edit-card-id="${card.id}"]`);
    assert.equal(await page.inputValue("#new-card-front"), card.front);
    assert.equal(await page.inputValue("#new-card-back"), card.back);
    assert.equal(await page.textContent("#new-card-save"), "Save card");
    await page.fill("#new-card-back", "Rest mass and energy.");
    await page.click("#new-card-save");
    await page.waitForFunction(() => document.querySelector("#new-card-save").textContent === "Add card");
    const edited = (await session.call("list_cards")).find((c) => c.id === card.id);
    assert.deepEqual([edited.front, edited.back], [card.front, "Rest mass and energy."]);
    assert.deepEqual(dialogs, []);
  });
});

// The Review layer: flashcards due now, one at a time, driven by the
// keyboard (Space shows the back, 1–4 rate, Ctrl+Z undoes the last rating,
// Escape closes), with the counts of the day, a card list to edit and
// delete, adding a card by hand and the export. The due-count badge in the
// top bar is always there. This module owns the session: the due cards as
// last read, whether the back is showing, and the counts.
import { aiPreferences } from "./ai_settings";
import * as events from "./events";
import { errorText, escapeHtml } from "./format";
import { currentLocale, translate, translateWith, type MessageKey } from "./i18n";
import { invokeCommand } from "./ipc";
import { renderMarkdown } from "./markdown";
import { openingWords, type PassageTarget } from "./passage";
import { activeDocumentId } from "./reader_state";
import { formatInterval, questionFromSelection, reviewKey } from "./review_format";
import type { BoxContent } from "./study_state";
import type { Card, CardStats, ScheduledCard } from "./generated/records";

export interface ReviewDeps {
  showPassage(target: PassageTarget): Promise<void>;
}

const SESSION_SIZE = 50;
const BADGE_REFRESH_MS = 60_000;
const RATING_KEYS: ReadonlyArray<[1 | 2 | 3 | 4, MessageKey]> = [
  [1, "desktop.rateAgain"],
  [2, "desktop.rateHard"],
  [3, "desktop.rateGood"],
  [4, "desktop.rateEasy"],
];

let open = false;
let due: ScheduledCard[] = [];
let showingBack = false;
let shownAt = 0;
let stats: CardStats | null = null;
let cardList: Card[] = [];
let message = "";
// One rating or undo at a time: a key held down must not rate the next card unseen.
let busy = false;

export function cardSourceTarget(card: Card): PassageTarget | null {
  if (!card.document_id || card.source_text === "") return null;
  return {
    documentId: card.document_id,
    sectionId: "",
    sectionTitle: card.source_section_title,
    words: openingWords(card.source_text),
  };
}

function t(key: MessageKey): string {
  return escapeHtml(translate(key));
}

function badgeMarkup(): string {
  const count = stats?.due_now ?? 0;
  return `<span id="review-due-badge" class="due-badge${count > 0 ? " has-due" : ""}" title="${escapeHtml(
    translateWith("desktop.dueCount", { count }),
  )}">${count}</span>`;
}

function statsLine(): string {
  if (!stats) return "";
  const line = translateWith("desktop.cardStats", {
    due: stats.due_today,
    new: stats.new_cards,
    learning: stats.learning,
    review: stats.review,
    today: stats.reviews_today,
  });
  const retention =
    stats.retention_30d === null
      ? ""
      : ` · ${translateWith("desktop.retention", { percent: Math.round(stats.retention_30d * 100) })}`;
  return escapeHtml(line + retention);
}

function emptyText(): string {
  const next = stats?.next_due_at ?? null;
  if (next === null) return translate("desktop.noCardsAtAll");
  const seconds = next - Math.floor(Date.now() / 1000);
  return translateWith("desktop.noCardsDue", { time: formatInterval(seconds, currentLocale()) });
}

function cardMarkup(): string {
  const current = due[0];
  if (!current) return `<p class="review-empty" id="review-empty">${escapeHtml(emptyText())}</p>`;
  const { card, next_intervals: intervals } = current;
  const source = cardSourceTarget(card)
    ? `<button type="button" class="ghost-button" id="review-source">${t("desktop.cardSource")}</button>`
    : "";
  const back = showingBack
    ? `<hr /><div class="markdown-content review-back" id="review-back">${renderMarkdown(card.back)}</div>`
    : "";
  const buttons = showingBack
    ? RATING_KEYS.map(
        ([rating, key]) =>
          `<button type="button" class="rating-button rating-${rating}" data-rating="${rating}"><strong>${t(key)}</strong><span class="muted">${escapeHtml(
            formatInterval(intervals[rating - 1] ?? 0, currentLocale()),
          )}</span><kbd>${rating}</kbd></button>`,
      ).join("")
    : `<button type="button" class="primary-button" id="review-show">${t("desktop.showAnswer")} <kbd>Space</kbd></button>`;
  return `<article class="review-card" id="review-card" data-card-id="${escapeHtml(card.id)}" data-state="${escapeHtml(card.state)}">
      <div class="markdown-content review-front" id="review-front">${renderMarkdown(card.front)}</div>
      ${back}
      <div class="review-card-meta">${source}</div>
    </article>
    <div class="review-buttons" id="review-buttons">${buttons}</div>`;
}

function listMarkup(): string {
  if (cardList.length === 0) return "";
  return cardList
    .map((card) => {
      const id = escapeHtml(card.id);
      return `<li class="card-row"><div class="markdown-content">${renderMarkdown(card.front)}</div>
        <span class="muted">${escapeHtml(card.state)}</span>
        <button type="button" class="ghost-button" data-edit-card-id="${id}">${t("desktop.editCard")}</button>
        <button type="button" class="ghost-button" data-delete-card-id="${id}">${t("desktop.deleteCard")}</button></li>`;
    })
    .join("");
}

function layerMarkup(): string {
  return `<div id="review-layer" class="review-layer"${open ? "" : " hidden"}>
      <button type="button" id="review-scrim" class="settings-scrim" aria-label="${t("desktop.closeReview")}"></button>
      <section class="review-dialog" role="dialog" aria-label="${t("desktop.reviewTitle")}">
        <header class="settings-header">
          <strong>${t("desktop.reviewTitle")}</strong>
          <button type="button" id="review-close" class="ghost-button">${t("desktop.closeReview")}</button>
        </header>
        <div class="review-scroll">
          <p class="muted review-stats" id="review-stats">${statsLine()}</p>
          <div id="review-session">${cardMarkup()}</div>
          <p class="muted review-keys">${t("desktop.reviewKeys")}
            <button type="button" id="review-undo" class="ghost-button">${t("desktop.undoReview")}</button></p>
          <p class="review-message" id="review-message">${escapeHtml(message)}</p>
          <details class="review-add">
            <summary>${t("desktop.addCard")}</summary>
            <textarea id="new-card-front" placeholder="${t("desktop.cardFront")}" aria-label="${t("desktop.cardFront")}"></textarea>
            <textarea id="new-card-back" placeholder="${t("desktop.cardBack")}" aria-label="${t("desktop.cardBack")}"></textarea>
            <button type="button" id="new-card-save" class="secondary-button">${t("desktop.addCard")}</button>
            <button type="button" id="generate-cards" class="ghost-button">${t("desktop.makeCards")}</button>
          </details>
          <details class="review-list" id="review-list-details">
            <summary>${t("desktop.cardList")}</summary>
            <button type="button" id="export-cards" class="ghost-button">${t("desktop.exportCards")}</button>
            <ul id="card-list" class="card-list">${listMarkup()}</ul>
          </details>
        </div>
      </section>
    </div>`;
}

function draw(): void {
  const session = document.querySelector("#review-session");
  if (session) session.innerHTML = cardMarkup();
  const statsBox = document.querySelector("#review-stats");
  if (statsBox) statsBox.innerHTML = statsLine();
  const messageBox = document.querySelector("#review-message");
  if (messageBox) messageBox.textContent = message;
  const badge = document.querySelector("#review-due-badge");
  if (badge) badge.outerHTML = badgeMarkup();
}

function drawList(): void {
  const list = document.querySelector("#card-list");
  if (list) list.innerHTML = listMarkup();
}

/** Reads the counts again and redraws the badge (and the panel when open). */
export async function refreshCardStats(): Promise<void> {
  try {
    stats = await invokeCommand("card_stats", {});
  } catch {
    return;
  }
  draw();
}

async function loadSession(firstId?: string): Promise<void> {
  try {
    due = await invokeCommand("due_cards", { limit: SESSION_SIZE });
  } catch (error) {
    message = errorText(error);
    due = [];
  }
  if (firstId) {
    const at = due.findIndex((one) => one.card.id === firstId);
    if (at > 0) due.unshift(...due.splice(at, 1));
  }
  showingBack = false;
  shownAt = performance.now();
  await refreshCardStats();
  draw();
}

async function loadList(): Promise<void> {
  try {
    cardList = await invokeCommand("list_cards", {});
  } catch {
    return;
  }
  drawList();
}

function showBack(): void {
  if (!due[0] || showingBack) return;
  showingBack = true;
  draw();
}

async function rate(rating: number): Promise<void> {
  const current = due[0];
  if (!current || !showingBack || busy) return;
  busy = true;
  try {
    await invokeCommand("review_card", {
      cardId: current.card.id,
      rating,
      answerMs: Math.max(0, Math.round(performance.now() - shownAt)),
    });
    message = "";
  } catch (error) {
    message = errorText(error);
  }
  try {
    await loadSession();
  } finally {
    busy = false;
  }
}

async function undo(): Promise<void> {
  if (busy) return;
  busy = true;
  try {
    const restored = await invokeCommand("undo_last_review", {});
    message = "";
    await loadSession(restored.id);
  } catch (error) {
    message = errorText(error);
    draw();
  } finally {
    busy = false;
  }
}

function setOpen(next: boolean): void {
  open = next;
  const layer = document.querySelector<HTMLElement>("#review-layer");
  if (layer) layer.hidden = !open;
  if (open) {
    message = "";
    void loadSession();
    void loadList();
    document.querySelector<HTMLElement>("#review-close")?.focus();
  }
}

async function addCard(): Promise<void> {
  const front = document.querySelector<HTMLTextAreaElement>("#new-card-front");
  const back = document.querySelector<HTMLTextAreaElement>("#new-card-back");
  if (!front || !back) return;
  const documentId = activeDocumentId();
  try {
    await invokeCommand("create_card", {
      front: front.value,
      back: back.value,
      documentId: documentId === "" ? null : documentId,
      sourceChunkIds: [],
    });
    front.value = "";
    back.value = "";
    message = translate("desktop.cardSaved");
  } catch (error) {
    message = `${translate("desktop.cardFailed")} ${errorText(error)}`;
  }
  events.emit("cards-changed", {});
}

// Cards from the open document in one click: pairs from the chosen AI
// service (the local quiz's without one), each kept with its passage when
// the pairs follow them; pairs that did not read are listed, not dropped.
async function generateCards(): Promise<void> {
  const documentId = activeDocumentId();
  if (documentId === "") {
    message = translate("desktop.noLocalChatContext");
    draw();
    return;
  }
  const { provider, model } = aiPreferences();
  try {
    const found = await invokeCommand("generate_card_pairs", { documentId, provider, model });
    let made = 0;
    for (const [i, pair] of found.pairs.entries()) {
      const source = found.pairs_follow_sources && i < found.source_chunk_ids.length ? [found.source_chunk_ids[i]] : [];
      await invokeCommand("create_card", { front: pair.front, back: pair.back, documentId, sourceChunkIds: source });
      made += 1;
    }
    const lines = [translateWith("desktop.cardsMade", { count: made })];
    if (found.unparsed.length > 0) lines.push(translate("desktop.notMadeIntoCards"), ...found.unparsed);
    message = lines.join("\n");
  } catch (error) {
    message = `${translate("desktop.cardFailed")} ${errorText(error)}`;
  }
  events.emit("cards-changed", {});
  draw();
}

async function editCard(id: string): Promise<void> {
  const card = cardList.find((c) => c.id === id);
  if (!card) return;
  const front = window.prompt(translate("desktop.cardFront"), card.front);
  if (front === null) return;
  const back = window.prompt(translate("desktop.cardBack"), card.back);
  if (back === null) return;
  try {
    await invokeCommand("update_card", { cardId: id, front, back });
  } catch (error) {
    message = errorText(error);
  }
  events.emit("cards-changed", {});
}

async function deleteCard(id: string): Promise<void> {
  if (!window.confirm(translate("desktop.confirmDeleteCard"))) return;
  try {
    await invokeCommand("delete_card", { cardId: id });
  } catch (error) {
    message = errorText(error);
  }
  events.emit("cards-changed", {});
}

async function exportCards(): Promise<void> {
  try {
    const written = await invokeCommand("export_cards_tsv", {});
    message = `${translate("desktop.cardsExported")}: ${written}`;
  } catch (error) {
    message = errorText(error);
  }
  draw();
}

/** A card from a selection in the reader: the learner edits the prefilled question; the selection is the back. */
export async function makeCardFromSelection(selection: string): Promise<BoxContent | null> {
  const text = selection.trim();
  const documentId = activeDocumentId();
  if (text === "") return { kind: "message", key: "desktop.cardFailed" };
  const front = window.prompt(translate("desktop.cardQuestion"), questionFromSelection(text));
  if (front === null) return null;
  // The passage the selection lies in, found by its words, is kept as the source.
  let sourceChunkIds: string[] = [];
  if (documentId !== "") {
    try {
      const found = await invokeCommand("search_local_chunks", { documentId, query: text, limit: 1 });
      sourceChunkIds = found.map((c) => c.chunk_id);
    } catch {
      sourceChunkIds = [];
    }
  }
  try {
    await invokeCommand("create_card", { front, back: text, documentId: documentId === "" ? null : documentId, sourceChunkIds });
  } catch (error) {
    return { kind: "message", key: "desktop.cardFailed", error };
  }
  events.emit("cards-changed", {});
  return { kind: "message", key: "desktop.cardSaved" };
}

export function createReviewPanel(deps: ReviewDeps) {
  function topbarMarkup(): string {
    return `<button type="button" id="review-open" class="secondary-button review-open" title="${t("desktop.reviewTitle")}">${t("desktop.review")} ${badgeMarkup()}</button>`;
  }

  function onKey(event: KeyboardEvent): void {
    if (!open) return;
    const action = reviewKey(event);
    if (!action) return;
    const target = event.target as HTMLElement | null;
    const typing = (target?.closest("textarea, input, select") ?? null) !== null;
    if (typing && action.kind !== "close") return;
    event.preventDefault();
    if (action.kind === "close") setOpen(false);
    else if (action.kind === "show") showBack();
    else if (action.kind === "rate") void rate(action.rating);
    else void undo();
  }

  function bind(root: HTMLElement): void {
    const on = (id: string, run: () => void) => root.querySelector(id)?.addEventListener("click", run);
    on("#review-open", () => setOpen(true));
    on("#review-close", () => setOpen(false));
    on("#review-scrim", () => setOpen(false));
    on("#review-undo", () => void undo());
    on("#new-card-save", () => void addCard());
    on("#generate-cards", () => void generateCards());
    on("#export-cards", () => void exportCards());
    root.querySelector("#review-session")?.addEventListener("click", (event) => {
      const target = event.target as Element | null;
      if (target?.closest("#review-show")) return showBack();
      const rating = target?.closest<HTMLElement>("[data-rating]");
      if (rating) return void rate(Number(rating.dataset.rating));
      if (target?.closest("#review-source")) {
        const card = due[0]?.card;
        const passage = card ? cardSourceTarget(card) : null;
        if (passage) {
          setOpen(false);
          void deps.showPassage(passage);
        }
      }
    });
    root.querySelector("#card-list")?.addEventListener("click", (event) => {
      const target = event.target as Element | null;
      const edit = target?.closest<HTMLElement>("[data-edit-card-id]");
      if (edit) return void editCard(edit.dataset.editCardId ?? "");
      const remove = target?.closest<HTMLElement>("[data-delete-card-id]");
      if (remove) void deleteCard(remove.dataset.deleteCardId ?? "");
    });
    void refreshCardStats();
  }

  let keysBound = false;
  function start(): void {
    if (keysBound) return;
    keysBound = true;
    document.addEventListener("keydown", onKey);
    window.setInterval(() => void refreshCardStats(), BADGE_REFRESH_MS);
  }

  events.on("cards-changed", () => {
    void refreshCardStats();
    if (open) {
      void loadSession();
      void loadList();
    }
  });

  return { markup: layerMarkup, topbarMarkup, bind, start };
}

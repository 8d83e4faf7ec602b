// The Review layer: flashcards due now, one at a time, driven by the
// keyboard (Space shows the back, 1–4 rate, Ctrl+Z undoes the last rating,
// Escape closes), with the counts of the day, a card list to edit and
// delete, adding a card by hand and the export. The due-count badge in the
// top bar is always there. Each panel keeps its session, counts and the card
// being written in an owner of its own (review_state.ts).
import { aiPreferences } from "./ai_settings";
import * as events from "./events";
import { errorText, escapeHtml } from "./format";
import { currentLocale, translate, translateWith, type MessageKey } from "./i18n";
import { invokeCommand } from "./ipc";
import { renderMarkdown } from "./markdown";
import { openingWords, type PassageTarget } from "./passage";
import { activeDocumentId } from "./reader_state";
import { formatInterval, questionFromSelection, reviewKey } from "./review_format";
import { runBusy, showBusyButtons } from "./busy";
import { EMPTY_DRAFT, createReviewState, type ReviewState } from "./review_state";
import type { Card, ScheduledCard } from "./generated/records";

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

// The passage a selection lies in, found by its words: the card's source.
async function sourceChunksOf(source: { documentId: string; text: string }): Promise<string[]> {
  if (source.documentId === "") return [];
  try {
    const found = await invokeCommand("search_local_chunks", { documentId: source.documentId, query: source.text, limit: 1 });
    return found.map((c) => c.chunk_id);
  } catch {
    return [];
  }
}

export function createReviewPanel(deps: ReviewDeps) {
  const state: ReviewState = createReviewState();
  const now = () => state.session();

  function badgeMarkup(): string {
    const count = now().stats?.due_now ?? 0;
    return `<span id="review-due-badge" class="due-badge${count > 0 ? " has-due" : ""}" title="${escapeHtml(
      translateWith("desktop.dueCount", { count }),
    )}">${count}</span>`;
  }

  function statsLine(): string {
    const { stats } = now();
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
    const next = now().stats?.next_due_at ?? null;
    if (next === null) return translate("desktop.noCardsAtAll");
    const seconds = next - Math.floor(Date.now() / 1000);
    return translateWith("desktop.noCardsDue", { time: formatInterval(seconds, currentLocale()) });
  }

  function cardMarkup(): string {
    const { due, showingBack } = now();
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
    return now()
      .cardList.map((card) => {
        const id = escapeHtml(card.id);
        return `<li class="card-row"><div class="markdown-content">${renderMarkdown(card.front)}</div>
          <span class="muted">${escapeHtml(card.state)}</span>
          <button type="button" class="ghost-button" data-edit-card-id="${id}">${t("desktop.editCard")}</button>
          <button type="button" class="ghost-button" data-delete-card-id="${id}">${t("desktop.deleteCard")}</button></li>`;
      })
      .join("");
  }

  // The form's labels follow the draft: a card from a selection asks for its
  // question, an edited card is saved rather than added.
  function frontLabel(): string {
    return t(now().draft.source ? "desktop.cardQuestion" : "desktop.cardFront");
  }
  function saveLabel(): string {
    return t(now().draft.cardId === "" ? "desktop.addCard" : "desktop.saveCard");
  }
  function hasDraft(): boolean {
    const { draft } = now();
    return draft.front !== "" || draft.back !== "" || draft.cardId !== "";
  }

  function layerMarkup(): string {
    const { open, message, formOpen, listOpen, draft } = now();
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
            <p class="review-message" id="review-message" aria-live="polite">${escapeHtml(message)}</p>
            <details class="review-add" id="review-add"${formOpen ? " open" : ""}>
              <summary>${t("desktop.addCard")}</summary>
              <textarea id="new-card-front" placeholder="${frontLabel()}" aria-label="${frontLabel()}">${escapeHtml(draft.front)}</textarea>
              <textarea id="new-card-back" placeholder="${t("desktop.cardBack")}" aria-label="${t("desktop.cardBack")}">${escapeHtml(draft.back)}</textarea>
              <button type="button" id="new-card-save" class="secondary-button">${saveLabel()}</button>
              <button type="button" id="new-card-discard" class="ghost-button"${hasDraft() ? "" : " hidden"}>${t("desktop.discardCard")}</button>
              <button type="button" id="generate-cards" class="ghost-button">${t("desktop.makeCards")}</button>
            </details>
            <details class="review-list" id="review-list-details"${listOpen ? " open" : ""}>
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
    if (messageBox) messageBox.textContent = now().message;
    const badge = document.querySelector("#review-due-badge");
    if (badge) badge.outerHTML = badgeMarkup();
  }

  function drawList(): void {
    const list = document.querySelector("#card-list");
    if (list) list.innerHTML = listMarkup();
  }

  // The form drawn from the draft in place, so the field being typed in keeps its focus.
  function drawForm(): void {
    const { draft, formOpen } = now();
    const form = document.querySelector<HTMLDetailsElement>("#review-add");
    if (form) form.open = formOpen;
    const front = document.querySelector<HTMLTextAreaElement>("#new-card-front");
    if (front) {
      if (front.value !== draft.front) front.value = draft.front;
      front.placeholder = translate(draft.source ? "desktop.cardQuestion" : "desktop.cardFront");
      front.setAttribute("aria-label", front.placeholder);
    }
    const back = document.querySelector<HTMLTextAreaElement>("#new-card-back");
    if (back && back.value !== draft.back) back.value = draft.back;
    const save = document.querySelector("#new-card-save");
    if (save) save.textContent = translate(draft.cardId === "" ? "desktop.addCard" : "desktop.saveCard");
    const discard = document.querySelector<HTMLElement>("#new-card-discard");
    if (discard) discard.hidden = !hasDraft();
  }

  /** Reads the counts again and redraws the badge (and the panel when open). */
  async function refreshCardStats(): Promise<void> {
    try {
      state.update({ stats: await invokeCommand("card_stats", {}) });
    } catch {
      return;
    }
    draw();
  }

  // keepBack: a card already turned over stays turned when it is still the
  // first one due (the layer opens on the session it last drew, and a Space
  // pressed before the fresh list arrives must not be undone by it).
  async function loadSession(firstId?: string, keepBack = false): Promise<void> {
    let due: ScheduledCard[];
    try {
      due = await invokeCommand("due_cards", { limit: SESSION_SIZE });
    } catch (error) {
      state.update({ message: errorText(error) });
      due = [];
    }
    if (firstId) {
      const at = due.findIndex((one) => one.card.id === firstId);
      if (at > 0) due.unshift(...due.splice(at, 1));
    }
    const current = now();
    const stillShown = keepBack && current.showingBack && due[0] !== undefined && current.due[0]?.card.id === due[0].card.id;
    state.update(stillShown ? { due } : { due, showingBack: false, shownAt: performance.now() });
    await refreshCardStats();
    draw();
  }

  async function loadList(): Promise<void> {
    try {
      state.update({ cardList: await invokeCommand("list_cards", {}) });
    } catch {
      return;
    }
    drawList();
  }

  function showBack(): void {
    const { due, showingBack } = now();
    if (!due[0] || showingBack) return;
    state.update({ showingBack: true });
    draw();
  }

  async function rate(rating: number): Promise<void> {
    const { due, showingBack, shownAt } = now();
    const current = due[0];
    if (!current || !showingBack || !state.begin()) return;
    try {
      await invokeCommand("review_card", {
        cardId: current.card.id,
        rating,
        answerMs: Math.max(0, Math.round(performance.now() - shownAt)),
      });
      state.update({ message: "" });
    } catch (error) {
      state.update({ message: errorText(error) });
    }
    try {
      await loadSession();
    } finally {
      state.end();
    }
  }

  async function undo(): Promise<void> {
    if (!state.begin()) return;
    try {
      const restored = await invokeCommand("undo_last_review", {});
      state.update({ message: "" });
      await loadSession(restored.id);
    } catch (error) {
      state.update({ message: errorText(error) });
      draw();
    } finally {
      state.end();
    }
  }

  function setOpen(next: boolean): void {
    state.update({ open: next });
    const layer = document.querySelector<HTMLElement>("#review-layer");
    if (layer) layer.hidden = !next;
    if (next) {
      state.update({ message: "" });
      void loadSession(undefined, true);
      void loadList();
      document.querySelector<HTMLElement>("#review-close")?.focus();
    }
  }

  // The form's card: added (with its selection's passage as the source) or,
  // when one was being edited, saved over it. A failure keeps the draft.
  async function saveDraft(): Promise<void> {
    const { draft } = now();
    try {
      if (draft.cardId !== "") {
        await invokeCommand("update_card", { cardId: draft.cardId, front: draft.front, back: draft.back });
      } else {
        const documentId = draft.source ? draft.source.documentId : activeDocumentId();
        const sourceChunkIds = draft.source ? await sourceChunksOf(draft.source) : [];
        await invokeCommand("create_card", {
          front: draft.front,
          back: draft.back,
          documentId: documentId === "" ? null : documentId,
          sourceChunkIds,
        });
      }
      // What was typed while the card was saved stays in the form.
      if (now().draft === draft) state.update({ draft: EMPTY_DRAFT });
      state.update({ message: translate("desktop.cardSaved") });
    } catch (error) {
      state.update({ message: `${translate("desktop.cardFailed")} ${errorText(error)}` });
    }
    drawForm();
    draw();
    events.emit("cards-changed", {});
  }

  // Cards from the open document in one click: pairs from the chosen AI
  // service (the local quiz's without one), each kept with its passage when
  // the pairs follow them; pairs that did not read are listed, not dropped.
  async function generateCards(): Promise<void> {
    const documentId = activeDocumentId();
    if (documentId === "") {
      state.update({ message: translate("desktop.noLocalChatContext") });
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
      state.update({ message: lines.join("\n") });
    } catch (error) {
      state.update({ message: `${translate("desktop.cardFailed")} ${errorText(error)}` });
    }
    events.emit("cards-changed", {});
    draw();
  }

  function focusFront(): void {
    const front = document.querySelector<HTMLTextAreaElement>("#new-card-front");
    front?.focus();
    front?.select();
  }

  // A listed card goes into the form to be edited there.
  function editCard(id: string): void {
    const card = now().cardList.find((c) => c.id === id);
    if (!card) return;
    state.update({ formOpen: true, draft: { front: card.front, back: card.back, cardId: card.id, source: null } });
    drawForm();
    focusFront();
  }

  async function deleteCard(id: string): Promise<void> {
    if (!window.confirm(translate("desktop.confirmDeleteCard"))) return;
    try {
      await invokeCommand("delete_card", { cardId: id });
    } catch (error) {
      state.update({ message: errorText(error) });
    }
    if (now().draft.cardId === id) state.update({ draft: EMPTY_DRAFT });
    drawForm();
    events.emit("cards-changed", {});
  }

  async function exportCards(): Promise<void> {
    try {
      const written = await invokeCommand("export_cards_tsv", {});
      state.update({ message: `${translate("desktop.cardsExported")}: ${written}` });
    } catch (error) {
      state.update({ message: errorText(error) });
    }
    draw();
  }

  /**
   * A card from a selection in the reader: the layer opens on the form with
   * the selection as the back and a question made from its opening words as
   * the front, selected for the learner to write over.
   */
  function makeCardFromSelection(selection: string): void {
    const text = selection.trim();
    if (text === "") return;
    state.update({
      formOpen: true,
      draft: { front: questionFromSelection(text), back: text, cardId: "", source: { documentId: activeDocumentId(), text } },
    });
    setOpen(true);
    drawForm();
    focusFront();
  }

  function topbarMarkup(): string {
    return `<button type="button" id="review-open" class="secondary-button review-open" title="${t("desktop.reviewTitle")}">${t("desktop.review")} ${badgeMarkup()}</button>`;
  }

  function onKey(event: KeyboardEvent): void {
    if (!now().open) return;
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
    on("#new-card-save", () => void runBusy("new-card-save", saveDraft));
    on("#new-card-discard", () => {
      state.update({ draft: EMPTY_DRAFT });
      drawForm();
    });
    on("#generate-cards", () => void runBusy("generate-cards", generateCards));
    on("#export-cards", () => void runBusy("export-cards", exportCards));
    const typed = (id: string, keep: (value: string) => void) =>
      root.querySelector(id)?.addEventListener("input", (event) => {
        keep((event.target as HTMLTextAreaElement).value);
        const discard = document.querySelector<HTMLElement>("#new-card-discard");
        if (discard) discard.hidden = !hasDraft();
      });
    typed("#new-card-front", (front) => state.updateDraft({ front }));
    typed("#new-card-back", (back) => state.updateDraft({ back }));
    root.querySelector("#review-add")?.addEventListener("toggle", (event) =>
      state.update({ formOpen: (event.target as HTMLDetailsElement).open }),
    );
    root.querySelector("#review-list-details")?.addEventListener("toggle", (event) =>
      state.update({ listOpen: (event.target as HTMLDetailsElement).open }),
    );
    root.querySelector("#review-session")?.addEventListener("click", (event) => {
      const target = event.target as Element | null;
      if (target?.closest("#review-show")) return showBack();
      const rating = target?.closest<HTMLElement>("[data-rating]");
      if (rating) return void rate(Number(rating.dataset.rating));
      if (target?.closest("#review-source")) {
        const card = now().due[0]?.card;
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
      if (edit) return editCard(edit.dataset.editCardId ?? "");
      const remove = target?.closest<HTMLElement>("[data-delete-card-id]");
      if (remove) void deleteCard(remove.dataset.deleteCardId ?? "");
    });
    showBusyButtons();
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
    if (now().open) {
      void loadSession();
      void loadList();
    }
  });

  return { markup: layerMarkup, topbarMarkup, bind, start, makeCardFromSelection };
}

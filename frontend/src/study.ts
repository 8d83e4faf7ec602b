// The AI study panel of the right sidebar: the chat panel and the study
// actions panel, their commands, and saving a result as a study artifact.
// What the panel shows lives in study_state, per document; the panel draws
// it and writes back every change, so any render shows it all again. An
// answer is written into its box as it streams; its button becomes Stop
// until the final record replaces the streamed text.
import { aiPreferences } from "./ai_settings";
import { renderAnswer } from "./answer";
import { StreamRenderer, StreamText } from "./answer_stream";
import * as events from "./events";
import { passageTarget, type PassageTarget } from "./passage";
import { errorText, escapeHtml, preferencesLabel } from "./format";
import { currentLocale, translate, translateWith, type MessageKey } from "./i18n";
import { invokeCommand, stopStudyStream, subscribe } from "./ipc";
import type { AiAnswer, ChunkCitation, LocalStudyArtifact } from "./generated/records";
import { captureSelection, readSelection } from "./selection";
import { activeDocumentId, readerView } from "./reader_state";
import { setSettingsOpen } from "./settings";
import { ACTION_LABEL_KEYS, ARTIFACT_KINDS, studyInputs, studyRequest, type StudyAction } from "./study_request";
import {
  clearPendingArtifact,
  forgetStudy,
  pendingArtifact,
  setPendingArtifact,
  setStudyOption,
  studyOf,
  studyOptions,
  updateStudy,
  type BoxContent,
  type StudyBox,
} from "./study_state";
import { isBusy, runBusy, showBusyButtons } from "./busy";

export type { StudyAction } from "./study_request";

export interface StudyDeps {
  /** Leads the reader to a cited passage, opening its document first when needed. */
  showPassage(target: PassageTarget): Promise<void>;
}

function serviceText(): string {
  const { provider, model } = aiPreferences();
  return preferencesLabel(provider, model);
}

// The citations of the answer each box shows, for the links in its list.
const shownCitations = new WeakMap<Element, ChunkCitation[]>();

/** The text of a message box content, in the language of the moment. */
export function messageText(content: Extract<BoxContent, { kind: "message" }>): string {
  let text = content.values ? translateWith(content.key, content.values) : translate(content.key);
  if (content.suffix !== undefined) text += `: ${content.suffix}`;
  if (content.list !== undefined) text += `\n\n${translate(content.list.key)}\n${content.list.items.join("\n")}`;
  if (content.error !== undefined) text += `\n${errorText(content.error)}`;
  return text;
}

/** What a box shows before anything was asked: an invitation once a document is open. */
export function firstContent(documentOpen: boolean): BoxContent {
  return { kind: "message", key: documentOpen ? "desktop.askAboutDocument" : "desktop.noLocalChatContext" };
}

/** The learner stopped the answer before the service finished it. */
export function wasStopped(answer: AiAnswer): boolean {
  return (answer.diagnostics ?? []).some((d) => d.code === "answer_stopped");
}

/** An Enter that sends: not one that ends an input method's composition (keyCode 229 in WebKit). */
export function isSendingEnter(event: Pick<KeyboardEvent, "key" | "isComposing" | "keyCode">): boolean {
  return event.key === "Enter" && !event.isComposing && event.keyCode !== 229;
}

/**
 * The shortest time between two paints of an answer being written: five
 * paints a second show the text phrase by phrase, and kept the page under
 * 15 % of a core for a 4,000-piece answer (bench/run-stream.sh; 18 % at ten
 * paints a second).
 */
const PAINT_INTERVAL_MS = 200;

/** Finished blocks per page of an answer being written (see appendFinished). */
const BLOCKS_PER_PAGE = 16;

/**
 * Adds newly finished blocks to the written part of an answer, in pages of
 * BLOCKS_PER_PAGE blocks. A page the box does not show is skipped when the
 * box is laid out and painted again (`.ai-stream-page`), so a paint costs
 * about the same at the answer's end as at its start.
 */
function appendFinished(done: Element, html: string): void {
  let page = done.lastElementChild;
  if (!page || page.childElementCount >= BLOCKS_PER_PAGE) {
    page = document.createElement("div");
    page.className = "ai-stream-page";
    done.append(page);
  }
  page.insertAdjacentHTML("beforeend", html);
}

/**
 * Once an answer being written fills its box, the box keeps the height it has
 * and is sealed off (`contain: strict`): text added below its fold then costs
 * a relayout and repaint of the box alone. Without the seal each paint made
 * the window redraw far beyond the box, about the whole view, as the box's
 * size was worked out again from its content (measured: 18 % of a core for
 * ten small appends a second below the fold, 2 % sealed).
 */
function holdFullBox(box: Element): void {
  if (!(box instanceof HTMLElement) || box.classList.contains("ai-stream-held")) return;
  if (box.scrollHeight <= box.clientHeight) return;
  box.style.height = `${box.offsetHeight}px`;
  box.classList.add("ai-stream-held");
}

/** A box drawn with other content sizes itself by that content again. */
function releaseBox(box: Element): void {
  if (!(box instanceof HTMLElement) || !box.classList.contains("ai-stream-held")) return;
  box.classList.remove("ai-stream-held");
  box.style.removeProperty("height");
}

const BOX_IDS: Record<StudyBox, string> = { chat: "#local-chat-result", action: "#local-action-result" };
const PANEL_IDS: Record<StudyBox, string> = { chat: "#study-chat-panel", action: "#study-actions-panel" };

// The button that asks for each study action (and stops it while it is written).
const ACTION_BUTTONS: Readonly<Record<StudyAction, string>> = {
  summary: "summarize-document",
  explain: "explain-selection",
  translate: "translate-selection",
  quiz: "generate-quiz",
};

// Every button that starts an answer, with its label when no answer of its own is written.
const ANSWER_BUTTON_LABELS: Readonly<Record<string, MessageKey>> = {
  "local-chat": "desktop.localChat",
  "summarize-document": "desktop.summarizeDocument",
  "explain-selection": "desktop.explainSelection",
  "translate-selection": "desktop.translateSelection",
  "generate-quiz": "desktop.generateQuiz",
};

// The one answer being written, if any: its id, the button that stops it,
// and the drawing of the text so far into whichever box shows it.
interface ActiveStream {
  id: string;
  buttonId: string;
  /** Draws the answer so far into `box` and keeps it current there. */
  attach(box: Element): void;
  stop(): void;
}

export function createStudyPanel(deps: StudyDeps) {
  const t = (key: MessageKey) => escapeHtml(translate(key));
  let active: ActiveStream | null = null;
  let streamCount = 0;

  /** The AI service pill follows the saved preferences once they are known. */
  function showService(): void {
    const pill = document.querySelector("#ai-settings-open");
    if (!pill) return;
    pill.textContent = serviceText();
  }

  function actionButton(id: string, key: MessageKey, kind = "secondary-button"): string {
    const busy = isBusy(id) ? ` disabled aria-busy="true"` : "";
    return `<button type="button" id="${id}" class="${kind}"${busy}>${t(key)}</button>`;
  }

  function markup(): string {
    const study = studyOf(activeDocumentId());
    const options = studyOptions();
    const target = options.targetLanguage ?? translate("desktop.defaultTargetLanguage");
    const mode = (value: string, key: MessageKey) =>
      `<option value="${value}"${options.explainMode === value ? " selected" : ""}>${t(key)}</option>`;
    return `<section class="panel panel-wrap" id="study-chat-panel">
        <div class="panel-heading">
          <strong>${t("desktop.localChat")}</strong>
          <button type="button" id="ai-settings-open" class="ghost-button ai-service-pill" title="${t("desktop.aiPreferences")}">${escapeHtml(serviceText())}</button>
        </div>
        <div class="chat-row">
          <input type="text" id="local-chat-question" placeholder="${t("desktop.localChatQuestion")}" aria-label="${t("desktop.localChatQuestion")}" value="${escapeHtml(study.question)}" />
          ${actionButton("local-chat", "desktop.localChat", "primary-button")}
        </div>
        <p class="ai-stream-notice" role="status" hidden></p>
        <div id="local-chat-result" class="ai-result" aria-live="polite"></div>
      </section>
      <section class="panel ai-actions-panel" id="study-actions-panel">
        <div class="panel-heading">
          <strong>${t("desktop.captureSelection")}</strong>
          <span class="panel-tag">AI</span>
        </div>
        <textarea id="selection-text" placeholder="${t("desktop.selectionText")}" aria-label="${t("desktop.selectionText")}">${escapeHtml(study.selection)}</textarea>
        <div class="language-row">
          <label class="language-mode"><span>${t("desktop.explainLanguageMode")}</span>
            <select id="explain-language-mode">
              ${mode("document", "desktop.explainLanguage.document")}
              ${mode("user", "desktop.explainLanguage.user")}
            </select>
          </label>
          <label class="language-mode"><span>${t("desktop.targetLanguage")}</span>
            <input type="text" id="target-language" placeholder="${t("desktop.targetLanguage")}" value="${escapeHtml(target)}" />
          </label>
        </div>
        <details class="action-options">
          <summary>${t("desktop.actionOptions")}</summary>
          <label class="quiz-count"><span>${t("desktop.generateQuiz")}</span>
            <input type="number" id="quiz-count" min="1" max="20" value="${escapeHtml(options.quizCount)}" />
          </label>
        </details>
        <div class="action-buttons">
          ${actionButton("capture-selection", "desktop.captureSelection")}
          ${actionButton("summarize-document", "desktop.summarizeDocument")}
          ${actionButton("explain-selection", "desktop.explainSelection")}
          ${actionButton("translate-selection", "desktop.translateSelection")}
          ${actionButton("generate-quiz", "desktop.generateQuiz")}
          ${actionButton("save-artifact", "desktop.saveArtifact", "ghost-button")}
          ${actionButton("make-cards", "desktop.makeCards", "ghost-button")}
        </div>
        <p id="save-artifact-result" class="action-note" role="status" hidden></p>
        <p class="ai-stream-notice" role="status" hidden></p>
        <div id="local-action-result" class="ai-result" aria-live="polite"></div>
      </section>`;
  }

  // What each box was last drawn from: a box drawn from the same content is
  // left alone (a streaming answer is not rebuilt, a selection in it stays).
  const drawnFrom = new WeakMap<Element, BoxContent>();

  function drawBox(box: Element, content: BoxContent): void {
    if (drawnFrom.get(box) === content) return;
    drawnFrom.set(box, content);
    releaseBox(box);
    box.classList.toggle("ai-result-stopped", content.kind === "answer" && wasStopped(content.answer));
    if (content.kind === "answer") {
      box.innerHTML = renderAnswer(content.answer);
      shownCitations.set(box, content.answer.citations ?? []);
      return;
    }
    shownCitations.delete(box);
    if (content.kind === "message") box.textContent = messageText(content);
    else if (active?.id === content.streamId) active.attach(box);
    else box.textContent = translate("desktop.answerWriting");
  }

  /** The answer buttons say Stop for the answer being written and their own label otherwise. */
  function showAnswerButtons(): void {
    for (const [id, key] of Object.entries(ANSWER_BUTTON_LABELS)) {
      const button = document.getElementById(id);
      if (!button) continue;
      const stops = active?.buttonId === id;
      button.textContent = translate(stops ? "desktop.stopAnswer" : key);
      button.classList.toggle("stop-button", stops);
    }
  }

  // The document whose answer each box last showed. A document with no
  // answer of its own leaves the box showing that one (its citations then
  // lead back to it, and its result can still be saved under it); a
  // document with its own answer shows that, as the learner left it.
  const shownFrom: Record<StudyBox, string> = { chat: "", action: "" };

  /** Draws what the open document's study holds into the panel's controls and boxes. */
  function showStudy(): void {
    const documentId = activeDocumentId();
    const study = studyOf(documentId);
    for (const which of ["chat", "action"] as const) {
      const box = document.querySelector(BOX_IDS[which]);
      if (study[which] !== null) shownFrom[which] = documentId;
      const content = studyOf(shownFrom[which])[which] ?? firstContent(documentId !== "");
      if (box) drawBox(box, content);
    }
    const note = document.querySelector<HTMLElement>("#save-artifact-result");
    if (note) {
      note.hidden = study.saveNote === null;
      note.textContent = study.saveNote?.kind === "message" ? messageText(study.saveNote) : "";
    }
    const fields: [string, string][] = [
      ["#local-chat-question", study.question],
      ["#selection-text", study.selection],
    ];
    for (const [id, value] of fields) {
      const field = document.querySelector<HTMLInputElement | HTMLTextAreaElement>(id);
      if (field && field.value !== value) field.value = value;
    }
  }

  /** Sets a box of `documentId`'s study and shows it wherever that document's box is in view. */
  function setBox(documentId: string, which: StudyBox, content: BoxContent): void {
    updateStudy(documentId, { [which]: content });
    if (documentId === activeDocumentId() || documentId === shownFrom[which]) showStudy();
  }

  // A second answer while one is written is refused, with a word in the
  // panel that asked, never queued behind the first.
  function refuseWhileStreaming(which: StudyBox): void {
    const notice = document.querySelector<HTMLElement>(`${PANEL_IDS[which]} .ai-stream-notice`);
    if (!notice) return;
    notice.textContent = translate("desktop.answerBusy");
    notice.hidden = false;
    window.setTimeout(() => {
      notice.hidden = true;
    }, 4000);
  }

  /**
   * Runs a study command with a stream id: the document's box holds the
   * answer being written, shown as it arrives, and the button becomes Stop
   * until the reply comes; then the caller stores the final record in its place.
   */
  async function streamed(
    documentId: string,
    which: StudyBox,
    buttonId: string,
    call: (streamId: string) => Promise<AiAnswer>,
  ): Promise<AiAnswer> {
    const streamId = `study-${Date.now().toString(36)}-${++streamCount}`;
    const text = new StreamText();
    let renderer = new StreamRenderer();
    let view: { box: Element; done: Element; tail: Element } | null = null;
    let frame = 0;
    let wait = 0;
    let lastPaint = -Infinity;
    // One paint per frame at most, and none sooner than PAINT_INTERVAL_MS after
    // the last: a service that sends a piece every 20 ms would otherwise have
    // the window draw and composite 50 frames a second for text a reader
    // takes in word by word. The first piece is drawn at once. A view that a
    // render replaced is dropped until the new box attaches.
    const paint = () => {
      frame = 0;
      lastPaint = performance.now();
      if (!view) return;
      if (!view.tail.isConnected) {
        view = null;
        return;
      }
      const update = renderer.update(text.text);
      for (const html of update.finished) appendFinished(view.done, html);
      view.tail.innerHTML = update.tail;
      holdFullBox(view.box);
    };
    const unsubscribe = subscribe("study.stream", (piece) => {
      if (piece.streamId !== streamId) return;
      if (!text.add(piece.seq, piece.delta) || frame !== 0 || wait !== 0) return;
      const due = lastPaint + PAINT_INTERVAL_MS - performance.now();
      if (due <= 0) {
        frame = requestAnimationFrame(paint);
      } else {
        wait = window.setTimeout(() => {
          wait = 0;
          frame = requestAnimationFrame(paint);
        }, due);
      }
    });
    let stopping = false;
    active = {
      id: streamId,
      buttonId,
      attach: (box) => {
        box.innerHTML = `<div class="ai-stream" aria-busy="true"><div class="markdown-content"><div class="ai-stream-done"></div><div class="ai-stream-tail"></div></div><p class="ai-stream-status"><span class="ai-stream-spinner" aria-hidden="true"></span>${t("desktop.answerWriting")}</p></div>`;
        const done = box.querySelector(".ai-stream-done");
        const tail = box.querySelector(".ai-stream-tail");
        view = done && tail ? { box, done, tail } : null;
        // A new box is drawn from the whole text so far.
        renderer = new StreamRenderer();
        paint();
      },
      stop: () => {
        if (stopping) return;
        stopping = true;
        stopStudyStream(streamId).catch((error: unknown) => console.warn("The stop was not delivered:", error));
      },
    };
    showAnswerButtons();
    setBox(documentId, which, { kind: "streaming", streamId });
    try {
      return await call(streamId);
    } finally {
      unsubscribe();
      if (frame !== 0) cancelAnimationFrame(frame);
      if (wait !== 0) window.clearTimeout(wait);
      active = null;
      showAnswerButtons();
    }
  }

  async function chat(): Promise<void> {
    if (active) {
      refuseWhileStreaming("chat");
      return;
    }
    const documentId = activeDocumentId();
    if (!documentId) {
      setBox(documentId, "chat", { kind: "message", key: "desktop.noLocalChatContext" });
      return;
    }
    const question = studyOf(documentId).question;
    const { provider, model } = aiPreferences();
    try {
      const answer = await streamed(documentId, "chat", "local-chat", (streamId) =>
        invokeCommand("local_document_chat", { question, documentId, limit: 6, provider, model, streamId }),
      );
      setBox(documentId, "chat", { kind: "answer", answer });
    } catch (error) {
      setBox(documentId, "chat", { kind: "message", key: "desktop.localChatFailed", error });
    }
  }

  async function runStudyAction(action: StudyAction): Promise<void> {
    if (active) {
      refuseWhileStreaming("action");
      return;
    }
    const documentId = activeDocumentId();
    if (!documentId) {
      setBox(documentId, "action", { kind: "message", key: "desktop.noLocalChatContext" });
      return;
    }
    const options = studyOptions();
    const inputs = studyInputs({
      selectionBox: studyOf(documentId).selection,
      targetField: options.targetLanguage ?? translate("desktop.defaultTargetLanguage"),
      mode: options.explainMode,
      quizCount: options.quizCount,
      locale: currentLocale(),
      readSelection,
    });
    const request = studyRequest(action, documentId, aiPreferences(), inputs);
    const title = `${translate(ACTION_LABEL_KEYS[action])} · ${readerView().title}`;
    try {
      const answer = await streamed(
        documentId,
        "action",
        ACTION_BUTTONS[action],
        (streamId) => invokeCommand(request.command, { ...request.args, streamId } as never) as Promise<AiAnswer>,
      );
      // A partial answer can be saved; an answer stopped before any text cannot.
      if (answer.answer.trim() === "") {
        clearPendingArtifact();
      } else {
        setPendingArtifact({
          documentId,
          kind: ARTIFACT_KINDS[action],
          title,
          body: answer.answer,
          sourceChunkIds: (answer.citations ?? []).map((c) => c.chunk_id),
        });
      }
      updateStudy(documentId, { saveNote: null });
      setBox(documentId, "action", { kind: "answer", answer });
    } catch (error) {
      setBox(documentId, "action", { kind: "message", key: "desktop.localActionFailed", error });
    }
  }

  /** Saves the waiting result under the document it was made from. */
  async function saveArtifact(): Promise<void> {
    const shownId = activeDocumentId();
    const pending = pendingArtifact();
    if (!pending) {
      setBox(shownId, "action", { kind: "message", key: "desktop.noArtifactToSave" });
      return;
    }
    await runBusy("save-artifact", async () => {
      let saved: LocalStudyArtifact;
      try {
        saved = await invokeCommand("save_local_study_artifact", {
          documentId: pending.documentId,
          kind: pending.kind,
          title: pending.title,
          body: pending.body,
          sourceChunkIds: pending.sourceChunkIds,
        });
      } catch (error) {
        // The answer stays in its box, still offered for saving; the
        // failure shows beside the button that was pressed.
        updateStudy(shownId, { saveNote: { kind: "message", key: "desktop.saveArtifactFailed", error } });
        if (activeDocumentId() === shownId) showStudy();
        return;
      }
      updateStudy(shownId, { saveNote: null });
      setBox(shownId, "action", { kind: "message", key: "desktop.artifactSaved", suffix: saved.title });
      events.emit("artifact-saved", { artifact: saved });
    });
  }

  // The quiz waiting to be saved becomes cards in one click: each question
  // and its answer a card, under the quiz's document with the passages it
  // was written from; blocks that made no card are listed under the count.
  async function makeCards(): Promise<void> {
    const shownId = activeDocumentId();
    const pending = pendingArtifact();
    if (!pending || pending.kind !== "quiz") {
      setBox(shownId, "action", { kind: "message", key: "desktop.noArtifactToSave" });
      return;
    }
    await runBusy("make-cards", async () => {
      try {
        const made = await invokeCommand("create_cards_from_text", {
          text: pending.body,
          documentId: pending.documentId,
          sourceChunkIds: pending.sourceChunkIds,
        });
        const content: BoxContent = { kind: "message", key: "desktop.cardsMade", values: { count: made.cards.length } };
        if (made.unparsed.length > 0) content.list = { key: "desktop.notMadeIntoCards", items: made.unparsed };
        setBox(shownId, "action", content);
      } catch (error) {
        setBox(shownId, "action", { kind: "message", key: "desktop.cardFailed", error });
      }
    });
    events.emit("cards-changed", {});
  }

  /** Shows the outcome of a selection action taken elsewhere (a card made from the popover). */
  async function showResult(outcome: Promise<BoxContent | null>): Promise<void> {
    const documentId = activeDocumentId();
    const content = await outcome;
    if (content) setBox(documentId, "action", content);
  }

  function followCitation(event: Event): void {
    const link = (event.target as Element | null)?.closest<HTMLElement>("[data-citation-index]");
    const box = link?.closest(".ai-result");
    if (!link || !box) return;
    const citation = shownCitations.get(box)?.[Number(link.dataset.citationIndex)];
    if (citation) void deps.showPassage(passageTarget(citation));
  }

  function bind(root: HTMLElement): void {
    const on = (id: string, run: () => void) => root.querySelector(id)?.addEventListener("click", run);
    const typed = (id: string, keep: (value: string) => void) =>
      root.querySelector(id)?.addEventListener("input", (event) => keep((event.target as HTMLInputElement).value));
    // The button of the answer being written stops it; any other answer is
    // refused until it ends.
    const onAnswer = (id: string, run: () => void) =>
      on(`#${id}`, () => {
        if (active?.buttonId === id) active.stop();
        else run();
      });
    on("#ai-settings-open", () => setSettingsOpen(true, "#chat-provider"));
    onAnswer("local-chat", () => void chat());
    typed("#local-chat-question", (question) => updateStudy(activeDocumentId(), { question }));
    typed("#selection-text", (selection) => updateStudy(activeDocumentId(), { selection }));
    typed("#target-language", (value) => setStudyOption("targetLanguage", value));
    typed("#quiz-count", (value) => setStudyOption("quizCount", value));
    root
      .querySelector("#explain-language-mode")
      ?.addEventListener("change", (event) => setStudyOption("explainMode", (event.target as HTMLSelectElement).value));
    root.querySelector("#local-chat-question")?.addEventListener("keydown", (event) => {
      // Enter while an input method composes ends the composition, not the question.
      if (isSendingEnter(event as KeyboardEvent)) void chat();
    });
    // Escape stops the answer while focus is in the study panels.
    for (const panel of root.querySelectorAll("#study-chat-panel, #study-actions-panel")) {
      panel.addEventListener("keydown", (event) => {
        if ((event as KeyboardEvent).key === "Escape" && active) {
          event.preventDefault();
          active.stop();
        }
      });
    }
    on("#capture-selection", () => void captureSelection());
    for (const [action, id] of Object.entries(ACTION_BUTTONS) as [StudyAction, string][]) {
      onAnswer(id, () => void runStudyAction(action));
    }
    on("#save-artifact", () => void saveArtifact());
    on("#make-cards", () => void makeCards());
    for (const id of Object.values(BOX_IDS)) {
      root.querySelector(id)?.addEventListener("click", followCitation);
    }
    showStudy();
    showBusyButtons();
    showAnswerButtons();
  }

  events.on("ai-preferences-changed", showService);
  events.on("document-opened", showStudy);
  events.on("document-closed", showStudy);
  events.on("document-removed", ({ documentId }) => forgetStudy(documentId));
  events.on("selection-captured", ({ text }) => {
    updateStudy(activeDocumentId(), { selection: text });
    showStudy();
  });

  return {
    markup,
    bind,
    runStudyAction,
    saveArtifact,
    showService,
    showStudy,
    showResult,
    /** The answer being written now, if any. */
    activeStreamId: () => active?.id ?? null,
  };
}

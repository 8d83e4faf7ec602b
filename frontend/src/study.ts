// The AI study panel of the right sidebar: the chat panel and the study
// actions panel, their commands, and saving a result as a study artifact.
import { aiPreferences } from "./ai_settings";
import { renderAnswer } from "./answer";
import * as events from "./events";
import { passageTarget, type PassageTarget } from "./passage";
import { errorText, escapeHtml, preferencesLabel } from "./format";
import { currentLocale, translate, translateWith, type MessageKey } from "./i18n";
import { invokeCommand, stopStudyStream, subscribe } from "./ipc";
import { StreamRenderer, StreamText } from "./answer_stream";
import type { AiAnswer, ChunkCitation, LocalStudyArtifact } from "./generated/records";
import { captureSelection, readSelection } from "./selection";
import { activeDocumentId, readerView } from "./reader_state";
import { setSettingsOpen } from "./settings";
import { ACTION_LABEL_KEYS, ARTIFACT_KINDS, studyInputs, studyRequest, type StudyAction } from "./study_request";
import { clearPendingArtifact, pendingArtifact, setPendingArtifact } from "./study_state";

export type { StudyAction } from "./study_request";

// The button that asks for each study action (and stops it while it is written).
const ACTION_BUTTONS: Readonly<Record<StudyAction, string>> = {
  summary: "#summarize-document",
  explain: "#explain-selection",
  translate: "#translate-selection",
  quiz: "#generate-quiz",
};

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

function showText(box: Element, text: string): void {
  shownCitations.delete(box);
  box.textContent = text;
}

function showAnswer(box: Element, answer: AiAnswer): void {
  box.innerHTML = renderAnswer(answer);
  shownCitations.set(box, answer.citations ?? []);
  box.classList.toggle("ai-result-stopped", wasStopped(answer));
}

/** The learner stopped the answer before the service finished it. */
export function wasStopped(answer: AiAnswer): boolean {
  return (answer.diagnostics ?? []).some((d) => d.code === "answer_stopped");
}

// The one answer being written, if any: its id and the button that stops it.
interface ActiveStream {
  id: string;
  button: Element | null;
  stop(): void;
}
let active: ActiveStream | null = null;
let streamCount = 0;

/** The answer being written now, if any (for the window's tests too). */
export function activeStreamId(): string | null {
  return active?.id ?? null;
}

export function createStudyPanel(deps: StudyDeps) {
  const t = (key: MessageKey) => escapeHtml(translate(key));

  /** The AI service pill follows the saved preferences once they are known. */
  function showService(): void {
    const pill = document.querySelector("#ai-settings-open");
    if (!pill) return;
    pill.textContent = serviceText();
  }

  function actionButton(id: string, key: MessageKey, kind = "secondary-button"): string {
    return `<button type="button" id="${id}" class="${kind}">${t(key)}</button>`;
  }

  function markup(): string {
    const empty = t("desktop.noLocalChatContext");
    return `<section class="panel panel-wrap" id="study-chat-panel">
        <div class="panel-heading">
          <strong>${t("desktop.localChat")}</strong>
          <button type="button" id="ai-settings-open" class="ghost-button ai-service-pill" title="${t("desktop.aiPreferences")}">${escapeHtml(serviceText())}</button>
        </div>
        <div class="chat-row">
          <input type="text" id="local-chat-question" placeholder="${t("desktop.localChatQuestion")}" aria-label="${t("desktop.localChatQuestion")}" />
          ${actionButton("local-chat", "desktop.localChat", "primary-button")}
        </div>
        <p class="ai-stream-notice" role="status" hidden></p>
        <div id="local-chat-result" class="ai-result">${empty}</div>
      </section>
      <section class="panel ai-actions-panel" id="study-actions-panel">
        <div class="panel-heading">
          <strong>${t("desktop.captureSelection")}</strong>
          <span class="panel-tag">AI</span>
        </div>
        <textarea id="selection-text" placeholder="${t("desktop.selectionText")}" aria-label="${t("desktop.selectionText")}"></textarea>
        <div class="language-row">
          <label class="language-mode"><span>${t("desktop.explainLanguageMode")}</span>
            <select id="explain-language-mode">
              <option value="document" selected>${t("desktop.explainLanguage.document")}</option>
              <option value="user">${t("desktop.explainLanguage.user")}</option>
            </select>
          </label>
          <label class="language-mode"><span>${t("desktop.targetLanguage")}</span>
            <input type="text" id="target-language" placeholder="${t("desktop.targetLanguage")}" value="${t("desktop.defaultTargetLanguage")}" />
          </label>
        </div>
        <details class="action-options">
          <summary>${t("desktop.actionOptions")}</summary>
          <label class="quiz-count"><span>${t("desktop.generateQuiz")}</span>
            <input type="number" id="quiz-count" min="1" max="20" value="5" />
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
        <p class="ai-stream-notice" role="status" hidden></p>
        <div id="local-action-result" class="ai-result">${empty}</div>
      </section>`;
  }

  // A second answer while one is written is refused, with a word in the
  // panel that asked, never queued behind the first.
  function refuseWhileStreaming(from: Element | null): void {
    const notice = from?.closest(".panel")?.querySelector<HTMLElement>(".ai-stream-notice");
    if (!notice) return;
    notice.textContent = translate("desktop.answerBusy");
    notice.hidden = false;
    window.setTimeout(() => {
      notice.hidden = true;
    }, 4000);
  }

  /**
   * Runs a study command with a stream id: the box shows the answer as it is
   * written and the button becomes Stop until the reply comes; then the
   * caller shows the final record in its place.
   */
  async function streamed(
    box: Element,
    button: Element | null,
    call: (streamId: string) => Promise<AiAnswer>,
  ): Promise<AiAnswer> {
    const streamId = `study-${Date.now().toString(36)}-${++streamCount}`;
    shownCitations.delete(box);
    box.classList.remove("ai-result-stopped");
    box.innerHTML = `<div class="ai-stream" aria-busy="true"><div class="markdown-content"><div class="ai-stream-done"></div><div class="ai-stream-tail"></div></div><p class="ai-stream-status"><span class="ai-stream-spinner" aria-hidden="true"></span>${t("desktop.answerWriting")}</p></div>`;
    const done = box.querySelector(".ai-stream-done");
    const tail = box.querySelector(".ai-stream-tail");
    const text = new StreamText();
    const renderer = new StreamRenderer();
    let frame = 0;
    // At most one paint per frame, however many pieces came in it.
    const paint = () => {
      frame = 0;
      const update = renderer.update(text.text);
      for (const html of update.finished) done?.insertAdjacentHTML("beforeend", html);
      if (tail) tail.innerHTML = update.tail;
    };
    const unsubscribe = subscribe("study.stream", (piece) => {
      if (piece.streamId !== streamId) return;
      if (text.add(piece.seq, piece.delta) && frame === 0) frame = requestAnimationFrame(paint);
    });
    const label = button?.textContent ?? "";
    if (button) {
      button.textContent = translate("desktop.stopAnswer");
      button.classList.add("stop-button");
    }
    let stopping = false;
    active = {
      id: streamId,
      button,
      stop: () => {
        if (stopping) return;
        stopping = true;
        stopStudyStream(streamId).catch((error: unknown) => console.warn("The stop was not delivered:", error));
      },
    };
    try {
      return await call(streamId);
    } finally {
      unsubscribe();
      if (frame !== 0) cancelAnimationFrame(frame);
      active = null;
      if (button) {
        button.textContent = label;
        button.classList.remove("stop-button");
      }
    }
  }

  async function chat(): Promise<void> {
    // The box of the render the question was asked in; a newer render's box
    // keeps its own empty state.
    const box = document.querySelector("#local-chat-result");
    if (!box) return;
    if (active) {
      refuseWhileStreaming(box);
      return;
    }
    const question = document.querySelector<HTMLInputElement>("#local-chat-question")?.value ?? "";
    const documentId = activeDocumentId();
    if (!documentId) {
      showText(box, translate("desktop.noLocalChatContext"));
      return;
    }
    const { provider, model } = aiPreferences();
    try {
      const answer = await streamed(box, document.querySelector("#local-chat"), (streamId) =>
        invokeCommand("local_document_chat", { question, documentId, limit: 6, provider, model, streamId }),
      );
      showAnswer(box, answer);
    } catch (error) {
      showText(box, `${translate("desktop.localChatFailed")}\n${errorText(error)}`);
    }
  }

  async function runStudyAction(action: StudyAction): Promise<void> {
    const box = document.querySelector("#local-action-result");
    if (!box) return;
    if (active) {
      refuseWhileStreaming(box);
      return;
    }
    const documentId = activeDocumentId();
    if (!documentId) {
      showText(box, translate("desktop.noLocalChatContext"));
      return;
    }
    const inputs = studyInputs({
      selectionBox: document.querySelector<HTMLTextAreaElement>("#selection-text")?.value ?? "",
      targetField: document.querySelector<HTMLInputElement>("#target-language")?.value ?? "",
      mode: document.querySelector<HTMLSelectElement>("#explain-language-mode")?.value ?? null,
      quizCount: document.querySelector<HTMLInputElement>("#quiz-count")?.value ?? "",
      locale: currentLocale(),
      readSelection,
    });
    const request = studyRequest(action, documentId, aiPreferences(), inputs);
    try {
      const answer = await streamed(
        box,
        document.querySelector(ACTION_BUTTONS[action]),
        (streamId) => invokeCommand(request.command, { ...request.args, streamId } as never) as Promise<AiAnswer>,
      );
      // A partial answer can be saved; an answer stopped before any text cannot.
      if (answer.answer.trim() === "") {
        clearPendingArtifact();
      } else {
        setPendingArtifact({
          kind: ARTIFACT_KINDS[action],
          title: `${translate(ACTION_LABEL_KEYS[action])} · ${readerView().title}`,
          body: answer.answer,
          sourceChunkIds: (answer.citations ?? []).map((c) => c.chunk_id),
        });
      }
      showAnswer(box, answer);
    } catch (error) {
      showText(box, `${translate("desktop.localActionFailed")}\n${errorText(error)}`);
    }
  }

  async function saveArtifact(): Promise<void> {
    const box = document.querySelector("#local-action-result");
    if (!box) return;
    const pending = pendingArtifact();
    const documentId = activeDocumentId();
    if (!documentId || !pending) {
      showText(box, translate("desktop.noArtifactToSave"));
      return;
    }
    let saved: LocalStudyArtifact;
    try {
      saved = await invokeCommand("save_local_study_artifact", {
        documentId,
        kind: pending.kind,
        title: pending.title,
        body: pending.body,
        sourceChunkIds: pending.sourceChunkIds,
      });
      showText(box, `${translate("desktop.artifactSaved")}: ${saved.title}`);
    } catch {
      // A failed save leaves the box and the list as they were.
      return;
    }
    events.emit("artifact-saved", { artifact: saved });
  }

  // The quiz last shown becomes cards in one click: each question and its
  // answer a card, with the passage it was written from; blocks that made no
  // card are listed under the count.
  async function makeCards(): Promise<void> {
    const box = document.querySelector("#local-action-result");
    if (!box) return;
    const pending = pendingArtifact();
    if (!pending || pending.kind !== "quiz") {
      showText(box, translate("desktop.noArtifactToSave"));
      return;
    }
    const documentId = activeDocumentId();
    try {
      const made = await invokeCommand("create_cards_from_text", {
        text: pending.body,
        documentId: documentId === "" ? null : documentId,
        sourceChunkIds: pending.sourceChunkIds,
      });
      const lines = [translateWith("desktop.cardsMade", { count: made.cards.length })];
      if (made.unparsed.length > 0) lines.push("", translate("desktop.notMadeIntoCards"), ...made.unparsed);
      showText(box, lines.join("\n"));
    } catch (error) {
      showText(box, `${translate("desktop.cardFailed")}\n${errorText(error)}`);
    }
    events.emit("cards-changed", {});
  }

  /** Shows the outcome of a selection action taken elsewhere (a card made from the popover). */
  async function showResult(outcome: Promise<string>): Promise<void> {
    const text = await outcome;
    const box = document.querySelector("#local-action-result");
    if (box && text !== "") showText(box, text);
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
    // The button of the answer being written stops it; any other answer is
    // refused until it ends.
    const onAnswer = (id: string, run: () => void) =>
      root.querySelector(id)?.addEventListener("click", (event) => {
        if (active && active.button === event.currentTarget) active.stop();
        else run();
      });
    on("#ai-settings-open", () => {
      setSettingsOpen(true);
      document.querySelector<HTMLElement>("#chat-provider")?.focus();
    });
    onAnswer("#local-chat", () => void chat());
    root.querySelector("#local-chat-question")?.addEventListener("keydown", (event) => {
      if ((event as KeyboardEvent).key === "Enter") void chat();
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
    for (const id of ["#local-chat-result", "#local-action-result"]) {
      root.querySelector(id)?.addEventListener("click", followCitation);
    }
  }

  events.on("ai-preferences-changed", showService);

  return { markup, bind, runStudyAction, saveArtifact, showService, showResult };
}

// The AI study panel of the right sidebar: the chat panel and the study
// actions panel, their commands, and saving a result as a study artifact.
// What the panel shows lives in study_state, per document; the panel draws
// it and writes back every change, so any render shows it all again.
import { aiPreferences } from "./ai_settings";
import { renderAnswer } from "./answer";
import * as events from "./events";
import { passageTarget, type PassageTarget } from "./passage";
import { errorText, escapeHtml, preferencesLabel } from "./format";
import { currentLocale, translate, type MessageKey } from "./i18n";
import { invokeCommand } from "./ipc";
import type { AiAnswer, ChunkCitation, LocalStudyArtifact } from "./generated/records";
import { captureSelection, readSelection } from "./selection";
import { activeDocumentId, readerView } from "./reader_state";
import { setSettingsOpen } from "./settings";
import { ACTION_LABEL_KEYS, ARTIFACT_KINDS, studyInputs, studyRequest, type StudyAction } from "./study_request";
import {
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
  let text = translate(content.key);
  if (content.suffix !== undefined) text += `: ${content.suffix}`;
  if (content.error !== undefined) text += `\n${errorText(content.error)}`;
  return text;
}

/** What a box shows before anything was asked: an invitation once a document is open. */
export function firstContent(documentOpen: boolean): BoxContent {
  return { kind: "message", key: documentOpen ? "desktop.askAboutDocument" : "desktop.noLocalChatContext" };
}

function drawBox(box: Element, content: BoxContent): void {
  if (content.kind === "answer") {
    box.innerHTML = renderAnswer(content.answer);
    shownCitations.set(box, content.answer.citations ?? []);
  } else {
    shownCitations.delete(box);
    box.textContent = messageText(content);
  }
}

const BOX_IDS: Record<StudyBox, string> = { chat: "#local-chat-result", action: "#local-action-result" };

export function createStudyPanel(deps: StudyDeps) {
  const t = (key: MessageKey) => escapeHtml(translate(key));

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
        </div>
        <p id="save-artifact-result" class="action-note" role="status" hidden></p>
        <div id="local-action-result" class="ai-result" aria-live="polite"></div>
      </section>`;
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

  /** Sets a box of `documentId`'s study and shows it if that document is still the open one. */
  function setBox(documentId: string, which: StudyBox, content: BoxContent): void {
    updateStudy(documentId, { [which]: content });
    if (documentId === activeDocumentId()) showStudy();
  }

  async function chat(): Promise<void> {
    const documentId = activeDocumentId();
    if (!documentId) {
      setBox(documentId, "chat", { kind: "message", key: "desktop.noLocalChatContext" });
      return;
    }
    const question = studyOf(documentId).question;
    const { provider, model } = aiPreferences();
    await runBusy("local-chat", async () => {
      try {
        const answer = await invokeCommand("local_document_chat", { question, documentId, limit: 6, provider, model });
        setBox(documentId, "chat", { kind: "answer", answer });
      } catch (error) {
        setBox(documentId, "chat", { kind: "message", key: "desktop.localChatFailed", error });
      }
    });
  }

  const ACTION_BUTTONS: Record<StudyAction, string> = {
    summary: "summarize-document",
    explain: "explain-selection",
    translate: "translate-selection",
    quiz: "generate-quiz",
  };

  async function runStudyAction(action: StudyAction): Promise<void> {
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
    await runBusy(ACTION_BUTTONS[action], async () => {
      try {
        const answer = (await invokeCommand(request.command, request.args as never)) as AiAnswer;
        setPendingArtifact({
          documentId,
          kind: ARTIFACT_KINDS[action],
          title,
          body: answer.answer,
          sourceChunkIds: (answer.citations ?? []).map((c) => c.chunk_id),
        });
        updateStudy(documentId, { saveNote: null });
        setBox(documentId, "action", { kind: "answer", answer });
      } catch (error) {
        setBox(documentId, "action", { kind: "message", key: "desktop.localActionFailed", error });
      }
    });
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
    on("#ai-settings-open", () => setSettingsOpen(true, "#chat-provider"));
    on("#local-chat", () => void chat());
    typed("#local-chat-question", (question) => updateStudy(activeDocumentId(), { question }));
    typed("#selection-text", (selection) => updateStudy(activeDocumentId(), { selection }));
    typed("#target-language", (value) => setStudyOption("targetLanguage", value));
    typed("#quiz-count", (value) => setStudyOption("quizCount", value));
    root
      .querySelector("#explain-language-mode")
      ?.addEventListener("change", (event) => setStudyOption("explainMode", (event.target as HTMLSelectElement).value));
    root.querySelector("#local-chat-question")?.addEventListener("keydown", (event) => {
      const key = event as KeyboardEvent;
      // Enter while an input method composes ends the composition, not the question.
      if (isSendingEnter(key)) void chat();
    });
    on("#capture-selection", () => void captureSelection());
    on("#summarize-document", () => void runStudyAction("summary"));
    on("#explain-selection", () => void runStudyAction("explain"));
    on("#translate-selection", () => void runStudyAction("translate"));
    on("#generate-quiz", () => void runStudyAction("quiz"));
    on("#save-artifact", () => void saveArtifact());
    for (const id of Object.values(BOX_IDS)) {
      root.querySelector(id)?.addEventListener("click", followCitation);
    }
    showStudy();
    showBusyButtons();
  }

  events.on("ai-preferences-changed", showService);
  events.on("document-opened", showStudy);
  events.on("document-closed", showStudy);
  events.on("document-removed", ({ documentId }) => forgetStudy(documentId));
  events.on("selection-captured", ({ text }) => {
    updateStudy(activeDocumentId(), { selection: text });
    showStudy();
  });

  return { markup, bind, runStudyAction, saveArtifact, showService, showStudy };
}

/** An Enter that sends: not one that ends an input method's composition (keyCode 229 in WebKit). */
export function isSendingEnter(event: Pick<KeyboardEvent, "key" | "isComposing" | "keyCode">): boolean {
  return event.key === "Enter" && !event.isComposing && event.keyCode !== 229;
}

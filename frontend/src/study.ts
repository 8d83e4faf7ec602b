// The AI study panel of the right sidebar: the chat panel and the study
// actions panel. Until the study actions are wired, the selection popover
// lands its text in the selection box and the panel shows its empty state.
import { escapeHtml } from "./format";
import { translate } from "./i18n";
import type { SelectionAction } from "./selection";

export type StudyAction = "summary" | SelectionAction;

export function createStudyPanel() {
  function markup(): string {
    const t = (key: Parameters<typeof translate>[0]) => escapeHtml(translate(key));
    return `<section class="panel panel-wrap" id="study-chat-panel">
        <strong>${t("desktop.localChat")}</strong>
        <div id="local-chat-result" class="ai-result">${t("desktop.noLocalChatContext")}</div>
      </section>
      <section class="panel ai-actions-panel" id="study-actions-panel">
        <strong>${t("desktop.captureSelection")}</strong>
        <textarea id="selection-text" placeholder="${t("desktop.selectionText")}" aria-label="${t("desktop.selectionText")}"></textarea>
        <div id="local-action-result" class="ai-result">${t("desktop.noLocalChatContext")}</div>
      </section>`;
  }

  function bind(_root: HTMLElement): void {}

  async function runStudyAction(_action: StudyAction): Promise<void> {}

  return { markup, bind, runStudyAction };
}

// The AI study panel of the right sidebar: the chat panel and the study
// actions panel. Until the study actions are wired, the selection popover
// lands its text in the selection box and the panel shows its empty state.
import { escapeHtml, preferencesLabel } from "./format";
import { translate } from "./i18n";
import { state } from "./state";
import type { SelectionAction } from "./selection";

export type StudyAction = "summary" | SelectionAction;

function serviceText(): string {
  return preferencesLabel(state.aiPreferences.provider, state.aiPreferences.model);
}

export function createStudyPanel() {
  /** The AI service pill follows the saved preferences once they are known. */
  function showService(): void {
    const pill = document.querySelector("#ai-settings-open");
    if (pill) pill.textContent = serviceText();
  }

  function markup(): string {
    const t = (key: Parameters<typeof translate>[0]) => escapeHtml(translate(key));
    return `<section class="panel panel-wrap" id="study-chat-panel">
        <div class="panel-heading">
          <strong>${t("desktop.localChat")}</strong>
          <button type="button" id="ai-settings-open" class="ghost-button ai-service-pill" title="${t("desktop.aiPreferences")}">${escapeHtml(serviceText())}</button>
        </div>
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

  return { markup, bind, runStudyAction, showService };
}

// The study artifacts panel, lowest in the right sidebar: the artifacts of
// the open document, or all of them when none is open.
import { escapeHtml } from "./format";
import { translate } from "./i18n";
import { invokeCommand } from "./ipc";
import { state } from "./state";

export function createArtifactsPanel() {
  function listMarkup(): string {
    if (state.artifactList.length === 0) {
      return `<p class="muted">${escapeHtml(translate("desktop.noStudyArtifacts"))}</p>`;
    }
    return state.artifactList
      .map((a) => `<article class="artifact-row"><strong>${escapeHtml(a.title)}</strong><span class="muted">${escapeHtml(a.kind)}</span></article>`)
      .join("");
  }

  function markup(): string {
    return `<section class="panel library-panel" id="study-artifacts-panel">
        <strong>${escapeHtml(translate("desktop.studyArtifacts"))}</strong>
        <div id="study-artifacts" class="artifact-list">${listMarkup()}</div>
      </section>`;
  }

  function renderArtifactList(): void {
    const list = document.querySelector("#study-artifacts");
    if (list) list.innerHTML = listMarkup();
  }

  async function refreshArtifacts(): Promise<void> {
    const documentId = state.activeDocumentId || undefined;
    try {
      state.artifactList = await invokeCommand("list_local_study_artifacts", { documentId });
    } catch {
      // A failed listing shows nothing and keeps the list as it was.
      return;
    }
    renderArtifactList();
  }

  function bind(_root: HTMLElement): void {}

  return { markup, bind, refreshArtifacts };
}

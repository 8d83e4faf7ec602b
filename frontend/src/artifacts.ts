// The study artifacts panel, lowest in the right sidebar: the artifacts of
// the open document, or all of them when none is open, with their bodies
// rendered like answers, and edit, delete and export. This module owns the
// list as last read and the kind filter; a saved artifact is heard of here.
import * as events from "./events";
import { errorText, escapeHtml } from "./format";
import { translate, type MessageKey } from "./i18n";
import { invokeCommand } from "./ipc";
import { renderMarkdown } from "./markdown";
import { activeDocumentId } from "./reader_state";
import type { LocalStudyArtifact } from "./generated/records";

export const ARTIFACTS_SHOWN = 12;

/** The rows shown: those of the chosen kind (all for none), in the order received, the first twelve. */
export function visibleArtifacts(list: readonly LocalStudyArtifact[], kind: string): LocalStudyArtifact[] {
  return list.filter((a) => kind === "" || a.kind === kind).slice(0, ARTIFACTS_SHOWN);
}

const KIND_OPTIONS: ReadonlyArray<[string, MessageKey]> = [
  ["", "desktop.allArtifacts"],
  ["summary", "desktop.summarizeDocument"],
  ["explanation", "desktop.explainSelection"],
  ["translation", "desktop.translateSelection"],
  ["quiz", "desktop.generateQuiz"],
];

function createdText(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString();
}

function rowMarkup(artifact: LocalStudyArtifact): string {
  const id = escapeHtml(artifact.id);
  return `<article class="artifact-row">
      <div class="artifact-heading">
        <strong>${escapeHtml(artifact.title)}</strong>
        <span class="muted">${escapeHtml(artifact.kind)} · ${escapeHtml(createdText(artifact.created_at))}</span>
      </div>
      <div class="markdown-content artifact-body">${renderMarkdown(artifact.body)}</div>
      <div class="artifact-actions">
        <button type="button" class="secondary-button" data-edit-artifact-id="${id}">${escapeHtml(translate("desktop.editArtifact"))}</button>
        <button type="button" class="ghost-button" data-delete-artifact-id="${id}">${escapeHtml(translate("desktop.deleteArtifact"))}</button>
      </div>
    </article>`;
}

export function artifactListMarkup(list: readonly LocalStudyArtifact[], kind: string): string {
  const shown = visibleArtifacts(list, kind);
  if (shown.length === 0) return `<p class="muted">${escapeHtml(translate("desktop.noStudyArtifacts"))}</p>`;
  return shown.map(rowMarkup).join("");
}

let artifactList: readonly LocalStudyArtifact[] = [];
let kindFilter = "";

function renderArtifactList(): void {
  const list = document.querySelector("#study-artifacts");
  if (list) list.innerHTML = artifactListMarkup(artifactList, kindFilter);
}

// The open document's artifacts, or all of them when none is open.
function scope(): { documentId?: string } {
  const documentId = activeDocumentId();
  return documentId ? { documentId } : {};
}

/** Reads the list again and shows it; a failed listing shows nothing and keeps the list as it was. */
export async function refreshArtifacts(): Promise<void> {
  try {
    artifactList = await invokeCommand("list_local_study_artifacts", scope());
  } catch {
    return;
  }
  renderArtifactList();
}

export function createArtifactsPanel() {
  function markup(): string {
    const t = (key: MessageKey) => escapeHtml(translate(key));
    const options = KIND_OPTIONS.map(
      ([value, key]) =>
        `<option value="${value}"${value === kindFilter ? " selected" : ""}>${t(key)}</option>`,
    ).join("");
    return `<section class="panel library-panel" id="study-artifacts-panel">
        <div class="panel-heading">
          <strong>${t("desktop.studyArtifacts")}</strong>
        </div>
        <div class="artifact-toolbar">
          <button type="button" id="refresh-artifacts" class="ghost-button">${t("desktop.refreshArtifacts")}</button>
          <button type="button" id="export-artifacts" class="ghost-button">${t("desktop.exportArtifacts")}</button>
        </div>
        <select id="artifact-kind-filter" aria-label="${t("desktop.studyArtifacts")}">${options}</select>
        <div id="study-artifacts" class="artifact-list">${artifactListMarkup(artifactList, kindFilter)}</div>
      </section>`;
  }

  async function editArtifact(id: string): Promise<void> {
    const artifact = artifactList.find((a) => a.id === id);
    if (!artifact) return;
    const title = window.prompt(translate("desktop.artifactTitle"), artifact.title);
    if (title === null) return;
    const body = window.prompt(translate("desktop.artifactBody"), artifact.body);
    if (body === null) return;
    try {
      await invokeCommand("update_local_study_artifact", { artifactId: artifact.id, kind: artifact.kind, title, body });
    } catch {
      return;
    }
    await refreshArtifacts();
  }

  async function deleteArtifact(id: string): Promise<void> {
    if (id === "") return;
    if (!window.confirm(translate("desktop.confirmDeleteArtifact"))) return;
    try {
      await invokeCommand("delete_local_study_artifact", { artifactId: id });
    } catch {
      return;
    }
    await refreshArtifacts();
  }

  async function exportArtifacts(): Promise<void> {
    // The study actions box of the render the export started in.
    const box = document.querySelector("#local-action-result");
    try {
      const written = await invokeCommand("export_local_study_artifacts_markdown", scope());
      if (box) box.textContent = `${translate("desktop.artifactsExported")}: ${written}`;
    } catch (error) {
      if (box) box.textContent = `${translate("desktop.exportFailed")}\n${errorText(error)}`;
    }
  }

  function bind(root: HTMLElement): void {
    root.querySelector("#refresh-artifacts")?.addEventListener("click", () => void refreshArtifacts());
    root.querySelector("#export-artifacts")?.addEventListener("click", () => void exportArtifacts());
    root.querySelector<HTMLSelectElement>("#artifact-kind-filter")?.addEventListener("change", (event) => {
      kindFilter = (event.target as HTMLSelectElement).value;
      renderArtifactList();
    });
    root.querySelector("#study-artifacts")?.addEventListener("click", (event) => {
      const target = event.target as Element | null;
      const edit = target?.closest<HTMLElement>("[data-edit-artifact-id]");
      if (edit) return void editArtifact(edit.dataset.editArtifactId ?? "");
      const remove = target?.closest<HTMLElement>("[data-delete-artifact-id]");
      if (remove) void deleteArtifact(remove.dataset.deleteArtifactId ?? "");
    });
  }

  events.on("artifact-saved", () => void refreshArtifacts());

  return { markup, bind };
}

// The study artifacts panel, lowest in the right sidebar: the artifacts of
// the open document, or all of them when none is open, with their bodies
// rendered like answers, and edit, delete and export. This module owns the
// list as last read and the kind filter; a saved artifact is heard of here.
import * as events from "./events";
import { errorText, escapeHtml } from "./format";
import { translate, translateWith, type MessageKey } from "./i18n";
import { runBusy, showBusyButtons } from "./busy";
import { invokeCommand } from "./ipc";
import { renderMarkdown } from "./markdown";
import { activeDocumentId } from "./reader_state";
import type { LocalStudyArtifact } from "./generated/records";

export const ARTIFACTS_SHOWN = 12;

/** The rows of the chosen kind (all for none), in the order received. */
export function artifactsOfKind(list: readonly LocalStudyArtifact[], kind: string): LocalStudyArtifact[] {
  return list.filter((a) => kind === "" || a.kind === kind);
}

/** The rows shown: those of the chosen kind, the first twelve unless the learner asked for all. */
export function visibleArtifacts(list: readonly LocalStudyArtifact[], kind: string, all = false): LocalStudyArtifact[] {
  const rows = artifactsOfKind(list, kind);
  return all ? rows : rows.slice(0, ARTIFACTS_SHOWN);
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

export function artifactListMarkup(list: readonly LocalStudyArtifact[], kind: string, all = false): string {
  const shown = visibleArtifacts(list, kind, all);
  if (shown.length === 0) return `<p class="muted">${escapeHtml(translate("desktop.noStudyArtifacts"))}</p>`;
  const total = artifactsOfKind(list, kind).length;
  const more =
    shown.length < total
      ? `<button type="button" id="show-all-artifacts" class="ghost-button">${escapeHtml(
          translateWith("desktop.showAllArtifacts", { count: total }),
        )}</button>`
      : "";
  return shown.map(rowMarkup).join("") + more;
}

/** "12 of 30" when some rows are held back, else the number of rows. */
export function artifactCountText(list: readonly LocalStudyArtifact[], kind: string, all = false): string {
  const total = artifactsOfKind(list, kind).length;
  const shown = visibleArtifacts(list, kind, all).length;
  return shown < total ? translateWith("desktop.artifactsCount", { shown, count: total }) : String(total);
}

let artifactList: readonly LocalStudyArtifact[] = [];
let kindFilter = "";
// The learner asked for every row; a new filter or scope shows the first ones again.
let showingAll = false;

function renderArtifactList(): void {
  const list = document.querySelector("#study-artifacts");
  if (list) list.innerHTML = artifactListMarkup(artifactList, kindFilter, showingAll);
  const count = document.querySelector("#artifact-count");
  if (count) count.textContent = artifactCountText(artifactList, kindFilter, showingAll);
}

/** Shows the outcome of an edit, removal, listing or export in the panel; empty hides it. */
function setArtifactsResult(text: string): void {
  const box = document.querySelector<HTMLElement>("#artifacts-result");
  if (!box) return;
  box.hidden = text === "";
  box.textContent = text;
}

// The open document's artifacts, or all of them when none is open.
function scope(): { documentId?: string } {
  const documentId = activeDocumentId();
  return documentId ? { documentId } : {};
}

/** Reads the list again and shows it; a failed listing shows nothing and keeps the list as it was. */
export async function refreshArtifacts(): Promise<void> {
  const documentId = activeDocumentId();
  try {
    const list = await invokeCommand("list_local_study_artifacts", scope());
    if (documentId !== listedFor) showingAll = false;
    listedFor = documentId;
    artifactList = list;
  } catch (error) {
    setArtifactsResult(`${translate("desktop.artifactsListFailed")}\n${errorText(error)}`);
    return;
  }
  renderArtifactList();
}

// The document the list was last read for.
let listedFor = "";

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
          <span id="artifact-count" class="muted-count">${escapeHtml(artifactCountText(artifactList, kindFilter, showingAll))}</span>
        </div>
        <div class="artifact-toolbar">
          <button type="button" id="refresh-artifacts" class="ghost-button">${t("desktop.refreshArtifacts")}</button>
          <button type="button" id="export-artifacts" class="ghost-button">${t("desktop.exportArtifacts")}</button>
        </div>
        <select id="artifact-kind-filter" aria-label="${t("desktop.studyArtifacts")}">${options}</select>
        <p id="artifacts-result" class="action-note" role="status" hidden></p>
        <div id="study-artifacts" class="artifact-list">${artifactListMarkup(artifactList, kindFilter, showingAll)}</div>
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
    } catch (error) {
      setArtifactsResult(`${translate("desktop.editArtifactFailed")}\n${errorText(error)}`);
      return;
    }
    setArtifactsResult("");
    await refreshArtifacts();
  }

  async function deleteArtifact(id: string): Promise<void> {
    if (id === "") return;
    if (!window.confirm(translate("desktop.confirmDeleteArtifact"))) return;
    try {
      await invokeCommand("delete_local_study_artifact", { artifactId: id });
    } catch (error) {
      setArtifactsResult(`${translate("desktop.deleteArtifactFailed")}\n${errorText(error)}`);
      return;
    }
    setArtifactsResult("");
    await refreshArtifacts();
  }

  // The outcome shows in the panel, beside the button that was pressed.
  async function exportArtifacts(): Promise<void> {
    try {
      const written = await invokeCommand("export_local_study_artifacts_markdown", scope());
      setArtifactsResult(`${translate("desktop.artifactsExported")}: ${written}`);
    } catch (error) {
      setArtifactsResult(`${translate("desktop.exportFailed")}\n${errorText(error)}`);
    }
  }

  function bind(root: HTMLElement): void {
    root.querySelector("#refresh-artifacts")?.addEventListener("click", () => void refreshArtifacts());
    root
      .querySelector("#export-artifacts")
      ?.addEventListener("click", () => void runBusy("export-artifacts", exportArtifacts));
    root.querySelector<HTMLSelectElement>("#artifact-kind-filter")?.addEventListener("change", (event) => {
      kindFilter = (event.target as HTMLSelectElement).value;
      showingAll = false;
      renderArtifactList();
    });
    root.querySelector("#study-artifacts")?.addEventListener("click", (event) => {
      const target = event.target as Element | null;
      if (target?.closest("#show-all-artifacts")) {
        showingAll = true;
        return renderArtifactList();
      }
      const edit = target?.closest<HTMLElement>("[data-edit-artifact-id]");
      if (edit) return void editArtifact(edit.dataset.editArtifactId ?? "");
      const remove = target?.closest<HTMLElement>("[data-delete-artifact-id]");
      if (remove) void deleteArtifact(remove.dataset.deleteArtifactId ?? "");
    });
    showBusyButtons();
  }

  events.on("artifact-saved", () => void refreshArtifacts());

  return { markup, bind };
}

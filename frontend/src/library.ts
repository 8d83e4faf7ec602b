// The left sidebar: import buttons, filters and the list of library documents.
import { translate, translateWith } from "./i18n";
import { errorText, escapeHtml } from "./format";
import { CommandError, invokeCommand } from "./ipc";
import { refreshArtifacts } from "./artifacts";
import { runBusy, showBusyButtons } from "./busy";
import * as events from "./events";
import {
  activeDocument,
  documents,
  findDocument,
  libraryExpanded,
  libraryFilters,
  libraryUnavailable,
  refreshDocuments,
  setLibraryFilter,
  setTagDraft,
  tagDraftFor,
  toggleLibrarySidebar,
  type LibraryFilters,
} from "./library_state";
import { activeDocumentId } from "./reader_state";
import { cancelJob, folderImport, folderImportText, isRunning, jobOf, jobText } from "./jobs";
import { RowHeights, rowAt, rowOffsets, rowWindow, scrollToShow } from "./virtual_list";
import type { JobInfo, LibraryStatus, LocalDocument, OpenedDocument } from "./generated/records";

// The list's gap between rows (styles.css, .document-rows), a row's height
// before any was measured, the rows drawn beyond each edge of the view, and
// the view assumed while the list is not laid out (the sidebar closed).
const ROW_GAP = 8;
const ROW_FALLBACK_HEIGHT = 96;
const ROW_OVERSCAN = 10;
const ROW_FALLBACK_VIEWPORT = 600;

export const FORMAT_FILTERS = ["pdf", "docx", "txt", "md", "epub", "pptx"] as const;

export interface LibraryDeps {
  openDocument(doc: LocalDocument): Promise<void>;
  showLibraryStatus(status: LibraryStatus, heading: string): void;
}

/** The lower-cased text after the last dot of a path; the whole path without one. */
export function extensionOf(path: string): string {
  const dot = path.lastIndexOf(".");
  return (dot === -1 ? path : path.slice(dot + 1)).toLowerCase();
}

export function formatBadge(path: string): string {
  const dot = path.lastIndexOf(".");
  const tail = dot === -1 ? path : path.slice(dot + 1);
  return Array.from(tail || "doc").slice(0, 4).join("").toUpperCase();
}

export function shortPath(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.length > 2 ? `.../${parts.slice(-2).join("/")}` : path;
}

export function statusLabel(status: string): string {
  if (status === "chunked") return translate("desktop.status.ready");
  if (status === "imported") return translate("desktop.status.imported");
  return status;
}

// Each document's lower-cased tags and "title path", made once per list read
// rather than at every keystroke of the search.
const searchKeys = new WeakMap<LocalDocument, { tags: string; text: string }>();

function searchKey(doc: LocalDocument): { tags: string; text: string } {
  let key = searchKeys.get(doc);
  if (!key) {
    key = { tags: doc.tags.join(" ").toLowerCase(), text: `${doc.title} ${doc.path}`.toLowerCase() };
    searchKeys.set(doc, key);
  }
  return key;
}

/** The documents the filters keep, in the back end's order. */
export function visibleDocuments(list: readonly LocalDocument[], filters: LibraryFilters): LocalDocument[] {
  const query = filters.documentSearch.trim().toLowerCase();
  return list.filter((doc) => {
    const key = query === "" ? null : searchKey(doc);
    const matchesQuery = key === null || key.tags.includes(query) || key.text.includes(query);
    return (
      matchesQuery &&
      (filters.statusFilter === "" || filters.statusFilter === doc.status) &&
      (filters.formatFilter === "" || filters.formatFilter === extensionOf(doc.path)) &&
      (!filters.favoritesOnly || doc.favorite)
    );
  });
}

/** Tags typed as "a, , b,a": pieces trimmed, blanks dropped, order and repeats kept. */
export function parseTags(text: string): string[] {
  return text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

export function importFailureText(error: unknown, cancelledKey: "desktop.noFile" | "desktop.noFolder" = "desktop.noFile"): string {
  if (error instanceof CommandError && error.code === "dialog.cancelled") return translate(cancelledKey);
  return `${translate("desktop.openFileFailed")}\n${errorText(error)}`;
}

function option(value: string, label: string, selected: string): string {
  const mark = value === selected ? " selected" : "";
  return `<option value="${escapeHtml(value)}"${mark}>${escapeHtml(label)}</option>`;
}

/** The job a row shows a badge for: one running, or one that failed. */
function badgeJob(doc: LocalDocument): JobInfo | undefined {
  const job = jobOf(doc.id);
  return job && (isRunning(job) || job.state === "failed") ? job : undefined;
}

/**
 * What a row's height depends on: its optional lines (tags, a job badge) and
 * the interface language (the buttons' words). Titles and paths stay on one
 * line, so rows of one shape are of one height, measured once.
 */
function rowShape(doc: LocalDocument): string {
  return `${document.documentElement.lang}|${doc.tags.length > 0 ? "tags" : ""}|${badgeJob(doc) ? "badge" : ""}`;
}

/**
 * One row: an article of the list's feed, placed in the whole list by
 * aria-posinset/aria-setsize since only the rows in view are drawn. The one
 * row a Tab reaches is `tabbable`; the arrow keys move between rows.
 */
function rowMarkup(doc: LocalDocument, index: number, count: number, tabbable: boolean): string {
  const isActive = doc.id === activeDocumentId();
  const active = isActive ? " is-active" : "";
  const id = escapeHtml(doc.id);
  const title = `${doc.favorite ? "* " : ""}${doc.title}`;
  const meta = `${statusLabel(doc.status)} · ${shortPath(doc.path)}`;
  const tags = doc.tags.length
    ? `<span class="tag-list" title="${escapeHtml(doc.tags.join(", "))}">${escapeHtml(doc.tags.join(", "))}</span>`
    : "";
  const favoriteTip = translate(doc.favorite ? "desktop.unfavorite" : "desktop.favorite");
  const job = badgeJob(doc);
  const badge =
    job
      ? `<span class="job-badge${job.state === "failed" ? " is-failed" : ""}" title="${escapeHtml(jobText(job))}">${escapeHtml(
          isRunning(job) ? `${translate("desktop.jobBadge")} ${Math.min(job.done + 1, job.total)}/${job.total}` : jobText(job),
        )}</span>`
      : "";
  const place = `aria-posinset="${index + 1}" aria-setsize="${count}" tabindex="${tabbable ? 0 : -1}"`;
  return `<article class="document-row${active}" data-document-id="${id}" ${place} aria-label="${escapeHtml(doc.title)}"${isActive ? ' aria-current="true"' : ""}>
    <div class="document-icon" aria-hidden="true">${escapeHtml(formatBadge(doc.path))}</div>
    <div class="document-meta">
      <strong title="${escapeHtml(doc.title)}">${escapeHtml(title)}</strong>
      <span title="${escapeHtml(doc.path)}">${escapeHtml(meta)}</span>
      ${tags}
      ${badge}
    </div>
    <div class="document-actions">
      <button type="button" class="icon-button" data-favorite-document-id="${id}" title="${escapeHtml(favoriteTip)}" aria-label="${escapeHtml(favoriteTip)}">${doc.favorite ? "*" : "+"}</button>
      <button type="button" class="secondary-button" data-local-document-id="${id}">${escapeHtml(translate("desktop.openInReader"))}</button>
      <button type="button" class="ghost-button danger-button" data-delete-document-id="${id}">${escapeHtml(translate("desktop.deleteDocument"))}</button>
    </div>
  </article>`;
}

/** The tag field's text: what the learner typed and did not save, else the open document's tags. */
function activeTags(): string {
  const doc = activeDocument();
  if (!doc) return "";
  return tagDraftFor(doc.id) ?? doc.tags.join(", ");
}

export function createLibrary(deps: LibraryDeps) {
  function setFileResult(text: string): void {
    const box = document.querySelector("#file-result");
    if (box) box.textContent = text;
  }

  function toggleMarkup(): string {
    const expanded = libraryExpanded();
    const label = translate(expanded ? "desktop.collapseLibrary" : "desktop.expandLibrary");
    return `<button type="button" id="toggle-library-sidebar" class="sidebar-toggle" title="${escapeHtml(label)}" aria-label="${escapeHtml(label)}" aria-expanded="${expanded}">
      <span class="sidebar-toggle-glyph" aria-hidden="true">${expanded ? "&lt;" : "&gt;"}</span>
      <span class="sidebar-toggle-copy">${escapeHtml(translate("desktop.localDocuments"))}</span>
      <span class="sidebar-toggle-count">${documents().length}</span>
    </button>`;
  }

  function markup(): string {
    const t = (key: Parameters<typeof translate>[0]) => escapeHtml(translate(key));
    const filters = libraryFilters();
    const formats = FORMAT_FILTERS.map((f) => option(f, f, filters.formatFilter)).join("");
    return `<aside class="sidebar left-sidebar">
      ${toggleMarkup()}
      <div class="left-sidebar-content">
        <section class="panel compact-panel">
          <div class="panel-kicker">${t("desktop.importedFiles")}</div>
          <div class="button-stack">
            <button type="button" id="open-file" class="primary-button">${t("desktop.openFile")}</button>
            <button type="button" id="open-files" class="secondary-button">${t("desktop.openFiles")}</button>
            <button type="button" id="open-folder" class="secondary-button">${t("desktop.addFolder")}</button>
          </div>
          <div id="folder-import" class="folder-import" hidden>
            <pre id="folder-import-text" role="status"></pre>
            <button type="button" id="folder-import-cancel" class="ghost-button">${t("desktop.jobCancel")}</button>
          </div>
          <pre id="file-result">${t("desktop.noFile")}</pre>
        </section>
        <section class="panel library-panel">
          <div class="panel-heading">
            <strong>${t("desktop.localDocuments")}</strong>
            <span id="document-count" class="muted-count"></span>
          </div>
          <div class="filter-grid">
            <input id="document-search" type="search" placeholder="${t("desktop.searchDocuments")}" aria-label="${t("desktop.searchDocuments")}" value="${escapeHtml(filters.documentSearch)}" />
            <select id="status-filter" aria-label="${t("desktop.allStatuses")}">
              ${option("", translate("desktop.allStatuses"), filters.statusFilter)}
              ${option("imported", translate("desktop.status.imported"), filters.statusFilter)}
              ${option("chunked", translate("desktop.status.ready"), filters.statusFilter)}
            </select>
            <select id="format-filter" aria-label="${t("desktop.allFormats")}">
              ${option("", translate("desktop.allFormats"), filters.formatFilter)}${formats}
            </select>
          </div>
          <label class="inline-check"><input id="favorite-filter" type="checkbox"${filters.favoritesOnly ? " checked" : ""} /> ${t("desktop.favoritesOnly")}</label>
          <div class="tag-row">
            <input id="document-tags" type="text" placeholder="${t("desktop.documentTags")}" aria-label="${t("desktop.documentTags")}" value="${escapeHtml(activeTags())}" />
            <button type="button" id="save-document-tags" class="secondary-button">${t("desktop.saveTags")}</button>
          </div>
          <p id="library-action-result" class="action-note" role="status" hidden></p>
          <div id="local-documents" class="document-list" tabindex="-1"></div>
        </section>
      </div>
    </aside>`;
  }

  // What the list says when it shows no row.
  function emptyListText(): string {
    const error = libraryUnavailable();
    if (error !== null) return `${translate("desktop.libraryFailed")}\n${errorText(error)}`;
    return translate("desktop.noLocalDocuments");
  }

  // The list draws only the rows in view (see virtual_list.ts): `shown` is
  // what the filters keep, `offsets` where each of its rows starts. Heights
  // are kept by row shape (rowShape), so a row is measured only when its
  // shape is new.
  const heights = new RowHeights(ROW_FALLBACK_HEIGHT);
  let shown: LocalDocument[] = [];
  let offsets: number[] = [0];
  let drawn = { first: -1, end: -1 };
  // The list's scroll position and height as last read. Reading them while
  // the page has changes not laid out yet forces a layout, so a keystroke
  // uses these instead; scrolling and resizing keep them up to date.
  let scrolled = 0;
  let viewport = 0;
  let resizes: ResizeObserver | null = null;
  // The row the keyboard is on, kept across redraws and filter changes.
  let focusedId: string | null = null;

  function listElement(): HTMLElement | null {
    return document.querySelector<HTMLElement>("#local-documents");
  }

  function measureAll(): void {
    offsets = rowOffsets(shown.map((doc) => heights.heightOf(rowShape(doc)) + ROW_GAP));
  }

  function rowElement(list: HTMLElement, id: string): HTMLElement | undefined {
    return [...list.querySelectorAll<HTMLElement>(".document-row")].find((row) => row.dataset.documentId === id);
  }

  // What had the focus inside the list: a row, or one of a row's buttons by its data attribute.
  function focusInside(list: HTMLElement): { id: string; attribute: string | null } | null {
    const active = document.activeElement;
    if (!(active instanceof HTMLElement) || !list.contains(active)) return null;
    const row = active.closest<HTMLElement>(".document-row");
    if (!row?.dataset.documentId) return null;
    const attribute = active === row ? null : (active.getAttributeNames().find((name) => name.endsWith("-document-id")) ?? null);
    return { id: row.dataset.documentId, attribute };
  }

  // A focused row scrolled out of the drawn rows hands the focus to the list
  // itself, which still answers the row keys for it (onListKey).
  function restoreFocus(list: HTMLElement, focus: { id: string; attribute: string | null } | null): void {
    if (!focus) return;
    const row = rowElement(list, focus.id);
    const target = focus.attribute ? row?.querySelector<HTMLElement>(`[${focus.attribute}]`) : row;
    (target ?? list).focus({ preventScroll: true });
  }

  // Draws the rows meeting the view; `force` redraws rows already drawn
  // (their content changed), else only a change of window redraws.
  function drawRows(list: HTMLElement, force: boolean): void {
    for (let pass = 0; pass < 3; pass++) {
      const view = rowWindow(offsets, scrolled, viewport > 0 ? viewport : ROW_FALLBACK_VIEWPORT, ROW_OVERSCAN);
      if (!force && pass === 0 && view.first === drawn.first && view.end === drawn.end) return;
      const focus = focusInside(list);
      const focusIndex = shown.findIndex((doc) => doc.id === focusedId);
      const tabbable = focusIndex >= view.first && focusIndex < view.end ? focusIndex : view.first;
      const rows: string[] = [];
      const unmeasured = new Map<string, number>();
      for (let i = view.first; i < view.end; i++) {
        rows.push(rowMarkup(shown[i], i, shown.length, i === tabbable));
        const shape = rowShape(shown[i]);
        if (!heights.has(shape) && !unmeasured.has(shape)) unmeasured.set(shape, i - view.first);
      }
      // The room of the rows left out is padding of an inner box: padding of
      // the scrolled box itself would count against its max-height.
      list.innerHTML = `<div class="document-rows" style="padding-top:${view.before}px;padding-bottom:${view.after}px">${rows.join("")}</div>`;
      drawn = { first: view.first, end: view.end };
      restoreFocus(list, focus);
      if (unmeasured.size === 0) return;
      // A shape drawn for the first time: measure it (this lays the page out
      // once), keep the row at the top of the view where it was, and draw
      // again with the new room. A list not laid out (the sidebar closed)
      // has nothing to measure.
      viewport = list.clientHeight;
      scrolled = list.scrollTop;
      if (viewport === 0) return;
      const drawnRows = list.querySelectorAll<HTMLElement>(".document-row");
      let changed = false;
      for (const [shape, at] of unmeasured) {
        const height = drawnRows[at]?.getBoundingClientRect().height ?? 0;
        if (height > 0) changed = heights.record(shape, height) || changed;
      }
      if (!changed) return;
      const anchor = rowAt(offsets, scrolled);
      const within = scrolled - offsets[anchor];
      measureAll();
      scrolled = offsets[anchor] + within;
      list.scrollTop = scrolled;
      force = true;
    }
  }

  function renderDocumentList(): void {
    drawList(false);
  }

  // `fromTop`: a changed filter shows its matches from the top.
  function drawList(fromTop: boolean): void {
    const list = listElement();
    if (list) {
      shown = visibleDocuments(documents(), libraryFilters());
      const count = document.querySelector("#document-count");
      if (count) count.textContent = `${shown.length}/${documents().length}`;
      const wasAt = scrolled;
      if (fromTop) scrolled = 0;
      if (shown.length) {
        list.setAttribute("role", "feed");
        measureAll();
        drawRows(list, true);
      } else {
        const failed = libraryUnavailable() !== null ? " library-failed" : "";
        list.removeAttribute("role");
        list.innerHTML = `<p class="muted${failed}" role="status">${escapeHtml(emptyListText())}</p>`;
        drawn = { first: -1, end: -1 };
      }
      if (fromTop && wasAt !== 0) list.scrollTop = 0;
    }
    const toggleCount = document.querySelector(".sidebar-toggle-count");
    if (toggleCount) toggleCount.textContent = String(documents().length);
    // A field the learner is typing in keeps what it holds.
    const tags = document.querySelector<HTMLInputElement>("#document-tags");
    if (tags && document.activeElement !== tags) tags.value = activeTags();
  }

  /** Moves the keyboard to row `index` of the shown list, scrolling it into view and drawing it. */
  function focusRow(list: HTMLElement, index: number): void {
    const target = shown[Math.max(0, Math.min(shown.length - 1, index))];
    if (!target) return;
    focusedId = target.id;
    const at = shown.indexOf(target);
    scrolled = scrollToShow(offsets, at, list.scrollTop, list.clientHeight);
    list.scrollTop = scrolled;
    drawRows(list, true);
    const row = rowElement(list, target.id);
    row?.focus({ preventScroll: true });
    row?.scrollIntoView({ block: "nearest" });
  }

  // The feed's keys: Page Down/Up from anywhere in a row, and on a row itself
  // the arrows, Home, End, and Enter to open it.
  function onListKey(event: KeyboardEvent): void {
    const list = listElement();
    const target = event.target instanceof HTMLElement ? event.target : null;
    if (!list || !target) return;
    const row = target.closest<HTMLElement>(".document-row");
    if (!row && target !== list) return;
    const index = row ? Number(row.getAttribute("aria-posinset")) - 1 : Math.max(0, shown.findIndex((doc) => doc.id === focusedId));
    const onRow = target === row || target === list;
    const moves: Record<string, number | undefined> = {
      PageDown: index + 1,
      PageUp: index - 1,
      ArrowDown: onRow ? index + 1 : undefined,
      ArrowUp: onRow ? index - 1 : undefined,
      Home: onRow ? 0 : undefined,
      End: onRow ? shown.length - 1 : undefined,
    };
    if (onRow && event.key === "Enter") {
      event.preventDefault();
      const doc = shown[index];
      if (doc) void deps.openDocument(doc);
      return;
    }
    const next = moves[event.key];
    if (next === undefined) return;
    event.preventDefault();
    focusRow(list, next);
  }

  function refilter(): void {
    drawList(true);
  }

  function onListScroll(): void {
    const list = listElement();
    if (!list) return;
    scrolled = list.scrollTop;
    if (shown.length) drawRows(list, false);
  }

  // The list's height follows the window's; rows may change height with its width.
  function watchSize(list: HTMLElement): void {
    resizes?.disconnect();
    let width = -1;
    resizes = new ResizeObserver(([entry]) => {
      if (!entry) return;
      viewport = entry.contentRect.height;
      if (width !== -1 && entry.contentRect.width !== width) heights.clear();
      width = entry.contentRect.width;
      if (shown.length) {
        measureAll();
        drawRows(list, heights.size() === 0);
      }
    });
    resizes.observe(list);
  }

  function onListFocus(event: FocusEvent): void {
    const row = event.target instanceof HTMLElement ? event.target.closest<HTMLElement>(".document-row") : null;
    if (row?.dataset.documentId) focusedId = row.dataset.documentId;
  }

  /** Shows the outcome of a star, tag or removal beside the list; empty hides it. */
  function setActionResult(text: string): void {
    const box = document.querySelector<HTMLElement>("#library-action-result");
    if (!box) return;
    box.hidden = text === "";
    box.textContent = text;
  }

  async function afterImport(toOpen: LocalDocument | undefined): Promise<void> {
    const status = await invokeCommand("init_local_library", {});
    deps.showLibraryStatus(status, translate("desktop.libraryReady"));
    await refreshDocuments();
    if (toOpen) await deps.openDocument(toOpen);
    await refreshArtifacts();
  }

  async function chooseOne(): Promise<void> {
    try {
      const opened: OpenedDocument = await invokeCommand("open_local_document", {});
      setFileResult(JSON.stringify(opened, null, 2));
      await afterImport(opened.library_record);
    } catch (error) {
      setFileResult(importFailureText(error));
    }
  }

  async function chooseMany(): Promise<void> {
    try {
      const opened = await invokeCommand("open_local_documents", {});
      const lines = [`${translate("desktop.importedFiles")}: ${opened.length}`, ...opened.map((o) => o.file.name)];
      setFileResult(lines.join("\n"));
      await afterImport(opened[0]?.library_record);
    } catch (error) {
      setFileResult(importFailureText(error));
    }
  }

  async function chooseFolder(): Promise<void> {
    try {
      const job = await invokeCommand("import_local_folder", {});
      applyFolderJob(job);
    } catch (error) {
      setFileResult(importFailureText(error, "desktop.noFolder"));
    }
  }

  // The list is read again while an import runs (at most every two seconds)
  // and once when it ends, so new documents appear without a reload per file.
  let lastListRefresh = 0;
  function applyFolderJob(job: JobInfo): void {
    renderFolderImport();
    const now = Date.now();
    if (!isRunning(job) || now - lastListRefresh > 2000) {
      lastListRefresh = now;
      void refreshDocuments();
    }
  }

  function renderFolderImport(): void {
    const box = document.querySelector<HTMLElement>("#folder-import");
    const job = folderImport();
    if (!box) return;
    box.hidden = job === undefined;
    if (!job) return;
    const text = box.querySelector("#folder-import-text");
    if (text) text.textContent = folderImportText(job);
    const cancel = box.querySelector<HTMLButtonElement>("#folder-import-cancel");
    if (cancel) cancel.hidden = !isRunning(job);
    box.classList.toggle("is-running", isRunning(job));
  }

  async function toggleFavorite(id: string): Promise<void> {
    const doc = findDocument(id);
    if (!doc) return;
    try {
      await invokeCommand("update_local_document_state", { documentId: doc.id, tags: doc.tags, favorite: !doc.favorite });
      setActionResult("");
      await refreshDocuments();
    } catch (error) {
      // The list stays as it was; the learner reads why.
      setActionResult(`${translate("desktop.favoriteFailed")}\n${errorText(error)}`);
    }
  }

  async function saveTags(): Promise<void> {
    const doc = activeDocument();
    if (!doc) return;
    const field = document.querySelector<HTMLInputElement>("#document-tags");
    await runBusy("save-document-tags", async () => {
      try {
        await invokeCommand("update_local_document_state", {
          documentId: doc.id,
          tags: parseTags(field?.value ?? ""),
          favorite: doc.favorite,
        });
        setTagDraft(doc.id, null);
        setActionResult("");
        await refreshDocuments();
        if (field) field.value = activeTags();
      } catch (error) {
        // The typed tags stay in the field, to be saved again.
        setActionResult(`${translate("desktop.saveTagsFailed")}\n${errorText(error)}`);
      }
    });
  }

  async function removeDocument(id: string): Promise<void> {
    const doc = findDocument(id);
    if (!doc) return;
    if (!window.confirm(translateWith("desktop.confirmDeleteDocument", { title: doc.title }))) return;
    try {
      const message = await invokeCommand("delete_local_document", { documentId: doc.id });
      // The reader closes the document if it is the open one, before the lists are read again.
      events.emit("document-removed", { documentId: doc.id });
      await refreshDocuments();
      await refreshArtifacts();
      setFileResult(message);
      setActionResult("");
    } catch (error) {
      // The list is not refreshed; the learner reads why.
      setActionResult(`${translate("desktop.removeFailed")}\n${errorText(error)}`);
    }
  }

  function onListClick(event: Event): void {
    const target = event.target instanceof Element ? event.target : null;
    const remove = target?.closest<HTMLElement>("[data-delete-document-id]");
    if (remove) return void removeDocument(remove.dataset.deleteDocumentId ?? "");
    const star = target?.closest<HTMLElement>("[data-favorite-document-id]");
    if (star) return void toggleFavorite(star.dataset.favoriteDocumentId ?? "");
    const open = target?.closest<HTMLElement>("[data-local-document-id]");
    if (open) {
      const doc = findDocument(open.dataset.localDocumentId);
      if (doc) void deps.openDocument(doc);
    }
  }

  function bind(root: HTMLElement): void {
    root.querySelector("#toggle-library-sidebar")?.addEventListener("click", toggleLibrarySidebar);
    root.querySelector("#open-file")?.addEventListener("click", () => void runBusy("open-file", chooseOne));
    root.querySelector("#open-files")?.addEventListener("click", () => void runBusy("open-files", chooseMany));
    root.querySelector("#open-folder")?.addEventListener("click", () => void runBusy("open-folder", chooseFolder));
    root.querySelector("#folder-import-cancel")?.addEventListener("click", () => {
      const job = folderImport();
      if (job && isRunning(job)) void cancelJob(job);
    });
    root.querySelector("#document-search")?.addEventListener("input", (event) => {
      setLibraryFilter("documentSearch", (event.target as HTMLInputElement).value);
      refilter();
    });
    root.querySelector("#status-filter")?.addEventListener("change", (event) => {
      setLibraryFilter("statusFilter", (event.target as HTMLSelectElement).value);
      refilter();
    });
    root.querySelector("#format-filter")?.addEventListener("change", (event) => {
      setLibraryFilter("formatFilter", (event.target as HTMLSelectElement).value);
      refilter();
    });
    root.querySelector("#favorite-filter")?.addEventListener("change", (event) => {
      setLibraryFilter("favoritesOnly", (event.target as HTMLInputElement).checked);
      refilter();
    });
    root.querySelector("#save-document-tags")?.addEventListener("click", () => void saveTags());
    root.querySelector("#document-tags")?.addEventListener("input", (event) => {
      const doc = activeDocument();
      if (doc) setTagDraft(doc.id, (event.target as HTMLInputElement).value);
    });
    const list = root.querySelector<HTMLElement>("#local-documents");
    // A list drawn anew starts at its top; its height is read at the first draw.
    scrolled = 0;
    viewport = 0;
    if (list) watchSize(list);
    list?.addEventListener("click", onListClick);
    list?.addEventListener("keydown", onListKey);
    list?.addEventListener("focusin", onListFocus);
    list?.addEventListener("scroll", onListScroll, { passive: true });
    renderDocumentList();
    showBusyButtons();
    renderFolderImport();
  }

  events.on("library-changed", renderDocumentList);
  events.on("job-changed", ({ job }) => {
    if (job.kind === "folder_import") {
      if (job.id === folderImport()?.id) applyFolderJob(job);
    } else {
      renderDocumentList();
    }
  });

  return { markup, bind, renderDocumentList };
}

export type Library = ReturnType<typeof createLibrary>;

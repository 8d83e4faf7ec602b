// The window's frame: the top bar, the three columns, the settings layer and
// the popover, the start-up sequence and the full render that rebuilds them.
// The shell also keeps the last document opened for the next run's restore.
import { loadAiPreferences } from "./ai_settings";
import { refreshArtifacts } from "./artifacts";
import * as events from "./events";
import { escapeHtml } from "./format";
import { LOCALES, chooseLocale, currentLocale, localeDirection, translate } from "./i18n";
import { invokeCommand } from "./ipc";
import { documents, findDocument, libraryExpanded, refreshDocuments } from "./library_state";
import { activeDocumentId } from "./reader_state";
import type { LibraryStatus, LocalDocument } from "./generated/records";
import { installSelectionTracking, popoverMarkup } from "./selection";
import { loadAuthToken, loadDeviceId } from "./signin";
import { STORAGE_KEYS, readStored, writeStored } from "./storage";

/** A part of the window: its markup for a full render and the binding of its controls. */
export interface Region {
  markup(): string;
  bind(root: HTMLElement): void;
}

export interface ShellDeps {
  library: Region;
  reader: Region & { restoreReaderView(): Promise<void> };
  study: Region;
  artifacts: Region;
  settings: Region & {
    afterRender(): void;
    /** The device id, sign-in token and AI preferences have been read. */
    startupStateArrived(): void;
  };
  review: Region & { topbarMarkup(): string; start(): void };
  bindPopover(root: HTMLElement): void;
  openDocument: (doc: LocalDocument) => Promise<void>;
}

export function libraryStatusText(status: LibraryStatus, heading: string): string {
  return [
    heading,
    `${translate("desktop.documents")}: ${status.documents}`,
    `${translate("desktop.notes")}: ${status.notes}`,
    `${translate("desktop.studyArtifacts")}: ${status.study_artifacts}`,
    `${translate("desktop.chunks")}: ${status.chunks}`,
  ]
    .filter((line) => line !== "")
    .join("\n");
}

// Looked up when the result arrives, so it lands in the drawer of the latest render.
export function showLibraryStatus(status: LibraryStatus, heading: string): void {
  const box = document.querySelector("#library-result");
  if (box) box.textContent = libraryStatusText(status, heading);
}

export function showLibraryFailure(error: unknown): void {
  const box = document.querySelector("#library-result");
  const text = error instanceof Error ? error.message : String(error);
  if (box) box.textContent = `${translate("desktop.libraryFailed")}\n${text}`;
}

export function createShell(deps: ShellDeps) {
  // The stored last document is tried once per page: the first time the list
  // holds documents while none is open.
  let restoreAttempted = false;

  function topbar(): string {
    const locale = currentLocale();
    const options = LOCALES.map(
      (l) => `<option value="${l.code}"${l.code === locale ? " selected" : ""}>${escapeHtml(l.nativeName)}</option>`,
    ).join("");
    const settings = escapeHtml(translate("desktop.settings"));
    return `<header class="topbar">
      <div class="brand"><img class="brand-logo" src="/brand/orvane-tutor-logo.png" alt="Orvane Tutor" /></div>
      <div class="topbar-centre"><span id="reader-status-pill" class="status-pill">${escapeHtml(translate("desktop.readerEmptyTitle"))}</span></div>
      <div class="topbar-actions">
        ${deps.review.topbarMarkup()}
        <button type="button" id="settings-open" class="secondary-button" title="${settings}">${settings}</button>
        <label class="language"><span>${escapeHtml(translate("desktop.language"))}</span><select id="locale">${options}</select></label>
      </div>
    </header>`;
  }

  async function restoreLastDocument(): Promise<void> {
    if (restoreAttempted || activeDocumentId() || documents().length === 0) return;
    restoreAttempted = true;
    const doc = findDocument(readStored(STORAGE_KEYS.lastDocument));
    if (doc) await deps.openDocument(doc);
  }

  async function initialiseLibrary(): Promise<void> {
    try {
      showLibraryStatus(await invokeCommand("init_local_library", {}), translate("desktop.libraryReady"));
      await refreshDocuments();
      await refreshArtifacts();
      await restoreLastDocument();
    } catch (error) {
      showLibraryFailure(error);
    }
  }

  // A new language or layout is drawn by a full render, after which the
  // reader shows its document again.
  function renderAgain(): void {
    renderShell();
    void deps.reader.restoreReaderView();
  }

  function renderShell(): void {
    const root = document.querySelector<HTMLElement>("#app");
    if (!root) return;
    const locale = currentLocale();
    document.documentElement.lang = locale;
    document.documentElement.dir = localeDirection(locale);
    const layout = libraryExpanded() ? "library-expanded" : "library-collapsed";
    root.innerHTML = `<section class="shell">
        ${topbar()}
        <div class="workspace ${layout}">
          ${deps.library.markup()}
          ${deps.reader.markup()}
          <aside class="sidebar right-sidebar">${deps.study.markup()}${deps.artifacts.markup()}</aside>
        </div>
      </section>
      ${deps.settings.markup()}
      ${deps.review.markup()}
      ${popoverMarkup()}`;
    root.querySelector<HTMLSelectElement>("#locale")?.addEventListener("change", (event) =>
      chooseLocale((event.target as HTMLSelectElement).value),
    );
    for (const region of [deps.library, deps.reader, deps.study, deps.artifacts, deps.settings, deps.review]) {
      region.bind(root);
    }
    deps.bindPopover(root);
    void initialiseLibrary();
    deps.settings.afterRender();
    installSelectionTracking();
  }

  // The first paint waits for no command: the shell is drawn with the
  // defaults at once, and the regions that show the device, sign-in or AI
  // service update themselves in place when the start-up answers arrive.
  async function bootstrap(): Promise<void> {
    renderShell();
    deps.review.start();
    try {
      await loadDeviceId();
      await loadAuthToken();
      await loadAiPreferences();
      deps.settings.startupStateArrived();
    } catch (error) {
      console.error("bootstrap failed", error);
      renderShell();
    }
  }

  events.on("locale-changed", renderAgain);
  events.on("library-sidebar-changed", renderAgain);
  events.on("document-opened", ({ document: doc }) => writeStored(STORAGE_KEYS.lastDocument, doc.id));
  // The removed document's view is gone; the frame is drawn again without it.
  events.on("document-closed", () => {
    writeStored(STORAGE_KEYS.lastDocument, null);
    renderShell();
  });

  return { renderShell, bootstrap, restoreLastDocument };
}

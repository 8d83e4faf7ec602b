// The window's frame: the top bar, the three columns, the settings layer and
// the popover, the start-up sequence and the full render that rebuilds them.
import { escapeHtml } from "./format";
import { LOCALES, localeDirection, translate } from "./i18n";
import { invokeCommand } from "./ipc";
import type { LibraryStatus } from "./generated/records";
import { STORAGE_KEYS, readStored, state, writeStored } from "./state";
import { installSelectionTracking, popoverMarkup } from "./selection";

/** A part of the window: its markup for a full render and the binding of its controls. */
export interface Region {
  markup(): string;
  bind(root: HTMLElement): void;
}

export interface ShellDeps {
  library: Region & { refreshDocuments(): Promise<void> };
  reader: Region & { restoreReaderView(): Promise<void> };
  study: Region;
  artifacts: Region & { refreshArtifacts(): Promise<void> };
  settings: Region & { afterRender(): void };
  bindPopover(root: HTMLElement): void;
  openDocument: (doc: import("./generated/records").LocalDocument) => Promise<void>;
  /** The device id, sign-in token and AI preferences are in the state. */
  startupStateArrived(): void;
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
  function topbar(): string {
    const options = LOCALES.map(
      (l) => `<option value="${l.code}"${l.code === state.currentLocale ? " selected" : ""}>${escapeHtml(l.nativeName)}</option>`,
    ).join("");
    const settings = escapeHtml(translate("desktop.settings"));
    return `<header class="topbar">
      <div class="brand"><img class="brand-logo" src="/brand/orvane-tutor-logo.png" alt="Orvane Tutor" /></div>
      <div class="topbar-centre"><span id="reader-status-pill" class="status-pill">${escapeHtml(translate("desktop.readerEmptyTitle"))}</span></div>
      <div class="topbar-actions">
        <button type="button" id="settings-open" class="secondary-button" title="${settings}">${settings}</button>
        <label class="language"><span>${escapeHtml(translate("desktop.language"))}</span><select id="locale">${options}</select></label>
      </div>
    </header>`;
  }

  async function restoreLastDocument(): Promise<void> {
    if (state.restoreAttempted || state.activeDocumentId || state.documentList.length === 0) return;
    state.restoreAttempted = true;
    const id = readStored(STORAGE_KEYS.lastDocument);
    const doc = state.documentList.find((d) => d.id === id);
    if (doc) await deps.openDocument(doc);
  }

  async function initialiseLibrary(): Promise<void> {
    try {
      showLibraryStatus(await invokeCommand("init_local_library", {}), translate("desktop.libraryReady"));
      await deps.library.refreshDocuments();
      await deps.artifacts.refreshArtifacts();
      await restoreLastDocument();
    } catch (error) {
      showLibraryFailure(error);
    }
  }

  function changeLocale(code: string): void {
    state.currentLocale = code;
    writeStored(STORAGE_KEYS.locale, code);
    renderShell();
    void deps.reader.restoreReaderView();
  }

  function renderShell(): void {
    const root = document.querySelector<HTMLElement>("#app");
    if (!root) return;
    document.documentElement.lang = state.currentLocale;
    document.documentElement.dir = localeDirection(state.currentLocale);
    const layout = state.libraryExpanded ? "library-expanded" : "library-collapsed";
    root.innerHTML = `<section class="shell">
        ${topbar()}
        <div class="workspace ${layout}">
          ${deps.library.markup()}
          ${deps.reader.markup()}
          <aside class="sidebar right-sidebar">${deps.study.markup()}${deps.artifacts.markup()}</aside>
        </div>
      </section>
      ${deps.settings.markup()}
      ${popoverMarkup()}`;
    root.querySelector<HTMLSelectElement>("#locale")?.addEventListener("change", (event) =>
      changeLocale((event.target as HTMLSelectElement).value),
    );
    for (const region of [deps.library, deps.reader, deps.study, deps.artifacts, deps.settings]) region.bind(root);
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
    try {
      try {
        state.deviceId = await invokeCommand("get_or_create_device_id", {});
      } catch {
        // Stays empty.
      }
      try {
        state.authToken = await invokeCommand("get_auth_token", {});
      } catch {
        // Signed out.
      }
      try {
        state.aiPreferences = await invokeCommand("get_local_ai_preferences", {});
      } catch {
        // The local default stays.
      }
      deps.startupStateArrived();
    } catch (error) {
      console.error("bootstrap failed", error);
      renderShell();
    }
  }

  return { renderShell, bootstrap, restoreLastDocument };
}

// The window's frame: the top bar, the three columns, the settings and review layers and
// the popover, the start-up sequence and the full render that builds them.
// Each region sits in a slot of its own: a new language draws every region
// but the reader again (the reader only changes its texts, so the open
// document stays where it is), and the library sidebar's toggle changes the
// columns and the sidebar alone. Everything a region shows comes from its
// state owner, so drawing it again loses nothing.
// The shell also keeps the last document opened for the next run's restore.
import { loadAiPreferences } from "./ai_settings";
import { refreshArtifacts } from "./artifacts";
import * as events from "./events";
import { escapeHtml } from "./format";
import { LOCALES, chooseLocale, currentLocale, localeDirection, translate, type MessageKey } from "./i18n";
import { invokeCommand } from "./ipc";
import { documents, findDocument, libraryExpanded, refreshDocuments, setLibraryUnavailable } from "./library_state";
import { activeDocumentId } from "./reader_state";
import type { LibraryStatus, LocalDocument } from "./generated/records";
import { installSelectionTracking, popoverMarkup } from "./selection";
import { loadAuthToken, loadDeviceId } from "./signin";
import { setSettingsOpen } from "./settings";
import { STORAGE_KEYS, readStored, writeStored } from "./storage";

/** A part of the window: its markup for a full render and the binding of its controls. */
export interface Region {
  markup(): string;
  bind(root: HTMLElement): void;
}

export interface ShellDeps {
  library: Region;
  /** Drawn once per full render; a new language only changes its texts. */
  reader: Region & { relabel(): void };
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
  // The library's last status, shown again in a drawer drawn anew.
  let libraryStatus: { status: LibraryStatus; heading: MessageKey } | { error: unknown } | null = null;

  function topbar(): string {
    const locale = currentLocale();
    const options = LOCALES.map(
      (l) => `<option value="${l.code}"${l.code === locale ? " selected" : ""}>${escapeHtml(l.nativeName)}</option>`,
    ).join("");
    const settings = escapeHtml(translate("desktop.settings"));
    return `<header class="topbar">
      <div class="brand"><img class="brand-logo" src="/brand/orvane-tutor-logo.png" alt="Orvane Tutor" /></div>
      <div class="topbar-centre"><span id="reader-status-pill" class="status-pill" aria-live="polite">${escapeHtml(translate("desktop.readerEmptyTitle"))}</span></div>
      <div class="topbar-actions">
        ${deps.review.topbarMarkup()}
        <button type="button" id="settings-open" class="secondary-button" title="${settings}">${settings}</button>
        <label class="language"><span>${escapeHtml(translate("desktop.language"))}</span><select id="locale">${options}</select></label>
      </div>
    </header>`;
  }

  function bindTopbar(root: HTMLElement): void {
    root.querySelector<HTMLSelectElement>("#locale")?.addEventListener("change", (event) =>
      chooseLocale((event.target as HTMLSelectElement).value),
    );
    root.querySelector("#settings-open")?.addEventListener("click", () => setSettingsOpen(true));
  }

  function showStoredLibraryStatus(): void {
    if (libraryStatus === null) return;
    if ("error" in libraryStatus) showLibraryFailure(libraryStatus.error);
    else showLibraryStatus(libraryStatus.status, translate(libraryStatus.heading));
  }

  async function restoreLastDocument(): Promise<void> {
    if (restoreAttempted || activeDocumentId() || documents().length === 0) return;
    restoreAttempted = true;
    const doc = findDocument(readStored(STORAGE_KEYS.lastDocument));
    if (doc) await deps.openDocument(doc);
  }

  async function initialiseLibrary(): Promise<void> {
    try {
      const status = await invokeCommand("init_local_library", {});
      libraryStatus = { status, heading: "desktop.libraryReady" };
      showStoredLibraryStatus();
      await refreshDocuments();
      await refreshArtifacts();
      await restoreLastDocument();
    } catch (error) {
      libraryStatus = { error };
      showStoredLibraryStatus();
      // Said where the learner looks too: the list and the empty reader.
      setLibraryUnavailable(error);
    }
  }

  const slot = (name: string, html: string) => `<div class="region" data-region="${name}">${html}</div>`;

  function layoutClass(): string {
    return libraryExpanded() ? "library-expanded" : "library-collapsed";
  }

  function setDocumentLanguage(): void {
    const locale = currentLocale();
    document.documentElement.lang = locale;
    document.documentElement.dir = localeDirection(locale);
  }

  function renderShell(): void {
    const root = document.querySelector<HTMLElement>("#app");
    if (!root) return;
    setDocumentLanguage();
    root.innerHTML = `<section class="shell">
        ${slot("topbar", topbar())}
        <div class="workspace ${layoutClass()}">
          ${slot("library", deps.library.markup())}
          ${deps.reader.markup()}
          <aside class="sidebar right-sidebar">${slot("study", deps.study.markup())}${slot("artifacts", deps.artifacts.markup())}</aside>
        </div>
      </section>
      ${slot("settings", deps.settings.markup())}
      ${slot("review", deps.review.markup())}
      ${slot("popover", popoverMarkup())}`;
    bindTopbar(root);
    for (const region of [deps.library, deps.reader, deps.study, deps.artifacts, deps.settings, deps.review]) {
      region.bind(root);
    }
    deps.bindPopover(root);
    void initialiseLibrary();
    deps.settings.afterRender();
    installSelectionTracking();
  }

  /** Draws one region's slot again; false when the shell is not drawn. */
  function drawRegion(name: string, region: Region): boolean {
    const target = document.querySelector<HTMLElement>(`[data-region="${name}"]`);
    if (!target) return false;
    target.innerHTML = region.markup();
    region.bind(target);
    return true;
  }

  // Only the texts change: the reader keeps its document, page and scroll
  // position, and every other region is drawn from its owners' state.
  function relabel(): void {
    setDocumentLanguage();
    const top = document.querySelector<HTMLElement>('[data-region="topbar"]');
    if (!top) return;
    top.innerHTML = topbar();
    bindTopbar(top);
    // The Review button with its due badge lives in the top bar.
    deps.review.bind(top);
    const settingsOpen = !document.querySelector<HTMLElement>("#desktop-settings")?.hidden;
    drawRegion("library", deps.library);
    drawRegion("study", deps.study);
    drawRegion("artifacts", deps.artifacts);
    drawRegion("settings", deps.settings);
    drawRegion("review", deps.review);
    drawRegion("popover", { markup: popoverMarkup, bind: deps.bindPopover });
    deps.reader.relabel();
    showStoredLibraryStatus();
    deps.settings.afterRender();
    if (settingsOpen) setSettingsOpen(true);
    // The language menu was drawn anew; the learner's focus goes back to it.
    document.querySelector<HTMLElement>("#locale")?.focus();
  }

  // The columns change; the library sidebar is drawn again for its toggle.
  function changeLayout(): void {
    const workspace = document.querySelector<HTMLElement>(".workspace");
    if (!workspace) return;
    workspace.classList.remove("library-expanded", "library-collapsed");
    workspace.classList.add(layoutClass());
    drawRegion("library", deps.library);
    document.querySelector<HTMLElement>("#toggle-library-sidebar")?.focus();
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

  events.on("locale-changed", relabel);
  events.on("library-sidebar-changed", changeLayout);
  events.on("document-opened", ({ document: doc }) => writeStored(STORAGE_KEYS.lastDocument, doc.id));
  // The removed document's view is gone; the frame is drawn again without it.
  events.on("document-closed", () => {
    writeStored(STORAGE_KEYS.lastDocument, null);
    renderShell();
  });

  return { renderShell, bootstrap, restoreLastDocument };
}

// Wires the page's modules together and starts it.
import "./styles.css";
import { createArtifactsPanel } from "./artifacts";
import { normalizeLocale } from "./i18n";
import { exitApp, invokeCommand, localFileUrl, restartApp } from "./ipc";
<<<<<<< HEAD
import { createLibrary } from "./library";
import { createReader } from "./reader";
import { bindPopover, captureSelection, readSelection } from "./selection";
import { createSettings } from "./settings";
import { createShell, showLibraryFailure, showLibraryStatus } from "./shell";
import { STORAGE_KEYS, readStored, state } from "./state";
import { createStudyPanel } from "./study";

state.currentLocale = normalizeLocale(readStored(STORAGE_KEYS.locale) ?? navigator.language);
state.libraryExpanded = readStored(STORAGE_KEYS.librarySidebar) === "expanded";

const artifacts = createArtifactsPanel();
const study = createStudyPanel();
const settings = createSettings({ showLibraryStatus, showLibraryFailure });
const reader = createReader({
  refreshDocuments: () => library.refreshDocuments(),
  refreshArtifacts: () => artifacts.refreshArtifacts(),
});
const library = createLibrary({
  openDocument: (doc) => reader.openDocument(doc),
  renderShell: () => shell.renderShell(),
  restoreReaderView: () => reader.restoreReaderView(),
  refreshArtifacts: () => artifacts.refreshArtifacts(),
  showLibraryStatus,
  clearReader: () => reader.clearReader(),
});
const shell = createShell({
  library,
  reader,
  study,
  artifacts,
  settings,
  bindPopover: (root) => bindPopover(root, { runStudyAction: (action) => study.runStudyAction(action) }),
  openDocument: (doc) => reader.openDocument(doc),
  startupStateArrived: () => study.showService(),
});
=======
import type { LibraryStatus } from "./records";
>>>>>>> main

// Reached by the browser and window tests and the benchmarks.
(window as unknown as Record<string, unknown>).orvaneBridge = {
  invokeCommand,
  localFileUrl,
  exitApp,
  restartApp,
  readSelection,
  captureSelection,
};

<<<<<<< HEAD
void shell.bootstrap();
=======
function showLibraryStatus(status: LibraryStatus, heading: string): void {
  const lines = [
    heading,
    `Documents: ${status.documents}`,
    `Notes: ${status.notes}`,
    `Study artifacts: ${status.study_artifacts}`,
    `Indexed passages: ${status.chunks}`,
  ].filter((line) => line !== "");
  document.querySelector("#library-result")!.textContent = lines.join("\n");
}

function renderShell(): void {
  const root = document.querySelector<HTMLElement>("#app");
  if (!root) return;
  root.innerHTML = `
    <section class="shell">
      <header class="topbar">
        <img class="brand-logo" src="/brand/orvane-tutor-logo.png" alt="Orvane Tutor" />
        <span id="reader-status-pill" class="status-pill">No document open</span>
      </header>
      <div class="workspace">
        <section class="panel">
          <p class="panel-kicker">Library</p>
          <pre id="library-result">Initialising the local library…</pre>
        </section>
      </div>
    </section>`;
  invokeCommand("init_local_library")
    .then((status) => showLibraryStatus(status, "Local library ready."))
    .catch((error: unknown) => {
      document.querySelector("#library-result")!.textContent =
        `Local library failed.\n${error instanceof Error ? error.message : String(error)}`;
    });
}

renderShell();
>>>>>>> main

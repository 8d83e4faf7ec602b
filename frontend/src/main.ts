// Wires the page's modules together and starts it.
import "katex/dist/katex.min.css";
import "./styles.css";
import { createArtifactsPanel } from "./artifacts";
import { normalizeLocale } from "./i18n";
import { exitApp, invokeCommand, localFileUrl, restartApp, subscribe } from "./ipc";
import { createLibrary } from "./library";
import { createReader } from "./reader";
import { bindPopover, captureSelection, readSelection } from "./selection";
import { createSettings } from "./settings";
import { createShell, showLibraryFailure, showLibraryStatus } from "./shell";
import { STORAGE_KEYS, readStored, state } from "./state";
import { createStudyPanel } from "./study";
import { check, relaunch } from "./updater-client";

state.currentLocale = normalizeLocale(readStored(STORAGE_KEYS.locale) ?? navigator.language);
state.libraryExpanded = readStored(STORAGE_KEYS.librarySidebar) === "expanded";

const artifacts = createArtifactsPanel();
const study = createStudyPanel({
  refreshArtifacts: () => artifacts.refreshArtifacts(),
  showPassage: (target) => reader.showPassage(target),
});
const settings = createSettings({
  showLibraryStatus,
  showLibraryFailure,
  refreshDocuments: () => library.refreshDocuments(),
  refreshArtifacts: () => artifacts.refreshArtifacts(),
  showService: () => study.showService(),
  updater: { check, relaunch },
});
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
  startupStateArrived: () => {
    study.showService();
    settings.startupStateArrived();
  },
});

// Reached by the browser and window tests and the benchmarks.
(window as unknown as Record<string, unknown>).orvaneBridge = {
  invokeCommand,
  subscribe,
  localFileUrl,
  exitApp,
  restartApp,
  readSelection,
  captureSelection,
};

void shell.bootstrap();

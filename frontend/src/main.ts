// Wires the page's modules together and starts it.
import "katex/dist/katex.min.css";
import "./styles.css";
import { createArtifactsPanel } from "./artifacts";
import { setLocale, startLocale } from "./i18n";
import { exitApp, invokeCommand, localFileUrl, restartApp, subscribe } from "./ipc";
import { startJobs } from "./jobs";
import { createLibrary } from "./library";
import { loadLibrarySidebar } from "./library_state";
import { createReader } from "./reader";
import { createReviewPanel } from "./review";
import { bindPopover, captureSelection, installSelectionShortcut, readSelection } from "./selection";
import { createSettings } from "./settings";
import { createShell, showLibraryFailure, showLibraryStatus } from "./shell";
import { STORAGE_KEYS, readStored } from "./storage";
import { createStudyPanel } from "./study";
import { check, relaunch } from "./updater-client";

setLocale(startLocale(readStored(STORAGE_KEYS.locale), navigator.language));
loadLibrarySidebar();

const artifacts = createArtifactsPanel();
const reader = createReader();
const study = createStudyPanel({
  showPassage: (target) => reader.showPassage(target),
});
const review = createReviewPanel({
  showPassage: (target) => reader.showPassage(target),
});
const settings = createSettings({
  showLibraryStatus,
  showLibraryFailure,
  updater: { check, relaunch },
});
const library = createLibrary({
  openDocument: (doc) => reader.openDocument(doc),
  showLibraryStatus,
});
const shell = createShell({
  library,
  reader,
  study,
  artifacts,
  settings,
  review,
  bindPopover: (root) =>
    bindPopover(root, {
      runStudyAction: (action) => study.runStudyAction(action),
      makeCard: (selection) => review.makeCardFromSelection(selection),
    }),
  openDocument: (doc) => reader.openDocument(doc),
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

installSelectionShortcut({ runStudyAction: (action) => study.runStudyAction(action) });
void shell.bootstrap();
void startJobs().catch((error: unknown) => console.warn("The background jobs could not be listed:", error));

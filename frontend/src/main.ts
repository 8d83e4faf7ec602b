// Start-up of the page: render the shell and initialise the library.
import "./styles.css";
import { exitApp, invokeCommand, localFileUrl, restartApp } from "./ipc";
import type { LibraryStatus } from "./records";

// Reached by the browser and window tests and the benchmarks.
(window as unknown as Record<string, unknown>).orvaneBridge = {
  invokeCommand,
  localFileUrl,
  exitApp,
  restartApp,
};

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

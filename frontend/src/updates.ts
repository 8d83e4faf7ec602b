// The App updates panel: check, ask, download with progress, install, restart.
//
// The updater is handed in (the desktop shell's in the window; a scripted one
// in tests), so this flow knows nothing of how updates travel.
import { errorText } from "./format";
import { translate, translateWith } from "./i18n";
import type { EventPayload } from "./ipc";

// The updater's events on the push channel, typed by the back end's topic table.
export type DownloadEvent = EventPayload<"updater.download">;

export interface UpdateHandle {
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

export interface Updater {
  check(): Promise<UpdateHandle | null>;
  relaunch(): Promise<void>;
}

// The update found by the last check, until it is installed; only the flow below changes it.
let pending: UpdateHandle | null = null;

export function pendingUpdate(): UpdateHandle | null {
  return pending;
}

export interface UpdateUi {
  /** The button stays disabled while one flow runs. */
  setBusy(busy: boolean): void;
  show(text: string): void;
  confirm(question: string): boolean;
}

/** Plain decimal numbers; "?" until the download says how large it is. */
export function updateProgressText(downloaded: number, total: number | undefined): string {
  return translateWith("desktop.updatesProgress", {
    downloaded: String(downloaded),
    total: total === undefined ? "?" : String(total),
  });
}

export async function runUpdateFlow(updater: Updater, ui: UpdateUi): Promise<void> {
  ui.setBusy(true);
  ui.show(translate("desktop.updatesChecking"));
  try {
    const update = await updater.check();
    pending = update;
    if (!update) {
      ui.show(translate("desktop.updatesUpToDate"));
      return;
    }
    const question = translateWith("desktop.updatesAvailable", { version: update.version });
    if (!ui.confirm(question)) {
      // The offer stays pending; the question remains as information.
      ui.show(question);
      return;
    }
    ui.show(translate("desktop.updatesDownloading"));
    const toInstall = pending ?? (await updater.check());
    if (!toInstall) throw new Error("No update is available to install.");
    let downloaded = 0;
    let total: number | undefined;
    await toInstall.downloadAndInstall((event) => {
      if (event.event === "Started") {
        const length = event.data.contentLength;
        total = typeof length === "number" && Number.isFinite(length) ? length : undefined;
      } else if (event.event === "Progress") {
        downloaded += event.data.chunkLength;
        ui.show(updateProgressText(downloaded, total));
      }
    });
    pending = null;
    await updater.relaunch();
  } catch (error) {
    ui.show(`${translate("desktop.updatesUnavailable")}\n${errorText(error)}`);
  } finally {
    ui.setBusy(false);
  }
}

/** The button's handler: holds the button and box of the render it started in. */
export function checkForUpdates(updater: Updater): Promise<void> {
  const button = document.querySelector<HTMLButtonElement>("#check-updates");
  const box = document.querySelector("#update-result");
  return runUpdateFlow(updater, {
    setBusy(busy) {
      if (button) button.disabled = busy;
    },
    show(text) {
      if (box) box.textContent = text;
    },
    confirm: (question) => window.confirm(question),
  });
}

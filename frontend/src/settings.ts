// The settings drawer over the right side of the window. This module holds
// the drawer itself, opening and closing it, and the local library panel;
// the AI service, key, Ollama, sign-in and update panels join the column.
import { escapeHtml } from "./format";
import { translate } from "./i18n";
import { invokeCommand } from "./ipc";
import type { LibraryStatus } from "./records";

export interface SettingsDeps {
  showLibraryStatus(status: LibraryStatus, heading: string): void;
  showLibraryFailure(error: unknown): void;
}

export function setSettingsOpen(open: boolean): void {
  const layer = document.querySelector<HTMLElement>("#desktop-settings");
  if (layer) layer.hidden = !open;
}

export function createSettings(deps: SettingsDeps) {
  function markup(): string {
    const t = (key: Parameters<typeof translate>[0]) => escapeHtml(translate(key));
    return `<div id="desktop-settings" class="settings-layer" hidden>
      <button type="button" id="settings-scrim" class="settings-scrim" aria-label="${t("desktop.closeSettings")}"></button>
      <aside class="settings-drawer" aria-label="${t("desktop.settings")}">
        <header class="settings-header">
          <div>
            <div class="panel-kicker">${t("desktop.settings")}</div>
            <strong>${t("desktop.settingsTitle")}</strong>
          </div>
          <button type="button" id="settings-close" class="icon-button" title="${t("desktop.closeSettings")}" aria-label="${t("desktop.closeSettings")}">x</button>
        </header>
        <div class="settings-scroll">
          <section class="panel compact-panel" id="settings-library-panel">
            <div class="panel-kicker">${t("desktop.localLibrary")}</div>
            <button type="button" id="init-library" class="secondary-button">${t("desktop.initLibrary")}</button>
            <pre id="library-result">${t("desktop.localLibrary")}</pre>
          </section>
        </div>
      </aside>
    </div>`;
  }

  async function initLibrary(): Promise<void> {
    try {
      deps.showLibraryStatus(await invokeCommand("init_local_library", {}), translate("desktop.libraryReady"));
    } catch (error) {
      deps.showLibraryFailure(error);
    }
  }

  function bind(root: HTMLElement): void {
    root.querySelector("#settings-open")?.addEventListener("click", () => setSettingsOpen(true));
    root.querySelector("#settings-close")?.addEventListener("click", () => setSettingsOpen(false));
    root.querySelector("#settings-scrim")?.addEventListener("click", () => setSettingsOpen(false));
    root.querySelector("#init-library")?.addEventListener("click", () => void initLibrary());
  }

  /** Work a full render starts after the library: statuses and defaults of the panels. */
  function afterRender(): void {}

  return { markup, bind, afterRender };
}

// The settings drawer over the right side of the window: the AI service and
// model, the AI keys, the passage ranking, text recognition languages and
// desired retention, the local library, Ollama, sign-in and app updates.
// This module holds the drawer's markup and binds its controls; the panels'
// work lives in ai_settings, signin and updates.
import {
  KEY_SERVICES,
  PREFERENCE_SERVICES,
  aiPreferences,
  fillDefaultModel,
  ollamaStatus,
  ollamaStatusText,
  refreshKeyStatus,
  refreshOllamaStatus,
  saveAiPreferences,
  saveProviderKey,
  savedPreferencesLabel,
} from "./ai_settings";
import { refreshArtifacts } from "./artifacts";
import { runBusy, showBusyButtons } from "./busy";
import { escapeHtml, serviceLabel } from "./format";
import { translate, type MessageKey } from "./i18n";
import { invokeCommand } from "./ipc";
import { refreshDocuments } from "./library_state";
import { bindStudySettings, loadStudySettings, studySettingsMarkup } from "./study_settings";
import type { LibraryStatus, SemanticSearchSettings } from "./generated/records";
import { browserSignIn, isSignedIn, passwordSignIn } from "./signin";
import { checkForUpdates, type Updater } from "./updates";

export interface SettingsDeps {
  showLibraryStatus(status: LibraryStatus, heading: string): void;
  showLibraryFailure(error: unknown): void;
  updater: Updater;
}

// Where the focus was when the drawer opened; it goes back there on close.
let focusBeforeOpen: HTMLElement | null = null;

const FOCUSABLE = "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]";

/** Opens or closes the drawer; opening moves the focus into it (to `focusTarget` when given). */
export function setSettingsOpen(open: boolean, focusTarget?: string): void {
  const layer = document.querySelector<HTMLElement>("#desktop-settings");
  if (!layer) return;
  const wasOpen = !layer.hidden;
  layer.hidden = !open;
  if (open) {
    if (!wasOpen && document.activeElement instanceof HTMLElement) focusBeforeOpen = document.activeElement;
    const target = focusTarget ? layer.querySelector<HTMLElement>(focusTarget) : null;
    (target ?? layer.querySelector<HTMLElement>("#settings-close"))?.focus();
  } else if (wasOpen) {
    const back = focusBeforeOpen;
    focusBeforeOpen = null;
    if (back?.isConnected) back.focus();
  }
}

/** Tab and Shift+Tab go round the drawer's controls; Escape closes it. */
function keepFocusInDrawer(event: KeyboardEvent, layer: HTMLElement): void {
  if (event.key === "Escape") {
    event.preventDefault();
    setSettingsOpen(false);
    return;
  }
  if (event.key !== "Tab") return;
  const stops = Array.from(layer.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => element.offsetParent !== null || element === document.activeElement,
  );
  if (stops.length === 0) return;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const at = document.activeElement;
  if (event.shiftKey && (at === first || !layer.contains(at))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === last || !layer.contains(at))) {
    event.preventDefault();
    first.focus();
  }
}

const t = (key: MessageKey) => escapeHtml(translate(key));

function options(ids: readonly string[], selected: string): string {
  return ids
    .map((id) => `<option value="${id}"${id === selected ? " selected" : ""}>${escapeHtml(serviceLabel(id))}</option>`)
    .join("");
}

function authText(): string {
  return translate(isSignedIn() ? "desktop.signedIn" : "desktop.noToken");
}

function panels(): string {
  const prefs = aiPreferences();
  return `<section class="panel settings-panel" id="settings-ai-panel">
      <div class="panel-heading">
        <strong>${t("desktop.aiPreferences")}</strong>
        <span class="muted-count">${t("desktop.savedUntilChanged")}</span>
      </div>
      <select id="chat-provider" aria-label="${t("desktop.provider")}">${options(PREFERENCE_SERVICES, prefs.provider)}</select>
      <input type="text" id="chat-model" placeholder="${t("desktop.chatModel")}" aria-label="${t("desktop.chatModel")}" value="${escapeHtml(prefs.model)}" />
      <button type="button" id="save-ai-preferences" class="primary-button">${t("desktop.saveAiPreferences")}</button>
      <div id="ai-preferences-result" class="muted">${escapeHtml(savedPreferencesLabel())}</div>
    </section>
    <section class="panel settings-panel" id="settings-key-panel">
      <div class="panel-kicker">${t("desktop.providerKey")}</div>
      <select id="provider" aria-label="${t("desktop.providerKey")}">${options(KEY_SERVICES, "")}</select>
      <input type="password" id="api-key" autocomplete="off" placeholder="${t("desktop.providerKey")}" aria-label="${t("desktop.providerKey")}" />
      <button type="button" id="save-key" class="secondary-button">${t("desktop.saveKey")}</button>
      <pre id="key-result">${t("desktop.noKey")}</pre>
    </section>
    <section class="panel settings-panel" id="settings-ranking-panel">
      <div class="panel-kicker">${t("desktop.passageRanking")}</div>
      <select id="passage-ranking" aria-label="${t("desktop.passageRanking")}">
        <option value="relevance">${t("desktop.passageRankingRelevance")}</option>
        <option value="keyword">${t("desktop.passageRankingKeyword")}</option>
      </select>
    </section>
    <section class="panel settings-panel" id="settings-semantic-panel">
      <div class="panel-kicker">${t("desktop.semanticSearch")}</div>
      <label class="inline-check"><input id="semantic-search" type="checkbox" /> ${t("desktop.semanticSearchOn")}</label>
      <input type="text" id="embedding-model" placeholder="nomic-embed-text" aria-label="${t("desktop.embeddingModel")}" title="${t("desktop.embeddingModel")}" />
      <p class="muted">${t("desktop.semanticSearchHint")}</p>
    </section>
    ${studySettingsMarkup()}
    <section class="panel settings-panel" id="settings-library-panel">
      <div class="panel-kicker">${t("desktop.localLibrary")}</div>
      <button type="button" id="init-library" class="secondary-button">${t("desktop.initLibrary")}</button>
      <pre id="library-result">${t("desktop.localLibrary")}</pre>
    </section>
    <section class="panel settings-panel" id="settings-ollama-panel">
      <div class="panel-kicker">Ollama</div>
      <button type="button" id="refresh-ollama" class="secondary-button">${t("desktop.refreshOllama")}</button>
      <pre id="ollama-result">${escapeHtml(ollamaStatusText(ollamaStatus()))}</pre>
    </section>
    <section class="panel settings-panel" id="settings-login-panel">
      <div class="panel-kicker">${t("desktop.login")}</div>
      <button type="button" id="browser-login" class="primary-button">${t("desktop.browserLogin")}</button>
      <p class="muted">${t("desktop.browserLoginHint")}</p>
      <input type="text" id="username" autocomplete="username" placeholder="${t("desktop.username")}" aria-label="${t("desktop.username")}" />
      <input type="password" id="password" autocomplete="current-password" placeholder="${t("desktop.password")}" aria-label="${t("desktop.password")}" />
      <button type="button" id="login" class="secondary-button">${t("desktop.login")}</button>
      <pre id="auth-result">${escapeHtml(authText())}</pre>
    </section>
    <section class="panel settings-panel" id="settings-updates-panel">
      <div class="panel-kicker">${t("desktop.updates")}</div>
      <button type="button" id="check-updates" class="secondary-button">${t("desktop.checkUpdates")}</button>
      <pre id="update-result">${t("desktop.updatesIdle")}</pre>
    </section>`;
}

export function createSettings(deps: SettingsDeps) {
  // The first render is painted before the saved preferences and token are
  // read; the work that depends on them waits for them once.
  let arrived: () => void = () => undefined;
  const startupState = new Promise<void>((resolve) => {
    arrived = resolve;
  });

  function markup(): string {
    return `<div id="desktop-settings" class="settings-layer" role="dialog" aria-modal="true" aria-label="${t("desktop.settings")}" hidden>
      <button type="button" id="settings-scrim" class="settings-scrim" aria-label="${t("desktop.closeSettings")}"></button>
      <aside class="settings-drawer" aria-label="${t("desktop.settings")}">
        <header class="settings-header">
          <div>
            <div class="panel-kicker">${t("desktop.settings")}</div>
            <strong>${t("desktop.settingsTitle")}</strong>
          </div>
          <button type="button" id="settings-close" class="icon-button" title="${t("desktop.closeSettings")}" aria-label="${t("desktop.closeSettings")}">x</button>
        </header>
        <div class="settings-scroll">${panels()}</div>
      </aside>
    </div>`;
  }

  async function initLibrary(): Promise<void> {
    try {
      deps.showLibraryStatus(await invokeCommand("init_local_library", {}), translate("desktop.libraryReady"));
      await refreshDocuments();
      await refreshArtifacts();
    } catch (error) {
      deps.showLibraryFailure(error);
    }
  }

  // The ranking the study actions use is kept in the library; the select
  // shows the stored choice and stores a new one at once.
  async function showPassageRanking(): Promise<void> {
    const select = document.querySelector<HTMLSelectElement>("#passage-ranking");
    if (select) select.value = await invokeCommand("get_passage_ranking", {});
  }

  async function savePassageRanking(): Promise<void> {
    const select = document.querySelector<HTMLSelectElement>("#passage-ranking");
    if (!select) return;
    const ranking = select.value === "keyword" ? "keyword" : "relevance";
    select.value = await invokeCommand("set_passage_ranking", { ranking });
  }

  // Semantic search is kept in the library too: turning it on (or naming
  // another model) stores it at once, and the back end starts preparing the
  // passages in the background.
  function showSemanticSearchSettings(settings: SemanticSearchSettings): void {
    const box = document.querySelector<HTMLInputElement>("#semantic-search");
    const model = document.querySelector<HTMLInputElement>("#embedding-model");
    if (box) box.checked = settings.enabled;
    if (model) model.value = settings.model;
  }

  async function showSemanticSearch(): Promise<void> {
    showSemanticSearchSettings(await invokeCommand("get_semantic_search", {}));
  }

  async function saveSemanticSearch(): Promise<void> {
    const box = document.querySelector<HTMLInputElement>("#semantic-search");
    const model = document.querySelector<HTMLInputElement>("#embedding-model");
    if (!box || !model) return;
    showSemanticSearchSettings(
      await invokeCommand("set_semantic_search", { enabled: box.checked, model: model.value }),
    );
  }

  function bind(root: HTMLElement): void {
    const on = (id: string, event: string, handler: () => unknown) =>
      root.querySelector(`#${id}`)?.addEventListener(event, () => void handler());
    const layer = root.querySelector<HTMLElement>("#desktop-settings");
    layer?.addEventListener("keydown", (event) => keepFocusInDrawer(event, layer));
    on("settings-close", "click", () => setSettingsOpen(false));
    on("settings-scrim", "click", () => setSettingsOpen(false));
    on("chat-provider", "change", () => fillDefaultModel(true));
    on("save-ai-preferences", "click", saveAiPreferences);
    on("provider", "change", refreshKeyStatus);
    // Each button shows that its work is under way, and starts it once.
    const busy = (id: string, work: () => Promise<unknown>) => on(id, "click", () => runBusy(id, work));
    busy("save-key", saveProviderKey);
    on("passage-ranking", "change", () => savePassageRanking().catch(deps.showLibraryFailure));
    on("semantic-search", "change", () => saveSemanticSearch().catch(deps.showLibraryFailure));
    on("embedding-model", "change", () => saveSemanticSearch().catch(deps.showLibraryFailure));
    busy("init-library", initLibrary);
    busy("refresh-ollama", refreshOllamaStatus);
    busy("login", passwordSignIn);
    busy("browser-login", browserSignIn);
    busy("check-updates", () => checkForUpdates(deps.updater));
    bindStudySettings(root);
    showBusyButtons();
  }

  /** Work a full render starts after the library: statuses and defaults of the panels. */
  function afterRender(): void {
    void loadStudySettings();
    void startupState.then(() => {
      void refreshOllamaStatus();
      void refreshKeyStatus();
      void showPassageRanking().catch(() => undefined);
      void showSemanticSearch().catch(() => undefined);
      // Before the Ollama answer can arrive: an empty saved model shows the
      // service's default, and the status then finds the field filled.
      fillDefaultModel(false);
    });
  }

  /** The saved preferences and token are known: show them in the drawer already painted. */
  function startupStateArrived(): void {
    const select = document.querySelector<HTMLSelectElement>("#chat-provider");
    const field = document.querySelector<HTMLInputElement>("#chat-model");
    const { provider, model } = aiPreferences();
    if (select) select.value = provider;
    if (field) field.value = model;
    const label = document.querySelector("#ai-preferences-result");
    if (label) label.textContent = savedPreferencesLabel();
    const auth = document.querySelector("#auth-result");
    if (auth) auth.textContent = authText();
    arrived();
  }

  return { markup, bind, afterRender, startupStateArrived };
}

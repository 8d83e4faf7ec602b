// The AI service panels of the settings drawer: the saved service and model,
// the per-service keys, and the local Ollama server's status.
//
// This module owns the saved preferences and the last Ollama status; a change
// of the preferences is announced to the page.
//
// The rules (which default a service has, when the model field takes it, how
// a status reads) are plain functions of their inputs so they can be checked
// without a page; the DOM functions below only read and write the controls.
import * as events from "./events";
import { errorText, preferencesLabel, serviceLabel } from "./format";
import { AI_SERVICES } from "./generated/services";
import { translate, translateCode, translateWith, type MessageKey } from "./i18n";
import { invokeCommand } from "./ipc";
import type { AiPreferences, OllamaStatus, ProviderKeyStatus } from "./generated/records";

/** The services a key can be saved for, in the service table's order. */
export const KEY_SERVICES = AI_SERVICES.map((service) => service.id);

/** The service select of the AI preferences panel: no service, the local server, then the rest. */
export const PREFERENCE_SERVICES = [
  "local_retrieval",
  "ollama",
  ...KEY_SERVICES.filter((id) => id !== "ollama"),
] as const;

const DEFAULT_MODELS: ReadonlyMap<string, string> = new Map(
  AI_SERVICES.map((service) => [service.id, service.defaultModel]),
);

/** The model a service starts with; Ollama's is the first model the server has. */
export function defaultModelFor(provider: string, ollama: OllamaStatus | null): string {
  if (provider === "ollama") return ollama?.models?.[0]?.name || (DEFAULT_MODELS.get("ollama") ?? "");
  return DEFAULT_MODELS.get(provider) ?? "";
}

/** The part of an input element the default-model rule touches. */
export interface ModelField {
  value: string;
  dataset: DOMStringMap;
}

/**
 * Gives the field the service's default when it is forced, blank, or still
 * shows the default it was last given, so a model typed by hand survives
 * everything but a change of service. The field always remembers the new
 * default, which is what lets the next change recognise an untouched field.
 */
export function applyDefaultModel(field: ModelField, nextDefault: string, force: boolean): void {
  const previous = field.dataset.defaultModel ?? "";
  if (force || field.value.trim() === "" || field.value === previous) field.value = nextDefault;
  field.dataset.defaultModel = nextDefault;
}

type Translate = (key: MessageKey) => string;

/** The Ollama box: unknown, unavailable with the reason, or the models found. */
export function ollamaStatusText(status: OllamaStatus | null, t: Translate = translate): string {
  if (!status) return t("desktop.ollamaUnknown");
  if (!status.available) return [t("desktop.ollamaUnavailable"), status.endpoint ?? "", status.error ?? ""].join("\n");
  const models = (status.models ?? []).map((model) =>
    [model.name ?? "", model.parameter_size ?? "", model.quantization_level ?? ""].join(" ").trim(),
  );
  return [t("desktop.ollamaAvailable"), status.endpoint ?? "", ...(models.length ? models : [t("desktop.ollamaNoModels")])].join(
    "\n",
  );
}

let preferences: AiPreferences = { provider: "local_retrieval", model: "" };
let ollama: OllamaStatus | null = null;

/** The AI service and model every study action uses. */
export function aiPreferences(): Readonly<AiPreferences> {
  return preferences;
}

function setAiPreferences(next: AiPreferences): void {
  preferences = next;
  events.emit("ai-preferences-changed", { preferences });
}

/** The last status read from the Ollama server; none before the first. */
export function ollamaStatus(): Readonly<OllamaStatus> | null {
  return ollama;
}

/** The saved preferences at start; without an answer the local default stays. */
export async function loadAiPreferences(): Promise<void> {
  let saved: AiPreferences;
  try {
    saved = await invokeCommand("get_local_ai_preferences", {});
  } catch {
    return;
  }
  setAiPreferences(saved);
}

/** The label of what is saved, as the pill and the result line show it. */
export function savedPreferencesLabel(): string {
  return preferencesLabel(preferences.provider, preferences.model);
}

const byId = <T extends HTMLElement>(id: string) => document.querySelector<T>(`#${id}`);

export function fillDefaultModel(force: boolean): void {
  const select = byId<HTMLSelectElement>("chat-provider");
  const field = byId<HTMLInputElement>("chat-model");
  if (!field) return;
  applyDefaultModel(field, defaultModelFor(select?.value ?? "", ollama), force);
}

export async function saveAiPreferences(): Promise<void> {
  const provider = byId<HTMLSelectElement>("chat-provider")?.value ?? "local_retrieval";
  const model = byId<HTMLInputElement>("chat-model")?.value ?? "";
  try {
    setAiPreferences(await invokeCommand("save_local_ai_preferences", { provider, model }));
    const result = byId("ai-preferences-result");
    if (result) result.textContent = translateWith("desktop.aiPreferencesSaved", { service: savedPreferencesLabel() });
  } catch (error) {
    const result = byId("ai-preferences-result");
    if (result) result.textContent = `${translate("desktop.aiPreferencesFailed")}\n${errorText(error)}`;
  }
}

// A failed save or status read leaves the box as it was.
export async function saveProviderKey(): Promise<void> {
  const provider = byId<HTMLSelectElement>("provider")?.value ?? "";
  const apiKey = byId<HTMLInputElement>("api-key")?.value ?? "";
  const box = byId("key-result");
  try {
    const saved = await invokeCommand("save_local_provider_key", { provider, apiKey });
    if (box) box.textContent = String(saved);
  } catch (error) {
    if (box) box.textContent = `${translate("desktop.saveKeyFailed")}\n${errorText(error)}`;
  }
}

/** The key panel's line for a key status: where the key is, or why it cannot be known. */
export function keyStatusText(status: ProviderKeyStatus): string {
  if (status.storage === "unavailable") {
    const cause = translateCode("desktop.error.", status.error_code, {}) ?? status.error_code;
    return `${translate("desktop.keyStoreUnavailable")}\n${cause}`;
  }
  return status.stored ? `${translate("desktop.keyStored")}: ${serviceLabel(status.provider)}` : translate("desktop.noKey");
}

export async function refreshKeyStatus(): Promise<void> {
  const select = byId<HTMLSelectElement>("provider");
  const box = byId("key-result");
  if (!select || !box) return;
  try {
    const status = await invokeCommand("get_local_provider_key_status", { provider: select.value });
    box.textContent = keyStatusText(status);
  } catch {
    // Nothing new is shown.
  }
}

export async function refreshOllamaStatus(): Promise<void> {
  let status: OllamaStatus;
  try {
    status = await invokeCommand("get_ollama_status", {});
  } catch {
    return;
  }
  ollama = status;
  const box = byId("ollama-result");
  if (box) box.textContent = ollamaStatusText(status);
  const select = byId<HTMLSelectElement>("chat-provider");
  const field = byId<HTMLInputElement>("chat-model");
  const first = status.models?.[0]?.name;
  if (select?.value === "ollama" && field && field.value.trim() === "" && first) {
    field.value = first;
    field.dataset.defaultModel = first;
  }
}

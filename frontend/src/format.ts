// Small shared text helpers: escaping for markup, error texts, service names.
import { translate, translateCode } from "./i18n";
import { AI_SERVICES } from "./generated/services";
import { CommandError, ServiceRequestError } from "./ipc";
import type { ParseDiagnostic } from "./generated/records";

const HTML_ESCAPES: ReadonlyArray<[RegExp, string]> = [
  [/&/g, "&amp;"],
  [/</g, "&lt;"],
  [/>/g, "&gt;"],
  [/"/g, "&quot;"],
  [/'/g, "&#039;"],
];

/** Safe for element content and quoted attribute values alike. */
export function escapeHtml(text: unknown): string {
  let out = String(text ?? "");
  for (const [pattern, replacement] of HTML_ESCAPES) out = out.replace(pattern, replacement);
  return out;
}

/**
 * The text shown for a failure. A request that could not reach the online
 * service reads as the service-unreachable text: Chromium says "Failed to
 * fetch"; WebKit says "Load failed", but it says that of every failed load, so
 * it counts only for requests to the online service — a local route keeps the
 * back end's own text. A command error whose code the catalogue knows reads
 * in the learner's language.
 */
export function errorText(error: unknown): string {
  if (error instanceof CommandError) {
    const translated = translateCode("desktop.error.", error.code, error.params);
    if (translated !== null) return translated;
  }
  const text = error instanceof Error ? error.message : String(error);
  if (text.includes("Failed to fetch")) return translate("desktop.backendUnavailable");
  if (error instanceof ServiceRequestError && text.includes("Load failed")) {
    return translate("desktop.backendUnavailable");
  }
  return text;
}

/**
 * A diagnostic as shown: the catalogue's text for its code when there is one
 * (filled with `values`, what the page knows of the record it came with),
 * else the back end's message.
 */
export function diagnosticText(diagnostic: ParseDiagnostic, values: Readonly<Record<string, string>> = {}): string {
  return translateCode("desktop.diagnostic.", diagnostic.code, values) ?? diagnostic.message;
}

const SERVICE_NAMES: ReadonlyMap<string, string> = new Map([
  ["local_retrieval", "Local"],
  ...AI_SERVICES.map((service): [string, string] => [service.id, service.label]),
]);

/** "ollama:llama3.2:latest" reads "Ollama (llama3.2)". */
export function serviceLabel(id: string): string {
  const [service, model] = id.split(":");
  const name = SERVICE_NAMES.get(service) ?? service;
  return model !== undefined ? `${name} (${model})` : name;
}

/** The label of saved preferences: the service, with the model when one is set. */
export function preferencesLabel(provider: string, model: string): string {
  return serviceLabel(model ? `${provider}:${model}` : provider);
}

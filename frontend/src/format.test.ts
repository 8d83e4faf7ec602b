import { afterEach, describe, expect, test } from "vitest";
import { diagnosticText, errorText, escapeHtml, preferencesLabel, serviceLabel } from "./format";
import { CommandError, ServiceRequestError } from "./ipc";
import { setLocale } from "./i18n";

afterEach(() => {
  setLocale("en");
});

const UNAVAILABLE = "Online services are unavailable. Reading and your local library still work.";

describe("escapeHtml", () => {
  test.each([
    ["plain text", "Biology notes", "Biology notes"],
    ["markup", "<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"],
    ["ampersand first, so entities are not doubled wrong", "&lt;", "&amp;lt;"],
    ["both quotes for attribute values", `a "b" 'c'`, "a &quot;b&quot; &#039;c&#039;"],
    ["an attribute break-out", `x" onmouseover="alert(1)`, "x&quot; onmouseover=&quot;alert(1)"],
    ["numbers become text", 42, "42"],
    ["null becomes empty", null, ""],
  ])("%s", (_name, input, expected) => {
    expect(escapeHtml(input)).toBe(expected);
  });
});

describe("errorText", () => {
  test.each([
    ["a command error keeps the back end's text", new CommandError("x", "Document not found."), "Document not found."],
    ["Chromium's unreachable fetch", new TypeError("Failed to fetch"), UNAVAILABLE],
    ["Failed to fetch inside a longer text", new CommandError("x", "TypeError: Failed to fetch"), UNAVAILABLE],
    ["WebKit's wording on a request to the online service", new ServiceRequestError("Load failed"), UNAVAILABLE],
    [
      "WebKit's wording on a local route keeps its text",
      new CommandError("read_local_document_bytes", "Load failed"),
      "Load failed",
    ],
    ["a thrown string", "No file selected", "No file selected"],
    ["anything else as text", 404, "404"],
  ])("%s", (_name, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});

// The back end's wording may change; the code and its values decide the text.
describe("errorText of a command error with a code", () => {
  const noKey = new CommandError("local_document_chat", "Reworded: there is no key.", "ai.no_key", {
    provider: "openai",
  });
  const serviceError = new CommandError("local_document_chat", "Reworded: the service said no.", "ai.service_error", {
    status: "429 Too Many Requests",
    body: '{"error":{"message":"slow {down}"}}',
  });

  test.each([
    ["en", noKey, "No AI key saved for openai."],
    ["de", noKey, "Kein KI-Schlüssel für openai gespeichert."],
    [
      "en",
      serviceError,
      'The selected AI service returned an error (429 Too Many Requests): {"error":{"message":"slow {down}"}}',
    ],
    [
      "de",
      serviceError,
      'Der ausgewählte KI-Dienst hat einen Fehler gemeldet (429 Too Many Requests): {"error":{"message":"slow {down}"}}',
    ],
    ["de", new CommandError("open_local_document", "Dialog closed.", "dialog.cancelled"), "Dialog closed."],
    ["de", new CommandError("x", "Database is locked.", ""), "Database is locked."],
  ])("%s: %s", (locale, error, expected) => {
    setLocale(locale);
    expect(errorText(error)).toBe(expected);
  });

  test("a value holding a placeholder's name is placed as it is", () => {
    const error = new CommandError("x", "", "ai.service_error", { status: "{body}", body: "{status}" });
    expect(errorText(error)).toBe("The selected AI service returned an error ({body}): {status}");
  });
});

describe("diagnosticText", () => {
  test.each([
    ["en", { level: "warning", code: "no_chunks", message: "Reworded." }, {}, "No indexed passages are available for AI assistance yet."],
    ["de", { level: "info", code: "provider_synthesis", message: "Reworded." }, { model: "llama3.2:latest" }, "Antwort mit llama3.2:latest erstellt."],
    ["de", { level: "info", code: "parse_complete", message: "PDF document prepared." }, {}, "PDF document prepared."],
  ])("%s: %j", (locale, diagnostic, values, expected) => {
    setLocale(locale);
    expect(diagnosticText(diagnostic, values)).toBe(expected);
  });
});

describe("serviceLabel", () => {
  test.each([
    ["local_retrieval", "Local"],
    ["openai", "OpenAI"],
    ["openrouter", "OpenRouter"],
    ["claude", "Claude"],
    ["gemini", "Gemini"],
    ["deepseek", "DeepSeek"],
    ["ollama", "Ollama"],
    ["openai:gpt-4o-mini", "OpenAI (gpt-4o-mini)"],
    ["ollama:llama3.2:latest", "Ollama (llama3.2)"],
    ["openrouter:openai/gpt-4o-mini", "OpenRouter (openai/gpt-4o-mini)"],
    ["mistral", "mistral"],
    ["mistral:large", "mistral (large)"],
    ["constructor", "constructor"],
  ])("%s reads %s", (id, expected) => {
    expect(serviceLabel(id)).toBe(expected);
  });

  test("preferences show the model only when one is set", () => {
    expect(preferencesLabel("local_retrieval", "")).toBe("Local");
    expect(preferencesLabel("ollama", "llama3.2:latest")).toBe("Ollama (llama3.2)");
  });
});

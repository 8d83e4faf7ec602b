import { describe, expect, test } from "vitest";
import { errorText, escapeHtml, preferencesLabel, serviceLabel } from "./format";
import { CommandError, ServiceRequestError } from "./ipc";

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

import { afterEach, describe, expect, test } from "vitest";
import { applyDefaultModel, defaultModelFor, keyStatusText, ollamaStatusText, type ModelField } from "./ai_settings";
import type { OllamaStatus } from "./generated/records";
import { setLocale } from "./i18n";

afterEach(() => {
  setLocale("en");
});

const withModels: OllamaStatus = {
  available: true,
  endpoint: "http://localhost:11434",
  error: "",
  models: [
    { name: "qwen2.5:7b", size: 1, parameter_size: "7.6B", quantization_level: "Q4_K_M" },
    { name: "llama3.2:latest", size: 2, parameter_size: "3.2B", quantization_level: "Q4_0" },
  ],
};

describe("defaultModelFor", () => {
  test.each([
    ["ollama", null, "llama3.2:latest"],
    ["ollama", { ...withModels, models: [] }, "llama3.2:latest"],
    ["ollama", withModels, "qwen2.5:7b"],
    ["openai", withModels, "gpt-4o-mini"],
    ["openrouter", null, "openai/gpt-4o-mini"],
    ["claude", null, "claude-sonnet-4-20250514"],
    ["gemini", null, "gemini-2.0-flash"],
    ["deepseek", null, "deepseek-chat"],
    ["local_retrieval", withModels, ""],
    ["", null, ""],
    ["toString", null, ""],
  ] as Array<[string, OllamaStatus | null, string]>)("%s with %j gives %j", (provider, status, expected) => {
    expect(defaultModelFor(provider, status)).toBe(expected);
  });
});

function field(value: string, defaultModel?: string): ModelField {
  return { value, dataset: defaultModel === undefined ? {} : { defaultModel } };
}

describe("applyDefaultModel", () => {
  test.each([
    ["an empty field takes the default", field(""), "gpt-4o-mini", false, "gpt-4o-mini"],
    ["a blank field takes the default", field("   ", "x"), "gpt-4o-mini", false, "gpt-4o-mini"],
    ["the untouched previous default is replaced", field("qwen2.5:7b", "qwen2.5:7b"), "gpt-4o-mini", false, "gpt-4o-mini"],
    ["a model typed by hand stays without force", field("my-model", "qwen2.5:7b"), "gpt-4o-mini", false, "my-model"],
    ["a model typed by hand is replaced with force", field("my-model", "qwen2.5:7b"), "gpt-4o-mini", true, "gpt-4o-mini"],
    ["the previous default with spaces counts as typed", field(" gpt-4o-mini", "gpt-4o-mini"), "deepseek-chat", false, " gpt-4o-mini"],
    ["a field never given a default keeps its model", field("saved-model"), "gpt-4o-mini", false, "saved-model"],
    ["forcing to no service empties it", field("gpt-4o-mini", "gpt-4o-mini"), "", true, ""],
  ])("%s", (_name, input, nextDefault, force, expected) => {
    applyDefaultModel(input, nextDefault, force);
    expect(input.value).toBe(expected);
    expect(input.dataset.defaultModel).toBe(nextDefault);
  });

  test("choosing Ollama, then OpenAI, then typing, then changing the service", () => {
    const model = field("");
    applyDefaultModel(model, defaultModelFor("ollama", withModels), true);
    expect(model.value).toBe("qwen2.5:7b");
    applyDefaultModel(model, defaultModelFor("openai", withModels), true);
    expect(model.value).toBe("gpt-4o-mini");
    model.value = "gpt-4.1";
    applyDefaultModel(model, defaultModelFor("openai", withModels), false);
    expect(model.value).toBe("gpt-4.1");
    applyDefaultModel(model, defaultModelFor("deepseek", withModels), true);
    expect(model.value).toBe("deepseek-chat");
  });
});

describe("ollamaStatusText", () => {
  test.each([
    ["not checked", null, "Ollama status not checked yet."],
    [
      "unavailable: endpoint and reason on their own lines",
      { available: false, endpoint: "http://localhost:11434", error: "Connection refused", models: [] },
      "Ollama is not available.\nhttp://localhost:11434\nConnection refused",
    ],
    [
      "available with models",
      withModels,
      "Ollama is available.\nhttp://localhost:11434\nqwen2.5:7b 7.6B Q4_K_M\nllama3.2:latest 3.2B Q4_0",
    ],
    [
      "absent details leave their places empty, trimmed at the ends",
      {
        ...withModels,
        models: [
          { name: "bare", size: 0, parameter_size: "", quantization_level: "" },
          { name: "half", size: 0, parameter_size: "", quantization_level: "Q8_0" },
        ],
      },
      "Ollama is available.\nhttp://localhost:11434\nbare\nhalf  Q8_0",
    ],
    ["available without models", { ...withModels, models: [] }, "Ollama is available.\nhttp://localhost:11434\nNo local Ollama model found."],
  ] as const)("%s", (_name, status, expected) => {
    expect(ollamaStatusText(status as OllamaStatus | null)).toBe(expected);
  });

  test("its own lines follow the interface language; the server's do not", () => {
    setLocale("de");
    const text = ollamaStatusText({ ...withModels, models: [] });
    expect(text.split("\n")[1]).toBe("http://localhost:11434");
    expect(text).not.toContain("No local Ollama model found.");
  });
});

describe("keyStatusText", () => {
  // An unreadable store must never read as "no key": the learner would set it again, and fail.
  test.each([
    [{ provider: "openai", stored: true, storage: "os_keychain", error_code: "" }, "AI key saved: OpenAI"],
    [{ provider: "openai", stored: false, storage: "none", error_code: "" }, "No AI key saved."],
    [
      { provider: "openai", stored: false, storage: "unavailable", error_code: "credentials.locked" },
      "The saved key cannot be read: the system keyring did not answer.\nThe default keyring is locked; unlock it and try again.",
    ],
    [
      { provider: "openai", stored: false, storage: "unavailable", error_code: "credentials.unavailable" },
      "The saved key cannot be read: the system keyring did not answer.\nNo system keyring could be reached. Start it (for example GNOME Keyring) or log in again, then try again.",
    ],
  ])("%j", (status, text) => {
    setLocale("en");
    expect(keyStatusText(status)).toBe(text);
  });
});

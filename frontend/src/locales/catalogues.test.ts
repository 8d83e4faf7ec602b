import { describe, expect, test } from "vitest";
import { catalogues, fillPlaceholders, LOCALES, lookup } from "../i18n";
import en, { type MessageKey } from "./en";
import { errorCodes } from "../generated/commands";

// Texts that read the same as the English ones: Hindi keeps seven English
// texts, and a few French words are spelt as in English.
const sameAsEnglish: Record<string, MessageKey[]> = {
  hi: [
    "desktop.documentTags",
    "desktop.favorite",
    "desktop.deleteDocument",
    "desktop.editArtifact",
    "desktop.deleteArtifact",
    "desktop.artifactTitle",
    "desktop.artifactBody",
  ],
  fr: ["desktop.selectionActions", "desktop.pdfPage", "desktop.documents", "desktop.notes", "desktop.sections"],
};

const englishKeys = Object.keys(en).sort() as MessageKey[];

function placeholders(text: string): string[] {
  return [...new Set(text.match(/\{[^{}]*\}/g) ?? [])].sort();
}

test("every locale of the selector has a catalogue, and no other", () => {
  expect(Object.keys(catalogues).sort()).toEqual(LOCALES.map((locale) => locale.code).sort());
});

describe.each(LOCALES.filter((locale) => locale.code !== "en"))("catalogue $code", ({ code, nativeName }) => {
  const catalogue = catalogues[code] as Record<MessageKey, string>;

  test("has exactly the English keys", () => {
    expect(Object.keys(catalogue).sort()).toEqual(englishKeys);
  });

  test("keeps every placeholder of the English text and adds none", () => {
    for (const key of englishKeys) {
      expect(placeholders(catalogue[key]), key).toEqual(placeholders(en[key]));
    }
  });

  test("holds plain texts that can be placed into markup as they are", () => {
    for (const key of englishKeys) {
      const text = catalogue[key];
      expect(text.trim(), key).not.toBe("");
      expect(text, key).not.toMatch(/[<>&]/);
      // A brace outside a placeholder would be left on screen.
      expect(text.replace(/\{\w+\}/g, ""), key).not.toMatch(/[{}]/);
    }
  });

  test("translates every text except those kept in English", () => {
    const kept = sameAsEnglish[code] ?? [];
    for (const key of englishKeys) {
      if (kept.includes(key)) expect(catalogue[key], key).toBe(en[key]);
      else expect(catalogue[key], key).not.toBe(en[key]);
    }
  });

  test("sends its own language name as the default target language", () => {
    expect(catalogue["desktop.defaultTargetLanguage"]).toBe(nativeName);
  });

  test("keeps the product name in the update hint", () => {
    expect(catalogue["desktop.updatesIdle"]).toContain("Orvane Tutor");
  });
});

test.each([
  ["en", "desktop.pdfPage", { page: 3, count: 12 }, "Page 3 / 12"],
  ["ja", "desktop.pdfPage", { page: 3, count: 12 }, "3 / 12 ページ"],
  ["ko", "desktop.pdfPage", { page: 3, count: 12 }, "3 / 12 페이지"],
  ["de", "desktop.defaultTargetLanguage", {}, "Deutsch"],
  ["fr", "desktop.defaultTargetLanguage", {}, "Français"],
  ["hi", "desktop.updatesProgress", { downloaded: 512, total: "?" }, "अपडेट डाउनलोड हो रहा है: ? में से 512 बाइट।"],
  ["ar", "desktop.loggedIn", { username: "mona" }, "تم تسجيل الدخول باسم mona."],
] as const)("%s: %s with %j", (code, key, values, expected) => {
  expect(fillPlaceholders(lookup(code, key), values)).toBe(expected);
});

test("every error text is kept under a code the back end gives", () => {
  const prefix = "desktop.error.";
  const keyed = englishKeys.filter((key) => key.startsWith(prefix)).map((key) => key.slice(prefix.length));
  expect(keyed.length).toBeGreaterThan(0);
  expect(keyed.filter((code) => !(errorCodes as readonly string[]).includes(code))).toEqual([]);
});

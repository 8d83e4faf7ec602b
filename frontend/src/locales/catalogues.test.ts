import { describe, expect, test } from "vitest";
import { fillPlaceholders, LOCALES, lookup } from "../i18n";
import en, { type Catalogue, type MessageKey } from "./en";
import ar from "./ar";
import de from "./de";
import es from "./es";
import fr from "./fr";
import hi from "./hi";
import id from "./id";
import ja from "./ja";
import ko from "./ko";
import pt from "./pt";
import ru from "./ru";
import zh from "./zh";

const translated: Record<string, Catalogue> = { fr, es, pt, ar, hi, zh, id, de, ja, ru, ko };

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

test("every locale of the selector but English has a catalogue", () => {
  const codes = LOCALES.map((locale) => locale.code).filter((code) => code !== "en");
  expect(Object.keys(translated).sort()).toEqual(codes.sort());
});

describe.each(LOCALES.filter((locale) => locale.code !== "en"))("catalogue $code", ({ code, nativeName }) => {
  const catalogue = translated[code];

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

  test("is what the page looks up, with every text translated except those kept in English", () => {
    const kept = sameAsEnglish[code] ?? [];
    for (const key of englishKeys) {
      expect(lookup(code, key), key).toBe(catalogue[key]);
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

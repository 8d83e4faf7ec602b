import { afterEach, describe, expect, test, vi } from "vitest";
import * as events from "./events";
import {
  LOCALES,
  catalogues,
  localeDirection,
  lookup,
  chooseLocale,
  currentLocale,
  normalizeLocale,
  setLocale,
  translate,
  translateWith,
} from "./i18n";
import en from "./locales/en";

afterEach(() => {
  setLocale("en");
  vi.unstubAllGlobals();
});

describe("normalizeLocale", () => {
  test.each([
    ["fr-CA", "fr"],
    ["zh-Hant-TW", "zh"],
    ["pt-BR", "pt"],
    ["ar", "ar"],
    ["tr", "en"],
    ["en-US", "en"],
    ["", "en"],
    [undefined, "en"],
    ["FR", "en"],
  ])("%s starts in %s", (tag, expected) => {
    expect(normalizeLocale(tag)).toBe(expected);
  });
});

test("only Arabic is right to left", () => {
  expect(LOCALES.filter((l) => localeDirection(l.code) === "rtl").map((l) => l.code)).toEqual(["ar"]);
  expect(localeDirection("he")).toBe("ltr");
});

describe("translateWith", () => {
  test.each([
    ["both placeholders", "desktop.pdfPage", { page: 3, count: 12 }, "Page 3 / 12"],
    ["a value with markup is placed as given", "desktop.readerSource", { title: "<b>x</b>" }, "Reader: <b>x</b>"],
    ["a placeholder without a value stays visible", "desktop.pdfPage", { page: 3 }, "Page 3 / {count}"],
    ["a value whose name does not occur changes nothing", "desktop.pdfLoading", { page: 1 }, "Loading PDF..."],
    ["a value that looks like a placeholder is not filled again", "desktop.pdfPage", { page: "{count}", count: 9 }, "Page 9 / 9"],
  ] as const)("%s", (_name, key, values, expected) => {
    expect(translateWith(key, values)).toBe(expected);
  });

  test("the quoted title of the removal question", () => {
    expect(translateWith("desktop.confirmDeleteDocument", { title: "Bio" })).toBe(
      'Remove "Bio" from the local library? The original file will not be deleted.',
    );
  });
});

test("the learner's choice is kept for the next run, then announced with the texts already switched", () => {
  const stored = new Map<string, string>();
  vi.stubGlobal("window", { localStorage: { setItem: (key: string, value: string) => void stored.set(key, value) } });
  const heard: string[] = [];
  const stop = events.on("locale-changed", ({ locale }) => heard.push(`${locale} ${translate("desktop.reader")}`));
  chooseLocale("de");
  stop();
  expect(currentLocale()).toBe("de");
  expect(stored.get("quenvel_desktop_locale")).toBe("de");
  expect(heard).toEqual([`de ${lookup("de", "desktop.reader")}`]);
});

describe("lookup", () => {
  test("a locale without its own text falls back to English, a key nowhere to itself", () => {
    setLocale("ko");
    expect(translate("desktop.language")).toBe(catalogues.ko?.["desktop.language"] ?? "Language");
    expect(lookup("xx", "desktop.reader")).toBe("Reader");
    expect(lookup("fr", "desktop.noSuchKey")).toBe("desktop.noSuchKey");
  });
});

// Every translated catalogue must fit the English one: the same keys, the
// same placeholders, and its own language name as the default target.
describe("catalogues", () => {
  const placeholders = (text: string) => (text.match(/\{[a-z]+\}/g) ?? []).sort();
  for (const [code, catalogue] of Object.entries(catalogues)) {
    test(`${code} matches the English keys and placeholders`, () => {
      const mismatched = Object.entries(en)
        .filter(([key, text]) => {
          const own = (catalogue as Record<string, string | undefined>)[key];
          return own === undefined || placeholders(own).join() !== placeholders(text).join();
        })
        .map(([key]) => key);
      expect(mismatched).toEqual([]);
      expect(Object.keys(catalogue).filter((key) => !(key in en))).toEqual([]);
      expect(catalogue["desktop.defaultTargetLanguage"]).toBe(LOCALES.find((l) => l.code === code)?.nativeName);
    });
  }
});

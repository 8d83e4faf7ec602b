// Interface texts by key in twelve locales, with placeholders in braces.
// Locales other than English are listed in `catalogues`; a locale without a
// catalogue of its own, or a key it lacks, falls back to English.
import en, { type Catalogue, type MessageKey } from "./locales/en";
import fr from "./locales/fr";
import es from "./locales/es";
import pt from "./locales/pt";
import ar from "./locales/ar";
import hi from "./locales/hi";
import zh from "./locales/zh";
import id from "./locales/id";
import de from "./locales/de";
import ja from "./locales/ja";
import ru from "./locales/ru";
import ko from "./locales/ko";
import * as events from "./events";
import { STORAGE_KEYS, writeStored } from "./storage";

export type { MessageKey } from "./locales/en";

export interface LocaleInfo {
  code: string;
  /** The language's own name: the selector text and default target language. */
  nativeName: string;
  direction: "ltr" | "rtl";
}

export const LOCALES: readonly LocaleInfo[] = [
  { code: "en", nativeName: "English", direction: "ltr" },
  { code: "fr", nativeName: "Français", direction: "ltr" },
  { code: "es", nativeName: "Español", direction: "ltr" },
  { code: "pt", nativeName: "Português", direction: "ltr" },
  { code: "ar", nativeName: "العربية", direction: "rtl" },
  { code: "hi", nativeName: "हिन्दी", direction: "ltr" },
  { code: "zh", nativeName: "中文", direction: "ltr" },
  { code: "id", nativeName: "Bahasa Indonesia", direction: "ltr" },
  { code: "de", nativeName: "Deutsch", direction: "ltr" },
  { code: "ja", nativeName: "日本語", direction: "ltr" },
  { code: "ru", nativeName: "Русский", direction: "ltr" },
  { code: "ko", nativeName: "한국어", direction: "ltr" },
];

export const DEFAULT_LOCALE = "en";

// One import line and one entry per translated locale.
export const catalogues: Readonly<Record<string, Partial<Catalogue>>> = {
  en,
  fr,
  es,
  pt,
  ar,
  hi,
  zh,
  id,
  de,
  ja,
  ru,
  ko,
};

export function normalizeLocale(tag: string | null | undefined): string {
  const primary = (tag ?? "").split("-")[0];
  return LOCALES.some((locale) => locale.code === primary) ? primary : DEFAULT_LOCALE;
}

export function localeDirection(code: string): "ltr" | "rtl" {
  return LOCALES.find((locale) => locale.code === code)?.direction ?? "ltr";
}

/** The locale at page start: the stored choice, else the browser's language. */
export function startLocale(stored: string | null, browserLanguage: string | undefined): string {
  return normalizeLocale(stored ?? browserLanguage);
}

export function nativeName(code: string): string {
  return LOCALES.find((locale) => locale.code === code)?.nativeName ?? code;
}

/** The text of `key` in `locale`, else in English, else the key itself. */
export function lookup(locale: string, key: MessageKey | string): string {
  const own = (catalogues[locale] as Record<string, string | undefined> | undefined)?.[key];
  if (own !== undefined) return own;
  const english = (en as Record<string, string | undefined>)[key];
  return english ?? key;
}

// The interface language; this module is its one owner.
let locale = DEFAULT_LOCALE;

export function currentLocale(): string {
  return locale;
}

/** Sets the language without announcing it: the page's start, before anything is drawn. */
export function setLocale(code: string): void {
  locale = code;
}

/** The learner's choice: kept for the next run and announced to the page. */
export function chooseLocale(code: string): void {
  locale = code;
  writeStored(STORAGE_KEYS.locale, code);
  events.emit("locale-changed", { locale: code });
}

export function translate(key: MessageKey): string {
  return lookup(locale, key);
}

/** Fills `{name}` placeholders in order; unknown names change nothing. */
export function fillPlaceholders(text: string, values: Record<string, string | number>): string {
  let out = text;
  for (const [name, value] of Object.entries(values)) {
    out = out.split(`{${name}}`).join(String(value));
  }
  return out;
}

export function translateWith(key: MessageKey, values: Record<string, string | number>): string {
  return fillPlaceholders(translate(key), values);
}

function isMessageKey(key: string): key is MessageKey {
  return Object.hasOwn(en, key);
}

/**
 * The catalogue's text for a back-end code (an error's or a diagnostic's)
 * in the current locale, with the values the back end sent filled in; null
 * when the catalogue has no key for the code, so the caller shows the back
 * end's own text. One pass over the text: a value is never searched for
 * placeholders itself (a service's reply may hold braces).
 */
export function translateCode(
  prefix: "desktop.error." | "desktop.diagnostic.",
  code: string,
  values: Readonly<Record<string, string>>,
): string | null {
  const key = prefix + code;
  if (code === "" || !isMessageKey(key)) return null;
  return translate(key).replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.hasOwn(values, name) ? values[name] : whole,
  );
}

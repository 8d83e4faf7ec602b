// How the review panel words times: an interval ("10 min", "2 days") in the
// learner's language through the platform's unit formatting, and the keys
// that drive a review session.

const MINUTE = 60;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

type Unit = "minute" | "hour" | "day" | "month" | "year";

/** The largest unit that reads naturally for this many seconds, and the rounded count of it. */
export function intervalParts(seconds: number): { value: number; unit: Unit } {
  const s = Math.max(0, seconds);
  if (s < HOUR) return { value: Math.max(1, Math.round(s / MINUTE)), unit: "minute" };
  if (s < DAY) return { value: Math.round(s / HOUR), unit: "hour" };
  if (s < 30 * DAY) return { value: Math.round(s / DAY), unit: "day" };
  if (s < 365 * DAY) return { value: Math.round((s / DAY / 30) * 10) / 10, unit: "month" };
  return { value: Math.round((s / DAY / 365) * 10) / 10, unit: "year" };
}

export function formatInterval(seconds: number, locale: string): string {
  const { value, unit } = intervalParts(seconds);
  try {
    return new Intl.NumberFormat(locale, { style: "unit", unit, unitDisplay: "short" }).format(value);
  } catch {
    return `${value} ${unit}`;
  }
}

export type ReviewKey = { kind: "show" } | { kind: "rate"; rating: 1 | 2 | 3 | 4 } | { kind: "undo" } | { kind: "close" };

/** What a key press means in a review session, or null for keys it leaves alone. */
export function reviewKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): ReviewKey | null {
  if (event.key === "Escape") return { kind: "close" };
  if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "z") return { kind: "undo" };
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  if (event.key === " " || event.key === "Spacebar") return { kind: "show" };
  if (event.key === "1" || event.key === "2" || event.key === "3" || event.key === "4") {
    return { kind: "rate", rating: Number(event.key) as 1 | 2 | 3 | 4 };
  }
  return null;
}

/** A prefilled question for a card made from a selection: its opening words, for the learner to edit. */
export function questionFromSelection(selection: string, words = 10): string {
  const all = selection.split(/\s+/u).filter((word) => word !== "");
  const opening = all.slice(0, words).join(" ");
  return all.length > words ? `${opening} …?` : `${opening}?`;
}

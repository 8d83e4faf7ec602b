// The work under way that a button started: while it runs the button is
// disabled and says it is working, after two seconds with the seconds
// elapsed, and a second click starts nothing. This module owns the list of
// work under way, so a render that draws the button again draws it busy.
import { translateWith } from "./i18n";

/** The button shows the elapsed seconds from this long on. */
export const SHOW_ELAPSED_AFTER_MS = 2000;

const started = new Map<string, number>();
const timers = new Map<string, number>();

export function isBusy(buttonId: string): boolean {
  return started.has(buttonId);
}

/** The text a busy button carries beside its label; empty before the elapsed seconds show. */
export function elapsedText(elapsedMs: number): string {
  if (elapsedMs < SHOW_ELAPSED_AFTER_MS) return "";
  return translateWith("desktop.workingFor", { seconds: Math.floor(elapsedMs / 1000) });
}

function show(buttonId: string): void {
  const button = document.getElementById(buttonId);
  if (!(button instanceof HTMLButtonElement)) return;
  const since = started.get(buttonId);
  const busy = since !== undefined;
  button.disabled = busy;
  button.classList.toggle("is-busy", busy);
  if (busy) button.setAttribute("aria-busy", "true");
  else button.removeAttribute("aria-busy");
  const text = busy ? elapsedText(Date.now() - since) : "";
  if (text === "") delete button.dataset.elapsed;
  else button.dataset.elapsed = text;
}

/** Draws every busy button again after a render replaced them. */
export function showBusyButtons(): void {
  for (const id of started.keys()) show(id);
}

/**
 * Runs `work` as the button's, unless work of that button is already under
 * way: then nothing is started and the result is undefined.
 */
export async function runBusy<T>(buttonId: string, work: () => Promise<T>): Promise<T | undefined> {
  if (started.has(buttonId)) return undefined;
  started.set(buttonId, Date.now());
  show(buttonId);
  timers.set(
    buttonId,
    window.setInterval(() => show(buttonId), 500),
  );
  try {
    return await work();
  } finally {
    window.clearInterval(timers.get(buttonId));
    timers.delete(buttonId);
    started.delete(buttonId);
    show(buttonId);
  }
}

// The self-updater, as the settings page uses it: check for a newer
// version, download and install it with progress events, then restart.
//
// Only the desktop window has an updater (the "orvaneUpdater" message
// handler of the shell). Served over HTTP by `serve` there is none, and
// every call rejects with an Error saying so. The shell keeps the offer's
// package address and signature; the page holds only the handle.
import { relayHandler } from "./bridge_relay";
import { restartApp, subscribe } from "./ipc";
import type { DownloadEvent } from "./updates";

export interface Update {
  readonly version: string;
  readonly currentVersion: string;
  // The release's publication date and notes, as the update server gave them.
  readonly date: string | null;
  readonly body: string | null;
  // Resolves once the new version is installed; the program keeps running
  // the old one until relaunch(). Events arrive in order.
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>;
}

const handler = relayHandler("orvaneUpdater");

export const NOT_AVAILABLE = "Updates are only available in the desktop window.";

export function updaterAvailable(): boolean {
  return handler !== undefined;
}

async function post(message: Record<string, unknown>): Promise<unknown> {
  if (!handler) throw new Error(NOT_AVAILABLE);
  try {
    return JSON.parse(String(await handler.postMessage(JSON.stringify(message))));
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

interface Offer {
  id: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

// The newer version the update server offers, or null when this one is the
// latest.
export async function check(): Promise<Update | null> {
  const reply = (await post({ action: "check" })) as { update: Offer | null };
  const offer = reply.update;
  if (offer === null) return null;
  return {
    version: offer.version,
    currentVersion: offer.currentVersion,
    date: offer.date,
    body: offer.body,
    async downloadAndInstall(onEvent?: (event: DownloadEvent) => void) {
      // The shell runs one download at a time, and its answer comes after
      // the download's last event.
      const unsubscribe = onEvent ? subscribe("updater.download", onEvent) : undefined;
      try {
        await post({ action: "install", id: offer.id });
      } finally {
        unsubscribe?.();
      }
    },
  };
}

// Starts the installed program anew and ends this one.
export async function relaunch(): Promise<void> {
  if (!handler) throw new Error(NOT_AVAILABLE);
  try {
    await restartApp();
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

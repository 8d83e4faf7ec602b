// The self-updater, as the settings page uses it: check for a newer
// version, download and install it with progress events, then restart.
//
// Only the desktop window has an updater (the "orvaneUpdater" message
// handler of the shell). Served over HTTP by `serve` there is none, and
// every call rejects with an Error saying so. The shell keeps the offer's
// package address and signature; the page holds only the handle.
import { relayHandler } from "./bridge_relay";
import { restartApp } from "./ipc";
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

interface UpdaterWindow {
  __orvaneUpdaterEvent?: (channel: string, event: DownloadEvent) => void;
}

const updaterWindow = window as unknown as UpdaterWindow;
const handler = relayHandler("orvaneUpdater");

export const NOT_AVAILABLE = "Updates are only available in the desktop window.";

// Listeners of the downloads in progress, by channel name.
const listeners = new Map<string, (event: DownloadEvent) => void>();
let nextChannel = 0;

updaterWindow.__orvaneUpdaterEvent = (channel, event) => listeners.get(channel)?.(event);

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
    async downloadAndInstall(onEvent) {
      const channel = `download-${++nextChannel}`;
      if (onEvent) listeners.set(channel, onEvent);
      try {
        await post({ action: "install", id: offer.id, channel });
      } finally {
        listeners.delete(channel);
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

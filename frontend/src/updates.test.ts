import { beforeEach, describe, expect, test } from "vitest";
import { setLocale } from "./i18n";
import {
  pendingUpdate,
  runUpdateFlow,
  updateProgressText,
  type DownloadEvent,
  type UpdateHandle,
  type Updater,
} from "./updates";

// A scripted stand-in for the desktop shell's updater: it answers checks with
// the offers it was given and plays the given download events.
function scriptedUpdater(offers: Array<UpdateHandle | null>, failRelaunch = false) {
  const log: string[] = [];
  const updater: Updater = {
    async check() {
      log.push("check");
      return offers.shift() ?? null;
    },
    async relaunch() {
      log.push("relaunch");
      if (failRelaunch) throw new Error("restart refused");
    },
  };
  return { updater, log };
}

function offer(version: string, events: DownloadEvent[], failWith?: string): UpdateHandle {
  return {
    version,
    date: null,
    body: null,
    async downloadAndInstall(onEvent) {
      for (const event of events) onEvent?.(event);
      if (failWith) throw new Error(failWith);
    },
  };
}

function ui(answer: boolean) {
  const shown: string[] = [];
  const busy: boolean[] = [];
  return {
    shown,
    busy,
    ui: {
      setBusy: (b: boolean) => void busy.push(b),
      show: (text: string) => void shown.push(text),
      confirm: () => answer,
    },
  };
}

// Every flow starts by keeping what its check found, so no test depends on
// the update an earlier one left pending.
beforeEach(() => {
  setLocale("en");
});

test.each([
  [0, undefined, "Downloading update: 0 of ? bytes."],
  [4096, 1048576, "Downloading update: 4096 of 1048576 bytes."],
  [12345678, undefined, "Downloading update: 12345678 of ? bytes."],
])("progress %d of %s", (downloaded, total, expected) => {
  expect(updateProgressText(downloaded, total)).toBe(expected);
});

describe("runUpdateFlow", () => {
  test("no update: up to date, nothing pending, the button back", async () => {
    const { updater, log } = scriptedUpdater([null]);
    const seen = ui(true);
    await runUpdateFlow(updater, seen.ui);
    expect(seen.shown).toEqual(["Checking for updates...", "You are on the latest version."]);
    expect(seen.busy).toEqual([true, false]);
    expect(log).toEqual(["check"]);
    expect(pendingUpdate()).toBeNull();
  });

  test("declined: the question stays as information and the offer stays pending", async () => {
    const update = offer("0.2.0", []);
    const { updater, log } = scriptedUpdater([update]);
    const seen = ui(false);
    await runUpdateFlow(updater, seen.ui);
    expect(seen.shown.at(-1)).toBe("Version 0.2.0 is available. Download and install it now?");
    expect(pendingUpdate()).toBe(update);
    expect(log).toEqual(["check"]);
    expect(seen.busy).toEqual([true, false]);
  });

  test.each([
    [
      "without a content length the total is ?",
      [
        { event: "Started", data: {} },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Progress", data: { chunkLength: 50 } },
        { event: "Finished" },
      ],
      ["Downloading update: 100 of ? bytes.", "Downloading update: 150 of ? bytes."],
    ],
    [
      "with a content length",
      [
        { event: "Started", data: { contentLength: 150 } },
        { event: "Progress", data: { chunkLength: 100 } },
        { event: "Progress", data: { chunkLength: 50 } },
        { event: "Finished" },
      ],
      ["Downloading update: 100 of 150 bytes.", "Downloading update: 150 of 150 bytes."],
    ],
  ] as const)("accepted, %s, then restart", async (_name, events, progress) => {
    const { updater, log } = scriptedUpdater([offer("0.2.0", [...events] as DownloadEvent[])]);
    const seen = ui(true);
    await runUpdateFlow(updater, seen.ui);
    expect(seen.shown).toEqual(["Checking for updates...", "Downloading the update...", ...progress]);
    expect(log).toEqual(["check", "relaunch"]);
    expect(pendingUpdate()).toBeNull();
    expect(seen.busy).toEqual([true, false]);
  });

  test.each([
    ["a download or verification failure", [offer("0.2.0", [], "signature check failed")], false, "signature check failed"],
    ["a refused restart", [offer("0.2.0", [])], true, "restart refused"],
  ])("%s reads as unavailable with the error", async (_name, offers, failRelaunch, error) => {
    const { updater } = scriptedUpdater(offers, failRelaunch);
    const seen = ui(true);
    await runUpdateFlow(updater, seen.ui);
    expect(seen.shown.at(-1)).toBe(`Update check is unavailable.\n${error}`);
    expect(seen.busy).toEqual([true, false]);
  });

  test("a check that cannot reach the service reads as unavailable", async () => {
    const updater: Updater = {
      check: () => Promise.reject(new TypeError("Failed to fetch")),
      relaunch: () => Promise.resolve(),
    };
    const seen = ui(true);
    await runUpdateFlow(updater, seen.ui);
    expect(seen.shown.at(-1)).toBe(
      "Update check is unavailable.\nOnline services are unavailable. Reading and your local library still work.",
    );
  });
});

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import * as events from "./events";
import { invokeCommand } from "./ipc";
import {
  activeDocument,
  documents,
  libraryExpanded,
  loadLibrarySidebar,
  refreshDocuments,
  toggleLibrarySidebar,
} from "./library_state";
import { setActiveDocument } from "./reader_state";
import type { LocalDocument } from "./generated/records";

vi.mock("./ipc", () => ({ invokeCommand: vi.fn() }));
const invoke = vi.mocked(invokeCommand);

function doc(id: string): LocalDocument {
  return { id, title: id, path: `/home/me/${id}.md`, status: "imported", created_at: 0, tags: [], favorite: false, last_opened_at: null };
}

// The page's events while a test runs.
const heard: string[] = [];
const stops: Array<() => void> = [];

beforeEach(() => {
  heard.length = 0;
  stops.push(
    events.on("library-changed", ({ documents: list }) =>
      heard.push(`library-changed ${list.map((d) => d.id).join(",")} / listed ${documents().length}`),
    ),
    events.on("library-sidebar-changed", ({ expanded }) => heard.push(`library-sidebar-changed ${expanded}`)),
  );
});

afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  invoke.mockReset();
  vi.unstubAllGlobals();
});

describe("refreshDocuments", () => {
  test("keeps the list read, then announces it", async () => {
    invoke.mockResolvedValueOnce([doc("a"), doc("b")]);
    await refreshDocuments();
    expect(invoke).toHaveBeenCalledWith("list_local_documents", {});
    expect(documents().map((d) => d.id)).toEqual(["a", "b"]);
    // Whoever hears of it already reads the new list from the owner.
    expect(heard).toEqual(["library-changed a,b / listed 2"]);
  });

  test("a failed read keeps the list as it was and announces nothing", async () => {
    invoke.mockResolvedValueOnce([doc("a")]);
    await refreshDocuments();
    heard.length = 0;
    invoke.mockRejectedValueOnce(new Error("database is locked"));
    await expect(refreshDocuments()).rejects.toThrow("database is locked");
    expect(documents().map((d) => d.id)).toEqual(["a"]);
    expect(heard).toEqual([]);
  });
});

test.each([
  ["the open document, when listed", "b", "b"],
  ["none when no document is open", "", undefined],
  ["none when the open document is not listed", "gone", undefined],
])("activeDocument: %s", async (_name, open, expected) => {
  invoke.mockResolvedValueOnce([doc("a"), doc("b")]);
  await refreshDocuments();
  setActiveDocument(open);
  expect(activeDocument()?.id).toBe(expected);
});

// A stand-in for the web view's local storage.
function storage(initial: Record<string, string>) {
  const values = new Map(Object.entries(initial));
  vi.stubGlobal("window", {
    localStorage: {
      getItem: (key: string) => values.get(key) ?? null,
      setItem: (key: string, value: string) => void values.set(key, value),
      removeItem: (key: string) => void values.delete(key),
    },
  });
  return values;
}

const SIDEBAR_KEY = "orvane_desktop_library_sidebar_v3";

describe("the library sidebar", () => {
  test.each([
    ["expanded", true, "collapsed"],
    ["collapsed", false, "expanded"],
    ["something else", false, "expanded"],
    [undefined, false, "expanded"],
  ])("stored %s: starts expanded %s, a toggle stores %s", (stored, startsExpanded, afterToggle) => {
    const values = storage(stored === undefined ? {} : { [SIDEBAR_KEY]: stored });
    loadLibrarySidebar();
    expect(libraryExpanded()).toBe(startsExpanded);
    toggleLibrarySidebar();
    expect(libraryExpanded()).toBe(!startsExpanded);
    expect(values.get(SIDEBAR_KEY)).toBe(afterToggle);
    expect(heard).toEqual([`library-sidebar-changed ${!startsExpanded}`]);
  });

  test("without storage the sidebar starts collapsed and still toggles for this page", () => {
    vi.stubGlobal("window", {});
    loadLibrarySidebar();
    expect(libraryExpanded()).toBe(false);
    toggleLibrarySidebar();
    expect(libraryExpanded()).toBe(true);
  });
});

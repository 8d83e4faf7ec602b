import { expect, test } from "vitest";
import {
  PRODUCT_NAME,
  activeDocumentId,
  beginView,
  closeView,
  isStale,
  pageState,
  readerView,
  setActiveDocument,
  setPageState,
  setReaderTitle,
} from "./reader_state";

// One reader for the whole file, as for the page: the steps follow each other.
test("work begun for a view is stale once a newer view is shown, another document chosen, or the reader closed", () => {
  setActiveDocument("doc-a");
  const first = { generation: beginView({ mode: "pdf", title: "A", url: "", html: "" }), documentId: "doc-a" };
  expect(isStale(first)).toBe(false);

  // Showing A again (after a full render, say) leaves the first load behind.
  const second = { generation: beginView({ mode: "pdf", title: "A", url: "", html: "" }), documentId: "doc-a" };
  expect(second.generation).toBeGreaterThan(first.generation);
  expect([isStale(first), isStale(second)]).toEqual([true, false]);

  // Choosing B stops A's load before B's own view is shown.
  setActiveDocument("doc-b");
  setReaderTitle("B");
  expect(isStale(second)).toBe(true);
  expect(readerView()).toEqual({ mode: "pdf", title: "B", url: "", html: "" });

  const third = { generation: beginView({ mode: "faithful", title: "B", url: "/__file/b.html", html: "" }), documentId: "doc-b" };
  closeView();
  expect(isStale(third)).toBe(true);
  expect(activeDocumentId()).toBe("");
  expect(readerView()).toEqual({ mode: "empty", title: PRODUCT_NAME, url: "", html: "" });
});

// Each case starts from page 1 of 10 with a progress line.
test.each([
  ["a new position and progress line", [3, 10, "Reading the text..."], { page: 3, count: 10, progress: "Reading the text..." }],
  ["without a progress line the last one stays", [4, 10], { page: 4, count: 10, progress: "Loading PDF..." }],
  ["a page past the end is the last", [12, 10], { page: 10, count: 10, progress: "Loading PDF..." }],
  ["no pages is page 0", [5, 0, ""], { page: 0, count: 0, progress: "" }],
] as const)("page state: %s", (_name, args, expected) => {
  setPageState(1, 10, "Loading PDF...");
  const [page, count, progress] = args as readonly [number, number, string?];
  expect(setPageState(page, count, progress)).toEqual(expected);
  expect(pageState()).toEqual(expected);
});

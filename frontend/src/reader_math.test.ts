import { describe, expect, test } from "vitest";
import {
  pageRanges,
  nextZoom,
  zoomKey,
  canvasPixelRatio,
  pageAtAnchor,
  pagePosition,
  pageScale,
  pageText,
  pagesToRelease,
  renderWindow,
  RENDER_WINDOW_SIZE,
  reportsProgressAt,
  routeFor,
} from "./reader_math";

describe("page position", () => {
  test.each([
    ["no pages", 5, 0, { page: 0, count: 0 }],
    ["negative count", 1, -3, { page: 0, count: 0 }],
    ["fractional count floors", 2, 7.9, { page: 2, count: 7 }],
    ["absent page is 1", undefined, 10, { page: 1, count: 10 }],
    ["page below range", 0, 10, { page: 1, count: 10 }],
    ["page above range", 14, 10, { page: 10, count: 10 }],
    ["fractional page floors", 3.7, 10, { page: 3, count: 10 }],
    ["NaN page is 1", Number.NaN, 4, { page: 1, count: 4 }],
  ])("%s", (_name, page, count, expected) => {
    expect(pagePosition(page, count)).toEqual(expected);
  });
});

describe("page scale", () => {
  test.each([
    ["a narrow page in a wide container is capped at 2.4", 2000, 300, 2.4, 720],
    ["a tiny container counts as 320 and the scale is at least 0.55", 200, 612, 0.55, 336],
    ["a letter page fitted to a 900 px pane", 900, 612, (900 - 84) / 612, 816],
  ])("%s", (_name, container, natural, scale, width) => {
    expect(pageScale(container, natural)).toBeCloseTo(scale, 10);
    expect(Math.floor(natural * pageScale(container, natural))).toBe(width);
  });

  test.each([
    [undefined, 1],
    [0.5, 1],
    [1.25, 1.25],
    [2, 2],
    [4, 3],
  ])("device pixel ratio %s draws at %s", (ratio, expected) => {
    expect(canvasPixelRatio(ratio)).toBe(expected);
  });
});

describe("rendering window", () => {
  // Pages 1000 px tall with 20 px gaps, the container scrolled so its top is at y = 0.
  const pages = (count: number, scrolled: number) =>
    Array.from({ length: count }, (_, i) => ({ page: i + 1, top: i * 1020 - scrolled, bottom: i * 1020 + 1000 - scrolled }));
  const view = { top: 0, bottom: 700, height: 700 };

  test.each([
    ["at the start: the first pages within 1120 px below", pages(50, 0), [1, 2]],
    ["in the middle: nearest tops first, pages above count too", pages(50, 20 * 1020 + 500), [21, 22, 20, 23]],
    ["no more than six, with a tall container", pages(50, 0), [1, 2, 3, 4, 5, 6], { top: 0, bottom: 4000, height: 4000 }],
    ["nothing near", [{ page: 1, top: 5000, bottom: 6000 }], []],
  ])("%s", (_name, frames, expected, box = view) => {
    expect(renderWindow(frames, box)).toEqual(expected);
  });

  test("the current page is the one whose top is nearest the reading line", () => {
    // The line is min(260, 35 % of 700) = 245 px below the container's top.
    expect(pageAtAnchor(pages(10, 0), view)).toBe(1);
    expect(pageAtAnchor(pages(10, 1020 - 300), view)).toBe(2);
    expect(pageAtAnchor([{ page: 1, top: 145, bottom: 200 }, { page: 2, top: 345, bottom: 400 }], view)).toBe(1);
    expect(pageAtAnchor([], view)).toBe(0);
  });
});

describe("pages given up", () => {
  const pages = (count: number, scrolled: number) =>
    Array.from({ length: count }, (_, i) => ({ page: i + 1, top: i * 1020 - scrolled, bottom: i * 1020 + 1000 - scrolled }));
  const view = { top: 0, bottom: 700, height: 700 };
  const only = (frames: ReturnType<typeof pages>, numbers: number[]) => frames.filter((f) => numbers.includes(f.page));
  const range = (first: number, last: number) => Array.from({ length: last - first + 1 }, (_, i) => first + i);

  test.each([
    ["no more drawn than kept: none", only(pages(50, 0), range(1, 10)), 10, [], []],
    ["the farthest from the view go, nearest kept", only(pages(50, 20 * 1020), range(15, 27)), 10, [], [15, 26, 27]],
    ["a page read long ago goes first", only(pages(300, 250 * 1020), [3, ...range(248, 257)]), 10, [], [3]],
    ["a held page stays and does not count", only(pages(50, 20 * 1020), range(1, 12).concat([21])), 3, [1], range(2, 10)],
    ["keeping none gives up all but held", only(pages(5, 0), range(1, 5)), 0, [2], [1, 3, 4, 5]],
  ])("%s", (_name, drawn, keep, held, expected) => {
    expect(pagesToRelease(drawn, view, keep, new Set(held)).sort((a, b) => a - b)).toEqual(expected);
  });

  test("a page the rendering window would draw is never given up", () => {
    for (const scrolled of [0, 5000, 20 * 1020 + 500, 47 * 1020]) {
      const frames = pages(50, scrolled);
      for (const box of [view, { top: 0, bottom: 4000, height: 4000 }]) {
        const next = renderWindow(frames, box);
        // Drawn: every page, the worst case for what is kept.
        const released = pagesToRelease(frames, box, RENDER_WINDOW_SIZE);
        expect(released.filter((page) => next.includes(page))).toEqual([]);
        expect(released).toHaveLength(50 - RENDER_WINDOW_SIZE);
      }
    }
  });
});

describe("pageText", () => {
  test.each([
    ["runs joined by spaces", [{ str: "Cell" }, { str: "biology" }], "Cell biology"],
    // The joining space after a line break stays; only spaces before one go.
    ["an end of line", [{ str: "One", hasEOL: true }, { str: "Two" }], "One\n Two"],
    ["spaces before a line break go", [{ str: "One  ", hasEOL: true }, { str: "Two" }], "One\n Two"],
    [
      "three or more line breaks become two",
      [{ str: "A", hasEOL: true }, { str: "", hasEOL: true }, { str: "", hasEOL: true }, { str: "", hasEOL: true }, { str: "B" }],
      "A\n\n B",
    ],
    ["runs of spaces and tabs become one", [{ str: "a\t\t b" }, { str: "" }, { str: "c" }], "a b c"],
    ["non-text runs count as empty", [{ str: 5 }, {}, { str: "x" }], "x"],
    ["trimmed", [{ str: "  " }, { str: "x", hasEOL: true }], "x"],
    ["an empty page", [], ""],
  ])("%s", (_name, items, expected) => {
    expect(pageText(items)).toBe(expected);
  });
});

test("progress is reported on page 1, every tenth page and the last", () => {
  const reported = Array.from({ length: 25 }, (_, i) => i + 1).filter((p) => reportsProgressAt(p, 25));
  expect(reported).toEqual([1, 10, 20, 25]);
});

test.each([
  ["/home/me/notes.MD", "extracted"],
  ["/home/me/a.markdown", "extracted"],
  ["/home/me/deck.pptx", "extracted"],
  ["/home/me/Book.PDF", "pdf"],
  ["/home/me/page.html", "faithful"],
  ["/home/me.d/README", "faithful"],
])("%s opens in the %s view", (path, route) => {
  expect(routeFor(path)).toBe(route);
});

test.each([
  [[], ""],
  [[4], "4"],
  [[1, 2, 3, 5, 7, 8], "1–3, 5, 7–8"],
  [[8, 7, 7, 1], "1, 7–8"],
])("pages %j read as %s", (pages, text) => {
  expect(pageRanges(pages)).toBe(text);
});

test.each([
  [1, 1, 1.1],
  [1, -1, 0.9],
  [1.05, 1, 1.1],
  [1.05, -1, 1],
  [3, 1, 3],
  [0.5, -1, 0.5],
] as const)("zoom %d a step %d is %d", (zoom, direction, next) => {
  expect(nextZoom(zoom, direction)).toBe(next);
});

test.each([
  [{ key: "=", ctrlKey: true, metaKey: false, altKey: false }, 1],
  [{ key: "+", ctrlKey: true, metaKey: false, altKey: false }, 1],
  [{ key: "-", ctrlKey: false, metaKey: true, altKey: false }, -1],
  [{ key: "0", ctrlKey: true, metaKey: false, altKey: false }, 0],
  [{ key: "0", ctrlKey: false, metaKey: false, altKey: false }, null],
  [{ key: "=", ctrlKey: true, metaKey: false, altKey: true }, null],
])("the key %j asks the zoom for %s", (event, wanted) => {
  expect(zoomKey(event)).toBe(wanted);
});

import { describe, expect, test } from "vitest";
import { RowHeights, rowAt, rowOffsets, rowWindow, scrollToShow } from "./virtual_list";

// Ten rows of 100 px, then one of 300 px, then ten of 100 px: 2,300 px.
const heights = [...Array<number>(10).fill(100), 300, ...Array<number>(10).fill(100)];
const offsets = rowOffsets(heights);

describe("rowWindow", () => {
  test.each([
    ["the top, no overscan", 0, 250, 0, { first: 0, end: 3, before: 0, after: 2000 }],
    ["a view ending exactly on a row's start draws no row below", 0, 200, 0, { first: 0, end: 2, before: 0, after: 2100 }],
    ["overscan is cut at the top", 0, 250, 5, { first: 0, end: 8, before: 0, after: 1500 }],
    ["the middle, inside the tall row", 1050, 200, 1, { first: 9, end: 12, before: 900, after: 900 }],
    ["the bottom", 2100, 200, 2, { first: 17, end: 21, before: 1900, after: 0 }],
    ["scrolled past the end (a list that just shrank)", 9000, 200, 1, { first: 19, end: 21, before: 2100, after: 0 }],
    ["a negative scroll (elastic scrolling)", -40, 150, 0, { first: 0, end: 2, before: 0, after: 2100 }],
  ])("%s", (_name, scrollTop, viewport, overscan, expected) => {
    const window = rowWindow(offsets, scrollTop, viewport, overscan);
    expect(window).toEqual(expected);
    // Padding and drawn rows always add up to the whole list.
    expect(window.before + (offsets[window.end] - offsets[window.first]) + window.after).toBe(offsets[heights.length]);
  });

  test("an empty list draws nothing", () => {
    expect(rowWindow(rowOffsets([]), 0, 500, 10)).toEqual({ first: 0, end: 0, before: 0, after: 0 });
  });

  test("a thousand rows draw only the few in view, wherever the list is scrolled", () => {
    const many = rowOffsets(Array<number>(1000).fill(90));
    for (const scrollTop of [0, 12345, 45000, 89910, 90000]) {
      const window = rowWindow(many, scrollTop, 400, 10);
      expect(window.end - window.first).toBeLessThanOrEqual(26);
      expect(window.before).toBeLessThanOrEqual(Math.min(scrollTop, 89600));
      expect(window.end).toBeGreaterThan(Math.min(999, Math.floor(scrollTop / 90)));
    }
  });
});

test.each([
  [0, 0],
  [99, 0],
  [100, 1],
  [1000, 10],
  [1299, 10],
  [1300, 11],
  [2299, 20],
  [5000, 20],
])("the row under y=%i is %i", (y, row) => {
  expect(rowAt(offsets, y)).toBe(row);
});

test.each([
  ["in view: no move", 3, 250, 300, 250],
  ["above: its top at the top", 2, 250, 300, 200],
  ["below: its bottom at the bottom", 10, 0, 400, 900],
  ["taller than the view: its top", 10, 0, 200, 1000],
])("scrollToShow, %s", (_name, index, scrollTop, viewport, expected) => {
  expect(scrollToShow(offsets, index, scrollTop, viewport)).toBe(expected);
});

describe("RowHeights", () => {
  test("a row never drawn counts as the mean of those drawn, the fallback before any", () => {
    const rows = new RowHeights(96);
    expect(rows.heightOf("a")).toBe(96);
    expect(rows.record("a", 80)).toBe(true);
    expect(rows.record("b", 120)).toBe(true);
    expect(rows.heightOf("z")).toBe(100);
    // Measured again at another height (a tag added): the mean follows.
    expect(rows.record("a", 100)).toBe(true);
    expect(rows.heightOf("z")).toBe(110);
  });

  test("a row measured as assumed is no change, so drawing stops", () => {
    const rows = new RowHeights(90);
    expect(rows.record("a", 90)).toBe(false);
    expect(rows.record("a", 90)).toBe(false);
    expect(rows.record("b", 90.2)).toBe(false);
    expect(rows.record("b", 120)).toBe(true);
  });
});

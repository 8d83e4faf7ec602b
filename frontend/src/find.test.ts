import { expect, test } from "vitest";
import { findMatches, stepMatch } from "./find";

test.each([
  ["cell", [{ page: 1, start: 4 }, { page: 1, start: 13 }, { page: 3, start: 0 }]],
  ["  THE   cell ", [{ page: 1, start: 0 }]],
  // White space in the query matches a line break in the text.
  ["cell walls", [{ page: 3, start: 0 }]],
  ["a.b", []],
  ["", []],
])("%j is found at %j", (query, expected) => {
  const pages = ["The cell and cells.", "Nothing here; a-b.", "Cell\nwalls"];
  expect(findMatches(pages, query)).toEqual(expected);
});

test.each([
  [-1, 3, 1, 0],
  [-1, 3, -1, 2],
  [2, 3, 1, 0],
  [0, 3, -1, 2],
  [1, 0, 1, -1],
] as const)("from %d of %d a step %d goes to %d", (current, count, direction, next) => {
  expect(stepMatch(current, count, direction)).toBe(next);
});

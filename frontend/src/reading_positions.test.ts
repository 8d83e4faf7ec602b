import { beforeEach, expect, test } from "vitest";
import { parsePositions, readingPosition, rememberReadingPosition, REMEMBERED_DOCUMENTS } from "./reading_positions";

const store = new Map<string, string>();
beforeEach(() => {
  store.clear();
  (globalThis as unknown as { window: unknown }).window = {
    localStorage: {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    },
  };
});

test.each([
  [null, {}],
  ["not json", {}],
  ["[1,2]", {}],
  ['{"a":{"page":5,"offset":0.25},"b":{"page":0,"offset":0},"c":"x","d":{"page":2,"offset":7}}', { a: { page: 5, offset: 0.25 }, d: { page: 2, offset: 1 } }],
])("a stored record %j keeps only sound positions", (text, expected) => {
  expect(parsePositions(text)).toEqual(expected);
});

test("each document's position is kept apart, the least recently read dropped past the limit", () => {
  rememberReadingPosition("a", { page: 5, offset: 0.5 });
  rememberReadingPosition("b", { page: 2, offset: 0 });
  rememberReadingPosition("a", { page: 6, offset: 0.1 });
  expect([readingPosition("a"), readingPosition("b"), readingPosition("c")]).toEqual([
    { page: 6, offset: 0.1 },
    { page: 2, offset: 0 },
    null,
  ]);
  for (let i = 0; i < REMEMBERED_DOCUMENTS; i += 1) rememberReadingPosition(`doc-${i}`, { page: 1, offset: 0 });
  expect([readingPosition("b"), readingPosition("a"), readingPosition(`doc-${REMEMBERED_DOCUMENTS - 1}`)]).toEqual([
    null,
    null,
    { page: 1, offset: 0 },
  ]);
});

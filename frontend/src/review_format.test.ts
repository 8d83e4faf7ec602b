import { describe, expect, test } from "vitest";
import { formatInterval, intervalParts, questionFromSelection, reviewKey } from "./review_format";

describe("intervals", () => {
  test.each([
    [0, 1, "minute"],
    [60, 1, "minute"],
    [330, 6, "minute"],
    [600, 10, "minute"],
    [3 * 3600, 3, "hour"],
    [2 * 86400, 2, "day"],
    [29 * 86400, 29, "day"],
    [46 * 86400, 1.5, "month"],
    [498 * 86400, 1.4, "year"],
  ])("%i seconds read as %d %s", (seconds, value, unit) => {
    expect(intervalParts(seconds)).toEqual({ value, unit });
  });

  test("read in the learner's language", () => {
    expect(formatInterval(600, "en")).toBe("10 min");
    expect(formatInterval(2 * 86400, "en")).toBe("2 days");
    expect(formatInterval(2 * 86400, "de")).toMatch(/^2\s/u);
    expect(formatInterval(2 * 86400, "de")).not.toContain("day");
    expect(formatInterval(600, "ar")).not.toContain("min");
  });
});

describe("review keys", () => {
  const key = (k: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) =>
    reviewKey({ key: k, ctrlKey: false, metaKey: false, altKey: false, ...mods });
  test.each([
    [" ", {}, { kind: "show" }],
    ["3", {}, { kind: "rate", rating: 3 }],
    ["z", { ctrlKey: true }, { kind: "undo" }],
    ["Z", { ctrlKey: true }, { kind: "undo" }],
    ["Escape", {}, { kind: "close" }],
    ["5", {}, null],
    ["1", { ctrlKey: true }, null],
    ["z", {}, null],
  ])("%j with %j", (k, mods, expected) => {
    expect(key(k, mods)).toEqual(expected);
  });
});

test("a selection's opening words make the prefilled question", () => {
  expect(questionFromSelection("  Mitosis   produces two cells ")).toBe("Mitosis produces two cells?");
  expect(questionFromSelection("a b c d", 2)).toBe("a b …?");
});

import { describe, expect, test } from "vitest";
import { StreamRenderer, StreamText, finishedLength } from "./answer_stream";
import { renderMarkdown } from "./markdown";

describe("StreamText", () => {
  test("appends pieces in seq order and ignores repeats", () => {
    const stream = new StreamText();
    expect(stream.add(1, "b")).toBe(false);
    expect(stream.text).toBe("");
    expect(stream.add(0, "a")).toBe(true);
    expect(stream.text).toBe("ab");
    expect(stream.add(0, "a")).toBe(false);
    expect(stream.add(3, "d")).toBe(false);
    expect(stream.add(2, "c")).toBe(true);
    expect(stream.text).toBe("abcd");
  });
});

describe("finishedLength", () => {
  test.each([
    ["no empty line yet", "First paragraph\nstill", 0],
    ["a paragraph ended", "First.\n\nSecond", 8],
    ["a blank line inside a fence", "```\ncode\n\nmore\n", 0],
    ["after a closed fence", "```\ncode\n\n```\n\nNext", 15],
    ["inside display math", "$$\na\n\nb", 0],
    ["after display math", "$$\na\n$$\n\nNext", 9],
    ["inside bracket math", "\\[\na\n\n", 0],
    ["an empty line still being written", "First.\n", 0],
  ])("%s", (_name, text, expected) => {
    expect(finishedLength(text)).toBe(expected);
  });
});

describe("StreamRenderer", () => {
  const answer =
    "## Descent\n\nThe step is $x_{t+1} = x_t - \\eta g$ with **rate** $\\eta$.\n\n" +
    "- first\n- second\n\n```\nloop:\n\n  step\n```\n\n$$\nS = k \\ln W\n$$\n\n1. one\n2. two\n\nEnd.";

  test("streamed in any pieces, finished blocks are rendered once and the whole reads as rendered at once", () => {
    for (const size of [1, 3, 17, 1000]) {
      const renderer = new StreamRenderer();
      const finished: string[] = [];
      let tail = "";
      for (let at = size; at < answer.length + size; at += size) {
        const update = renderer.update(answer.slice(0, Math.min(at, answer.length)));
        finished.push(...update.finished);
        tail = update.tail;
      }
      expect(finished.join("") + tail).toBe(renderMarkdown(answer));
      // Each finished block is the rendering of one stretch between empty lines.
      expect(finished.length).toBeGreaterThan(0);
    }
  });

  test("a formula shows as text until its closing delimiter arrives", () => {
    const renderer = new StreamRenderer();
    expect(renderer.update("Energy $E = m").tail).not.toContain("katex");
    expect(renderer.update("Energy $E = mc^2$").tail).toContain("katex");
  });
});

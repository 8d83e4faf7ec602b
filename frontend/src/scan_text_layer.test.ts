import { describe, expect, test } from "vitest";
import { isScannedText, placeWords, readAtLowerResolution } from "./scan_text_layer";

describe("a page's own text", () => {
  test.each([
    ["nothing", "", true],
    ["a page number", "  12 \n", true],
    ["31 letters spread by white space", "a b c d e f g h i j k l m n o p q r s t u v w x y z 1 2 3 4 5", true],
    ["32 letters", "abcdefghijklmnopqrstuvwxyz012345", false],
    ["a line of text", "Photosynthesis turns light into chemical energy.", false],
  ])("%s", (_name, text, scanned) => {
    expect(isScannedText(text)).toBe(scanned);
  });
});

describe("recognised words placed on the page", () => {
  test("pixels at the page's dpi become points, and each line's last word ends it", () => {
    const placed = placeWords({
      dpi: 300,
      words: [
        { x0: 300, y0: 600, x1: 900, y1: 700, text: "Über" },
        { x0: 950, y0: 610, x1: 1250, y1: 690, text: "Größe" },
        // The next line starts left of the first word.
        { x0: 300, y0: 800, x1: 600, y1: 900, text: "zwei" },
        // Further right but lower than the middle of the word before it.
        { x0: 700, y0: 1000, x1: 1000, y1: 1100, text: "drei" },
      ],
    });
    expect(placed).toEqual([
      { text: "Über", left: 72, top: 144, width: 144, height: 24, endsLine: false },
      { text: "Größe", left: 228, top: 146.4, width: 72, height: 19.2, endsLine: true },
      { text: "zwei", left: 72, top: 192, width: 72, height: 24, endsLine: true },
      { text: "drei", left: 168, top: 240, width: 72, height: 24, endsLine: true },
    ]);
  });

  test("a page read at a lower resolution is scaled by its own dpi", () => {
    const [word] = placeWords({ dpi: 150, words: [{ x0: 150, y0: 75, x1: 300, y1: 100, text: "low" }] });
    expect(word).toMatchObject({ left: 72, top: 36, width: 72, height: 12 });
  });
});

describe("the lower resolution note", () => {
  test.each([
    ["read at 300 DPI", { recognised: true, dpi: 300 }, false],
    ["read at 180 DPI (a page too large for 300)", { recognised: true, dpi: 180 }, true],
    ["not recognised yet", { recognised: false, dpi: 300 }, false],
    ["not recognised, no resolution", { recognised: false, dpi: 0 }, false],
  ])("%s", (_name, page, shown) => {
    expect(readAtLowerResolution(page)).toBe(shown);
  });
});

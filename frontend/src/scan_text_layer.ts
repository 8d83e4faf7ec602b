// The selectable text over a scanned page: the words recognised on the page
// image, each an invisible span over the place its box covers, so the
// learner selects words on a scan as on a page with text of its own.
//
// Boxes arrive in pixels of the image the page was recognised from (at its
// dpi); the spans are placed in PDF points scaled by the layer's
// --total-scale-factor, as PDF.js places its own, so they follow the page's
// scale and the reader's zoom without being laid out again.
import type { RecognisedPageWords, RecognisedWord } from "./generated/records";

/** A page with fewer characters than this (white space aside) is a scan. */
export const SCANNED_PAGE_CHARS = 32;

/** Whether a page's own text is too little to be anything but an image of a page. */
export function isScannedText(text: string): boolean {
  return text.replace(/\s+/gu, "").length < SCANNED_PAGE_CHARS;
}

/** The resolution pages are recognised at; a page too large for it is read at less. */
export const RECOGNITION_DPI = 300;

/** Whether the page was read at less than the usual resolution (it was too large). */
export function readAtLowerResolution(page: Pick<RecognisedPageWords, "recognised" | "dpi">): boolean {
  return page.recognised && page.dpi > 0 && page.dpi < RECOGNITION_DPI;
}

/** One word placed on the page, in PDF points (1/72 inch) from the top left corner. */
export interface PlacedWord {
  text: string;
  left: number;
  top: number;
  width: number;
  height: number;
  /** The last word of its line: a line break follows it in the selected text. */
  endsLine: boolean;
}

/**
 * Whether `next` starts a line of its own after `word`: it begins left of
 * the word, or lower than the word's middle reaches.
 */
function startsNewLine(word: RecognisedWord, next: RecognisedWord): boolean {
  return next.x0 < word.x0 || next.y0 > (word.y0 + word.y1) / 2;
}

/** The words in reading order (as recognised), converted from pixels at dpi to points. */
export function placeWords(page: Pick<RecognisedPageWords, "dpi" | "words">): PlacedWord[] {
  // Multiplied before divided, so whole points stay whole.
  const toPoints = (pixels: number) => (page.dpi > 0 ? (pixels * 72) / page.dpi : 0);
  return page.words.map((word, i) => {
    const next = page.words[i + 1];
    return {
      text: word.text,
      left: toPoints(word.x0),
      top: toPoints(word.y0),
      width: toPoints(word.x1 - word.x0),
      height: toPoints(word.y1 - word.y0),
      endsLine: next === undefined || startsNewLine(word, next),
    };
  });
}

const MEASURE_SIZE = 100;
const FONT_FAMILY = "sans-serif";

/**
 * Lays the words over the page in `layer` (a PDF.js text layer, or an empty
 * one). Each span holds its word and, within a line, the space after it, so
 * a selection across words reads as text; a line ends with a line break as
 * in PDF.js's own layer. The span's text is stretched to its box's width.
 */
export function drawScanWords(layer: HTMLElement, page: Pick<RecognisedPageWords, "dpi" | "words">): void {
  const context = document.createElement("canvas").getContext("2d");
  if (context) context.font = `${MEASURE_SIZE}px ${FONT_FAMILY}`;
  const fragment = document.createDocumentFragment();
  for (const word of placeWords(page)) {
    const span = document.createElement("span");
    span.className = "scan-word";
    span.textContent = word.endsLine ? word.text : `${word.text} `;
    span.style.left = `calc(var(--total-scale-factor) * ${word.left.toFixed(2)}px)`;
    span.style.top = `calc(var(--total-scale-factor) * ${word.top.toFixed(2)}px)`;
    span.style.fontFamily = FONT_FAMILY;
    span.style.setProperty("--font-height", `${word.height.toFixed(2)}px`);
    const measured = context ? (context.measureText(word.text).width * word.height) / MEASURE_SIZE : 0;
    if (measured > 0) span.style.setProperty("--scale-x", (word.width / measured).toFixed(4));
    fragment.append(span);
    if (word.endsLine) {
      const end = document.createElement("br");
      end.setAttribute("role", "presentation");
      fragment.append(end);
    }
  }
  // Before PDF.js's end-of-content block, which must stay the layer's last child.
  layer.insertBefore(fragment, layer.querySelector(":scope > .endOfContent"));
}

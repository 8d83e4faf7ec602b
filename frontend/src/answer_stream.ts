// A streamed answer as it arrives: the pieces put back in order, and the
// Markdown split into finished blocks, each rendered once, and the last,
// unfinished block, rendered again whenever text arrives. A long answer so
// stays cheap to show, and a selection inside finished blocks survives.
import { renderMarkdown } from "./markdown";

/** The pieces of one stream, appended in seq order whatever order they come in. */
export class StreamText {
  private next = 0;
  private early = new Map<number, string>();
  text = "";

  /** Adds a piece; true when the text grew. */
  add(seq: number, delta: string): boolean {
    if (seq < this.next || this.early.has(seq)) return false;
    this.early.set(seq, delta);
    let grew = false;
    for (let piece = this.early.get(this.next); piece !== undefined; piece = this.early.get(this.next)) {
      this.early.delete(this.next);
      this.text += piece;
      this.next += 1;
      grew = true;
    }
    return grew;
  }
}

/**
 * Where the unfinished last block of text begins: just after the last empty
 * line that is outside a code fence and outside display math, so a block
 * that ends there renders the same alone as within the whole text.
 */
export function finishedLength(text: string, from = 0): number {
  let end = from;
  let fence = false;
  let dollars = false;
  let bracket = false;
  let lineStart = from;
  let previousBlank = false;
  while (lineStart < text.length) {
    const newline = text.indexOf("\n", lineStart);
    if (newline === -1) break; // the last line is still being written
    const line = text.slice(lineStart, newline);
    const trimmed = line.trim();
    if (trimmed.startsWith("```")) fence = !fence;
    if (!fence) {
      for (let at = line.indexOf("$$"); at !== -1; at = line.indexOf("$$", at + 2)) dollars = !dollars;
      if (line.includes("\\[")) bracket = true;
      if (line.includes("\\]")) bracket = false;
    }
    const blank = trimmed === "";
    if (blank && !previousBlank && !fence && !dollars && !bracket) end = newline + 1;
    previousBlank = blank;
    lineStart = newline + 1;
  }
  return end;
}

/** What changed in the view of a stream since the last update. */
export interface StreamUpdate {
  /** The HTML of blocks finished since the last update, to append once. */
  finished: string[];
  /** The HTML of the unfinished block, replacing the one shown. */
  tail: string;
}

export class StreamRenderer {
  private done = 0;

  /** The view of text, which only ever grows. */
  update(text: string): StreamUpdate {
    const finished: string[] = [];
    const end = finishedLength(text, this.done);
    if (end > this.done) {
      finished.push(renderMarkdown(text.slice(this.done, end)));
      this.done = end;
    }
    return { finished, tail: renderMarkdown(text.slice(this.done)) };
  }
}

// Finding a text in the open document: the matches on every page of a PDF
// (from the page texts, so also pages not drawn yet) or in the extracted
// view's text, in reading order, and stepping from one to the next.

export interface FindMatch {
  /** 1-based page; 1 for a document without pages. */
  page: number;
  /** Where the match starts in its page's text. */
  start: number;
}

/** The query as a case-blind pattern whose white space matches any run of it. */
export function findPattern(query: string): RegExp | null {
  const words = query.trim().split(/\s+/u).filter((word) => word !== "");
  if (words.length === 0) return null;
  const escaped = words.map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(escaped.join("\\s+"), "giu");
}

/** Every match of `query` in the texts of pages 1..n, in reading order. */
export function findMatches(pageTexts: readonly string[], query: string): FindMatch[] {
  const pattern = findPattern(query);
  if (!pattern) return [];
  const matches: FindMatch[] = [];
  pageTexts.forEach((text, index) => {
    for (const match of text.matchAll(pattern)) matches.push({ page: index + 1, start: match.index });
  });
  return matches;
}

/** The match after (+1) or before (-1) `current`, going round; -1 when there is none. */
export function stepMatch(current: number, count: number, direction: 1 | -1): number {
  if (count === 0) return -1;
  if (current < 0) return direction > 0 ? 0 : count - 1;
  return (current + direction + count) % count;
}

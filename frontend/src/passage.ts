// Where a citation leads in the reader: the cited document and section, and
// the passage's opening words to find and mark on the page.
import type { ChunkCitation } from "./generated/records";

/** Where a citation leads: the document, its section, and the words to mark. */
export interface PassageTarget {
  documentId: string;
  sectionId: string;
  sectionTitle: string;
  /** The passage's opening words, matched with any white space between them. */
  words: string[];
}

const OPENING_WORDS = 8;

// A passage often opens with the heading line of its section ("# Page 9",
// "# Mitosis"): the reader shows that heading apart from the text (a PDF's
// page has none at all), so the words to find start after it.
const LEADING_HEADINGS = /^(?:[ \t]*(?:#{1,6}[ \t][^\n]*)?(?:\r?\n|$))+/u;

export function openingWords(text: string, count: number = OPENING_WORDS): string[] {
  const body = text.replace(LEADING_HEADINGS, "");
  const from = body.trim() === "" ? text : body;
  return from.split(/\s+/u).filter((word) => word !== "").slice(0, count);
}

export function passageTarget(citation: ChunkCitation): PassageTarget {
  return {
    documentId: citation.document_id,
    sectionId: citation.section_id ?? "",
    sectionTitle: citation.section_title,
    words: openingWords(citation.text),
  };
}

/** The page a section title names: the PDF hand-over titles its sections "Page {n}". */
export function pageOfSectionTitle(title: string): number {
  const match = /^Page (\d{1,6})$/.exec(title.trim());
  return match ? Number(match[1]) : 0;
}

/**
 * The span of `text` that holds the words in order with only white space
 * between them, or null. The words are plain text, never a pattern.
 */
export function findWords(text: string, words: readonly string[]): { start: number; end: number } | null {
  if (words.length === 0) return null;
  const pattern = new RegExp(words.map((word) => word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("\\s+"), "u");
  const match = pattern.exec(text);
  return match ? { start: match.index, end: match.index + match[0].length } : null;
}

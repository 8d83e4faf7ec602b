// Where the learner left each document: the page and how far into it, kept
// in browser storage so a document reopens there, also after a restart.
// This module is the one owner of that record.
import { STORAGE_KEYS, readStored, writeStored } from "./storage";

export interface ReadingPosition {
  page: number;
  /** How far down the page the view's top was, 0..1. */
  offset: number;
}

/** The most documents remembered; the least recently read are dropped first. */
export const REMEMBERED_DOCUMENTS = 200;

type Positions = Record<string, ReadingPosition>;

function isPosition(value: unknown): value is ReadingPosition {
  const p = value as ReadingPosition;
  return typeof p === "object" && p !== null && Number.isInteger(p.page) && p.page >= 1 && Number.isFinite(p.offset);
}

/** The stored record, with anything malformed left out. */
export function parsePositions(text: string | null): Positions {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text ?? "{}");
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
  const positions: Positions = {};
  for (const [id, value] of Object.entries(parsed)) {
    if (isPosition(value)) positions[id] = { page: value.page, offset: Math.min(1, Math.max(0, value.offset)) };
  }
  return positions;
}

export function readingPosition(documentId: string): ReadingPosition | null {
  return parsePositions(readStored(STORAGE_KEYS.readingPositions))[documentId] ?? null;
}

export function rememberReadingPosition(documentId: string, position: ReadingPosition): void {
  const positions = parsePositions(readStored(STORAGE_KEYS.readingPositions));
  delete positions[documentId];
  positions[documentId] = position; // last in insertion order: the most recent
  const ids = Object.keys(positions);
  for (const id of ids.slice(0, Math.max(0, ids.length - REMEMBERED_DOCUMENTS))) delete positions[id];
  writeStored(STORAGE_KEYS.readingPositions, JSON.stringify(positions));
}

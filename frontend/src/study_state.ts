// What the study panel shows and keeps, apart from its controls: for each
// document of this run its question, its selection box and both answer
// boxes; the options shared by all documents (explanation language, target
// language, quiz size); and the result waiting to be saved with the document
// it came from. This module is their one owner: the panel writes what the
// learner types and what the commands answer here, and every render of the
// panel draws from here, so a new language or layout loses nothing.
import type { AiAnswer } from "./generated/records";
import type { MessageKey } from "./i18n";

/** The last study-action result ready to be saved as an artifact. */
export interface PendingArtifact {
  /** The document the result was made from; it is saved under this one. */
  documentId: string;
  kind: string;
  title: string;
  body: string;
  sourceChunkIds: string[];
}

/**
 * What an answer box shows: an answer (a stopped one carries its stopped
 * diagnostic), the answer being written under a stream id, or a catalogue
 * text drawn in the language of the moment with `values` in its
 * placeholders, followed by `": " + suffix` (a title, a path), by a list
 * under a heading of its own, and by the text of `error` on a line of its own.
 */
export type BoxContent =
  | { kind: "answer"; answer: AiAnswer }
  | { kind: "streaming"; streamId: string }
  | {
      kind: "message";
      key: MessageKey;
      values?: Record<string, string | number>;
      suffix?: string;
      list?: { key: MessageKey; items: string[] };
      error?: unknown;
    };

export type StudyBox = "chat" | "action";

/** One document's study: null boxes show the panel's first content. */
export interface DocumentStudy {
  question: string;
  selection: string;
  chat: BoxContent | null;
  action: BoxContent | null;
  /** The outcome of saving the action's result, shown beside the save button. */
  saveNote: BoxContent | null;
}

export interface StudyOptions {
  explainMode: string;
  /** Null while the learner has not typed one: the field shows the catalogue's default. */
  targetLanguage: string | null;
  quizCount: string;
}

const EMPTY_STUDY: DocumentStudy = { question: "", selection: "", chat: null, action: null, saveNote: null };

let studies = new Map<string, DocumentStudy>();
let options: StudyOptions = { explainMode: "document", targetLanguage: null, quizCount: "5" };
let pending: PendingArtifact | null = null;

/** The study of a document ("" for none open); an empty one for a document not studied yet. */
export function studyOf(documentId: string): Readonly<DocumentStudy> {
  return studies.get(documentId) ?? EMPTY_STUDY;
}

export function updateStudy(documentId: string, change: Partial<DocumentStudy>): void {
  studies = new Map(studies).set(documentId, { ...studyOf(documentId), ...change });
}

/** The document is gone from the library: its study goes with it. */
export function forgetStudy(documentId: string): void {
  if (!studies.has(documentId)) return;
  studies = new Map(studies);
  studies.delete(documentId);
  if (pending?.documentId === documentId) pending = null;
}

export function studyOptions(): Readonly<StudyOptions> {
  return options;
}

export function setStudyOption<K extends keyof StudyOptions>(key: K, value: StudyOptions[K]): void {
  options = { ...options, [key]: value };
}

export function pendingArtifact(): Readonly<PendingArtifact> | null {
  return pending;
}

export function setPendingArtifact(artifact: PendingArtifact | null): void {
  pending = artifact;
}

/** Nothing is waiting to be saved (an answer stopped before any text). */
export function clearPendingArtifact(): void {
  pending = null;
}

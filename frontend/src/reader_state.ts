// What the reader shows: the open document, the view (mode, title and frame
// content), the PDF page position and zoom, and the view generation. This module is
// their one owner; the reader (reader.ts and its PDF view) changes them
// through the functions below, everyone else only reads them.
//
// The generation counts the views shown. Work started for a view (a PDF
// load, its page drawings, its text extraction) remembers the generation and
// its document, and is stale once either has moved on.
import { pagePosition } from "./reader_math";

export const PRODUCT_NAME = "Orvane Tutor";

export type ReaderMode = "empty" | "pdf" | "faithful" | "extracted";

export interface ReaderView {
  mode: ReaderMode;
  title: string;
  /** The faithful view's file address; empty otherwise. */
  url: string;
  /** The extracted view's document; empty otherwise. */
  html: string;
}

export interface PageState {
  /** 0 when no paged document is shown. */
  page: number;
  count: number;
  /** The progress line of the page bar. */
  progress: string;
}

const EMPTY_VIEW: ReaderView = { mode: "empty", title: PRODUCT_NAME, url: "", html: "" };

let activeId = "";
let view: ReaderView = { ...EMPTY_VIEW };
let position: PageState = { page: 0, count: 0, progress: "" };
let generation = 0;
// The PDF zoom over the fitted width, for every document of the run.
let zoom = 1;

/** The document open in the reader; empty for none. */
export function activeDocumentId(): string {
  return activeId;
}

export function readerView(): Readonly<ReaderView> {
  return view;
}

export function pageState(): Readonly<PageState> {
  return position;
}

export function readerGeneration(): number {
  return generation;
}

/** True once a newer view was shown or another document chosen after `load` began. */
export function isStale(load: { generation: number; documentId: string }): boolean {
  return load.generation !== generation || load.documentId !== activeId;
}

export function setActiveDocument(documentId: string): void {
  activeId = documentId;
}

/** Names what is being opened before its view is shown. */
export function setReaderTitle(title: string): void {
  view = { ...view, title };
}

/** Shows a new view: every work begun for an earlier one is stale from now on. Gives the view's generation. */
export function beginView(next: ReaderView): number {
  generation += 1;
  view = { ...next };
  return generation;
}

/** Back to the empty reader with no document. */
export function closeView(): void {
  generation += 1;
  activeId = "";
  view = { ...EMPTY_VIEW };
}

/** The page bar's position, within the document's pages; the progress line stays unless given. */
export function setPageState(page: number, count: number, progress: string = position.progress): Readonly<PageState> {
  position = { ...pagePosition(page, count), progress };
  return position;
}

/** The PDF zoom: 1 fits the width. */
export function readerZoom(): number {
  return zoom;
}

export function setReaderZoom(next: number): void {
  zoom = next;
}

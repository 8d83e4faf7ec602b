// The library's state: the document list as last read from the back end, the
// list's search and filters, and whether the sidebar is expanded. This module
// is their one owner; the library sidebar changes the filters and the
// sidebar, and anyone may read the list again after a change in the back end.
import * as events from "./events";
import { invokeCommand } from "./ipc";
import { activeDocumentId } from "./reader_state";
import type { LocalDocument } from "./generated/records";
import { STORAGE_KEYS, readStored, writeStored } from "./storage";

export interface LibraryFilters {
  documentSearch: string;
  statusFilter: string;
  formatFilter: string;
  favoritesOnly: boolean;
}

let documentList: readonly LocalDocument[] = [];
let filters: LibraryFilters = { documentSearch: "", statusFilter: "", formatFilter: "", favoritesOnly: false };
let expanded = false;
// Tags typed for a document and not saved yet; a list read again keeps them.
let tagDraft: { documentId: string; text: string } | null = null;
// Why the library could not be read, while it cannot.
let unavailable: unknown = null;

export function documents(): readonly LocalDocument[] {
  return documentList;
}

export function findDocument(id: string | null | undefined): LocalDocument | undefined {
  return documentList.find((doc) => doc.id === id);
}

/** The listed document open in the reader, if any. */
export function activeDocument(): LocalDocument | undefined {
  const id = activeDocumentId();
  return id ? findDocument(id) : undefined;
}

/** Reads the list again; the sidebar hears of it. A failure leaves the list as it was. */
export async function refreshDocuments(): Promise<void> {
  documentList = await invokeCommand("list_local_documents", {});
  unavailable = null;
  events.emit("library-changed", { documents: documentList });
}

/** The error that kept the library from opening; null once it is read. */
export function libraryUnavailable(): unknown {
  return unavailable;
}

export function setLibraryUnavailable(error: unknown): void {
  unavailable = error;
  events.emit("library-changed", { documents: documentList });
}

/** The tags typed for the document and not yet saved, if any. */
export function tagDraftFor(documentId: string): string | null {
  return tagDraft?.documentId === documentId ? tagDraft.text : null;
}

/** Keeps what the learner typed; null once saved (or given up). */
export function setTagDraft(documentId: string, text: string | null): void {
  tagDraft = text === null ? null : { documentId, text };
}

export function libraryFilters(): Readonly<LibraryFilters> {
  return filters;
}

export function setLibraryFilter<K extends keyof LibraryFilters>(key: K, value: LibraryFilters[K]): void {
  filters = { ...filters, [key]: value };
}

export function libraryExpanded(): boolean {
  return expanded;
}

/** The sidebar as the last run left it: expanded only when stored so. */
export function loadLibrarySidebar(): void {
  expanded = readStored(STORAGE_KEYS.librarySidebar) === "expanded";
}

/** The learner's toggle: kept for the next run and announced to the page. */
export function toggleLibrarySidebar(): void {
  expanded = !expanded;
  writeStored(STORAGE_KEYS.librarySidebar, expanded ? "expanded" : "collapsed");
  events.emit("library-sidebar-changed", { expanded });
}

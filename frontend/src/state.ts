// The page's one global state: plain values that survive full renders. What
// lives only in the controls (typed questions, answer boxes) does not.
import type {
  AiPreferences,
  LocalDocument,
  LocalStudyArtifact,
  OllamaStatus,
} from "./generated/records";

export type ReaderMode = "empty" | "pdf" | "faithful" | "extracted";

/** The last study-action result ready to be saved as an artifact. */
export interface PendingArtifact {
  kind: string;
  title: string;
  body: string;
  sourceChunkIds: string[];
}

export const PRODUCT_NAME = "Orvane Tutor";

export const STORAGE_KEYS = {
  locale: "quenvel_desktop_locale",
  librarySidebar: "orvane_desktop_library_sidebar_v3",
  lastDocument: "quenvel_desktop_last_document_id",
} as const;

export interface PageState {
  currentLocale: string;
  deviceId: string;
  authToken: string;
  aiPreferences: AiPreferences;
  documentList: LocalDocument[];
  activeDocumentId: string;
  libraryExpanded: boolean;
  ollamaStatus: OllamaStatus | null;
  artifactList: LocalStudyArtifact[];
  pendingArtifact: PendingArtifact | null;
  documentSearch: string;
  statusFilter: string;
  formatFilter: string;
  favoritesOnly: boolean;
  artifactKindFilter: string;
  restoreAttempted: boolean;
  readerMode: ReaderMode;
  readerTitle: string;
  readerUrl: string;
  readerHtml: string;
  currentPage: number;
  pageCount: number;
  readerProgress: string;
  capturedSelection: string;
  readerGeneration: number;
  /** The self-updater's handle of an update found by the last check. */
  pendingUpdate: unknown;
}

export function initialState(): PageState {
  return {
    currentLocale: "en",
    deviceId: "",
    authToken: "",
    aiPreferences: { provider: "local_retrieval", model: "" },
    documentList: [],
    activeDocumentId: "",
    libraryExpanded: false,
    ollamaStatus: null,
    artifactList: [],
    pendingArtifact: null,
    documentSearch: "",
    statusFilter: "",
    formatFilter: "",
    favoritesOnly: false,
    artifactKindFilter: "",
    restoreAttempted: false,
    readerMode: "empty",
    readerTitle: PRODUCT_NAME,
    readerUrl: "",
    readerHtml: "",
    currentPage: 0,
    pageCount: 0,
    readerProgress: "",
    capturedSelection: "",
    readerGeneration: 0,
    pendingUpdate: null,
  };
}

export const state: PageState = initialState();

// Storage may be unavailable (a locked-down profile); the page then simply
// forgets between runs.
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Nothing to do: the value lasts for this page only.
  }
}

export function activeDocument(current: PageState = state): LocalDocument | undefined {
  if (!current.activeDocumentId) return undefined;
  return current.documentList.find((doc) => doc.id === current.activeDocumentId);
}

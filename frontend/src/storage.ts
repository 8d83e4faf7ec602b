// The page's browser storage: the values it keeps between runs. Each
// key is read and written by the module that owns the value it stores.

export const STORAGE_KEYS = {
  locale: "quenvel_desktop_locale",
  librarySidebar: "orvane_desktop_library_sidebar_v3",
  lastDocument: "quenvel_desktop_last_document_id",
  readingPositions: "orvane_reading_positions",
} as const;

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

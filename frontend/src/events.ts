// The page's event bus: a module announces what happened to the state it
// owns, and the regions that show that state hear of it without the owner
// knowing who they are.
//
// Handlers run synchronously, in the order they were added, before `emit`
// returns, so an emitter may rely on the page being up to date afterwards.
// A handler removed during an emit is not called later in that emit; one
// added during an emit is first called by the next. A handler that throws
// stops the emit there, as a direct call would.
import type { AiPreferences, JobInfo, LocalDocument, LocalStudyArtifact } from "./generated/records";

/** Every event of the page with its payload. */
export interface PageEvents {
  /** The document is now the reader's: its opening was recorded by the back end. */
  "document-opened": { document: LocalDocument };
  /** The reader let go of its document and shows the empty view. */
  "document-closed": { documentId: string };
  /** The document was removed from the library. */
  "document-removed": { documentId: string };
  /** The library's document list was read again. */
  "library-changed": { documents: readonly LocalDocument[] };
  /** The learner expanded or collapsed the library sidebar. */
  "library-sidebar-changed": { expanded: boolean };
  /** The learner chose another interface language. */
  "locale-changed": { locale: string };
  /** A study-action result was saved as an artifact. */
  "artifact-saved": { artifact: LocalStudyArtifact };
  /** The learner's selection in the reader was taken into the study panel. */
  "selection-captured": { text: string };
  /** Cards were made, edited or deleted: counts and lists are read again. */
  "cards-changed": Record<string, never>;
  /** A background job of the document was queued, moved on or ended. */
  "job-changed": { job: JobInfo };
  /** The AI service and model in use are now these. */
  "ai-preferences-changed": { preferences: AiPreferences };
}

export type Handler<T> = (payload: T) => void;

interface Subscription<T> {
  handler: Handler<T>;
  active: boolean;
}

// The map's own keys are the only event names, and each name's payload type
// is checked at both ends.
export interface EventBus<M> {
  on<K extends keyof M>(name: K, handler: Handler<M[K]>): () => void;
  emit<K extends keyof M>(name: K, payload: M[K]): void;
}

export function createEventBus<M>(): EventBus<M> {
  const lists: { [K in keyof M]?: Subscription<M[K]>[] } = {};

  function on<K extends keyof M>(name: K, handler: Handler<M[K]>): () => void {
    const subscription: Subscription<M[K]> = { handler, active: true };
    // A new array, so an emit under way goes on with the list it started with.
    lists[name] = [...(lists[name] ?? []), subscription];
    return () => {
      if (!subscription.active) return;
      subscription.active = false;
      lists[name] = (lists[name] ?? []).filter((s) => s !== subscription);
    };
  }

  function emit<K extends keyof M>(name: K, payload: M[K]): void {
    for (const subscription of lists[name] ?? []) {
      if (subscription.active) subscription.handler(payload);
    }
  }

  return { on, emit };
}

const pageBus = createEventBus<PageEvents>();

/** Calls `handler` on every later `name` event; the function returned stops that. */
export const on = pageBus.on;
export const emit = pageBus.emit;

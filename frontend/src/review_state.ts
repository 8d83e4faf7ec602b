// What the review layer shows and keeps, apart from its controls: whether it
// is open, the due cards as last read, whether the back shows, the counts,
// the card list, the last message, and the card being written in the form
// (a new one, one being edited, or one made from a selection in the reader).
// One owner is made per panel; the panel writes here what the learner types
// and what the commands answer, and every drawing of the layer reads from
// here, so a new language loses nothing.
import type { Card, CardStats, ScheduledCard } from "./generated/records";

/** The card in the form; an empty front and back is no draft. */
export interface CardDraft {
  front: string;
  back: string;
  /** The card being edited; "" for a new one. */
  cardId: string;
  /** A new card made from a selection: the document and the text whose passage becomes its source. */
  source: { documentId: string; text: string } | null;
}

export interface ReviewSession {
  open: boolean;
  due: readonly ScheduledCard[];
  showingBack: boolean;
  /** When the current card's front was shown (performance.now()), for the answer time. */
  shownAt: number;
  stats: CardStats | null;
  cardList: readonly Card[];
  message: string;
  /** Whether the add-card form and the card list are unfolded. */
  formOpen: boolean;
  listOpen: boolean;
  draft: CardDraft;
}

export const EMPTY_DRAFT: CardDraft = { front: "", back: "", cardId: "", source: null };

export function createReviewState() {
  let session: ReviewSession = {
    open: false,
    due: [],
    showingBack: false,
    shownAt: 0,
    stats: null,
    cardList: [],
    message: "",
    formOpen: false,
    listOpen: false,
    draft: EMPTY_DRAFT,
  };
  // One rating or undo at a time: a key held down must not rate the next card unseen.
  let busy = false;

  return {
    session: (): Readonly<ReviewSession> => session,
    update(change: Partial<ReviewSession>): void {
      session = { ...session, ...change };
    },
    updateDraft(change: Partial<CardDraft>): void {
      session = { ...session, draft: { ...session.draft, ...change } };
    },
    /** Takes the one rating-or-undo turn; false while another runs. */
    begin(): boolean {
      if (busy) return false;
      busy = true;
      return true;
    },
    end(): void {
      busy = false;
    },
  };
}

export type ReviewState = ReturnType<typeof createReviewState>;

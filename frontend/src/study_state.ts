// What the study panel keeps between full renders: the last study-action
// result, ready to be saved as an artifact. This module is its one owner;
// the study panel sets it and reads it back when the learner saves.
// What the panel's controls hold (the question, the selection box, the
// options and the answers shown) lives in the controls themselves.

/** The last study-action result ready to be saved as an artifact. */
export interface PendingArtifact {
  kind: string;
  title: string;
  body: string;
  sourceChunkIds: string[];
}

let pending: PendingArtifact | null = null;

export function pendingArtifact(): Readonly<PendingArtifact> | null {
  return pending;
}

export function setPendingArtifact(artifact: PendingArtifact): void {
  pending = artifact;
}

/** Nothing is waiting to be saved (an answer stopped before any text). */
export function clearPendingArtifact(): void {
  pending = null;
}

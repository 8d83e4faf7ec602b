// Selections in the reader: tracking them in the page and in the reader
// frame, and the popover that offers the study actions on them.
import * as events from "./events";
import { escapeHtml } from "./format";
import { translate } from "./i18n";

// The last non-empty selection seen in the reader; this module is its one
// owner. It outlives the selection itself, which a click elsewhere undoes.
let capturedSelection = "";

/** A new view was shown: what was selected in the old one no longer counts. */
export function forgetSelection(): void {
  capturedSelection = "";
}

export type SelectionAction = "explain" | "translate" | "quiz";

export interface SelectionDeps {
  runStudyAction(action: SelectionAction): void | Promise<void>;
  /** A card from the selection: the learner's question on the front, the selection on the back. */
  makeCard(selection: string): void | Promise<void>;
}

export function popoverMarkup(): string {
  const button = (action: SelectionAction, key: Parameters<typeof translate>[0]) =>
    `<button type="button" class="secondary-button" data-selection-action="${action}">${escapeHtml(translate(key))}</button>`;
  return `<div id="selection-popover" class="selection-popover" role="toolbar" aria-label="${escapeHtml(translate("desktop.selectionActions"))}" hidden>
    <span class="selection-popover-caption">${escapeHtml(translate("desktop.selectionActions"))}</span>
    ${button("explain", "desktop.explainSelection").replace("<button", '<button aria-keyshortcuts="Control+E" title="Ctrl+E"')}
    ${button("translate", "desktop.translateSelection")}
    ${button("quiz", "desktop.generateQuiz")}
    <button type="button" class="secondary-button" data-make-card="true">${escapeHtml(translate("desktop.makeCard"))}</button>
  </div>`;
}

export function hidePopover(): void {
  const popover = document.querySelector<HTMLElement>("#selection-popover");
  if (popover) popover.hidden = true;
}

/** The popover's centre and top for a selection rectangle in page coordinates. */
export function popoverPlacement(
  rect: { left: number; top: number; width: number },
  frameOffset: { left: number; top: number },
  windowWidth: number,
): { x: number; y: number } {
  const centre = rect.left + rect.width / 2 + frameOffset.left;
  const x = Math.min(Math.max(centre, 12), windowWidth - 240);
  const y = Math.max(rect.top + frameOffset.top - 46, 12);
  return { x, y };
}

export function trackSelection(doc: Document, frame?: HTMLIFrameElement): void {
  const selection = doc.getSelection();
  const text = selection?.toString().trim() ?? "";
  if (!selection || text === "" || selection.rangeCount === 0) return hidePopover();
  const rect = selection.getRangeAt(0).getBoundingClientRect();
  if (rect.width === 0 && rect.height === 0) return hidePopover();
  capturedSelection = text;
  const offset = frame ? frame.getBoundingClientRect() : { left: 0, top: 0 };
  const { x, y } = popoverPlacement(rect, offset, window.innerWidth);
  const popover = document.querySelector<HTMLElement>("#selection-popover");
  if (!popover) return;
  popover.style.left = `${x}px`;
  popover.style.top = `${y}px`;
  popover.hidden = false;
}

// The selection a popover action was taken on. Filling the selection box
// fires a selection change while the reading selection is still there; that
// must not raise the popover again. A new mouse or key gesture may.
let actedOn = "";

// The popover stands beside a selection only while there is one to act on
// where it was placed: it hides when the selection is gone, when its view
// scrolls, on Escape and on a press anywhere but on the popover itself.
function listenForSelections(doc: Document, frame?: HTMLIFrameElement): void {
  const track = (event: Event) => {
    if (event instanceof KeyboardEvent && event.key === "Escape") return hidePopover();
    actedOn = "";
    trackSelection(doc, frame);
  };
  doc.addEventListener("mouseup", track);
  doc.addEventListener("keyup", track);
  doc.addEventListener("selectionchange", () => {
    const text = doc.getSelection()?.toString().trim() ?? "";
    if (text === "") hidePopover();
    else if (text !== actedOn) trackSelection(doc, frame);
  });
  // Capturing, so the scroll of any region inside the document counts.
  doc.addEventListener("scroll", hidePopover, { capture: true, passive: true });
  doc.addEventListener("mousedown", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target?.closest("#selection-popover")) hidePopover();
  });
}

let pageListening = false;

/** Installs tracking on the page document once for the page's life. */
export function installSelectionTracking(): void {
  if (pageListening) return;
  pageListening = true;
  listenForSelections(document);
}

function bindFrameDocument(frame: HTMLIFrameElement): void {
  let doc: Document | null = null;
  try {
    doc = frame.contentDocument;
  } catch {
    doc = null;
  }
  // A frame the web view isolates (a file from the local-file scheme) cannot
  // be reached; selections there can still be pasted into the box by hand.
  if (!doc?.body || doc.body.dataset.selectionBound === "true") return;
  doc.body.dataset.selectionBound = "true";
  listenForSelections(doc, frame);
}

export function bindFrameSelection(frame: HTMLIFrameElement | null): void {
  if (!frame) return;
  frame.addEventListener("load", () => bindFrameDocument(frame));
  window.setTimeout(() => bindFrameDocument(frame), 50);
}

export function readSelection(): string {
  const frame = document.querySelector<HTMLIFrameElement>("#reader-frame");
  try {
    const inFrame = frame?.contentWindow?.getSelection()?.toString().trim() ?? "";
    if (inFrame !== "") return inFrame;
  } catch {
    // A cross-origin frame: fall through to the page's own selection.
  }
  return window.getSelection()?.toString().trim() ?? "";
}

/** Takes the selection into the study panel (which keeps it); gives the panel's selection text. */
export function captureSelection(): string {
  const text = capturedSelection || readSelection();
  if (text !== "") {
    capturedSelection = text;
    events.emit("selection-captured", { text });
  }
  const box = document.querySelector<HTMLTextAreaElement>("#selection-text");
  return box ? box.value.trim() : text;
}

/** The key that explains the current selection without the mouse: Ctrl+E. */
export function isExplainShortcut(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "e";
}

let shortcutInstalled = false;

/**
 * Ctrl+E explains the selection the popover stands for; with the popover
 * up, the down arrow moves the focus onto its first action.
 */
export function installSelectionShortcut(deps: Pick<SelectionDeps, "runStudyAction">): void {
  if (shortcutInstalled) return;
  shortcutInstalled = true;
  document.addEventListener("keydown", (event) => {
    const popover = document.querySelector<HTMLElement>("#selection-popover");
    if (isExplainShortcut(event) && (capturedSelection !== "" || readSelection() !== "")) {
      event.preventDefault();
      actedOn = captureSelection();
      hidePopover();
      void deps.runStudyAction("explain");
    } else if (event.key === "ArrowDown" && event.altKey && popover && !popover.hidden) {
      event.preventDefault();
      popover.querySelector<HTMLElement>("[data-selection-action]")?.focus();
    } else if (event.key === "Escape" && popover && !popover.hidden) {
      hidePopover();
    }
  });
}

export function bindPopover(root: HTMLElement, deps: SelectionDeps): void {
  const popover = root.querySelector<HTMLElement>("#selection-popover");
  if (!popover) return;
  // Pressing on the popover must not clear the selection it acts on.
  popover.addEventListener("mousedown", (event) => event.preventDefault());
  popover.addEventListener("click", (event) => {
    if ((event.target as Element | null)?.closest("[data-make-card]")) {
      actedOn = captureSelection();
      hidePopover();
      void deps.makeCard(actedOn);
      return;
    }
    const button = (event.target as Element | null)?.closest<HTMLElement>("[data-selection-action]");
    if (!button) return;
    actedOn = captureSelection();
    hidePopover();
    void deps.runStudyAction(button.dataset.selectionAction as SelectionAction);
  });
}

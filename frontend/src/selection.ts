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

// Where the shown popover's selection lives: its document, and the frame
// holding that document when it is not the page's own.
let anchor: { doc: Document; frame?: HTMLIFrameElement } | null = null;

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

function overlaps(a: Box, b: Box): boolean {
  return a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom;
}

// The anchor's selection in page coordinates, or null when there is none or
// it is not on screen (outside the window, or outside the frame holding it).
function selectionBox(doc: Document, frame?: HTMLIFrameElement): DOMRect | null {
  const selection = doc.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.toString().trim() === "") return null;
  const rect = selection.getRangeAt(0).getBoundingClientRect();
  if (rect.width === 0 && rect.height === 0) return null;
  const offset = frame ? frame.getBoundingClientRect() : { left: 0, top: 0 };
  const box = new DOMRect(rect.left + offset.left, rect.top + offset.top, rect.width, rect.height);
  const windowBox = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
  if (!overlaps(box, windowBox) || (frame && !overlaps(box, frame.getBoundingClientRect()))) return null;
  return box;
}

function placePopover(box: DOMRect): void {
  const popover = document.querySelector<HTMLElement>("#selection-popover");
  if (!popover) return;
  const { x, y } = popoverPlacement(box, { left: 0, top: 0 }, window.innerWidth);
  popover.style.left = `${x}px`;
  popover.style.top = `${y}px`;
  popover.hidden = false;
}

export function trackSelection(doc: Document, frame?: HTMLIFrameElement): void {
  const text = doc.getSelection()?.toString().trim() ?? "";
  const box = selectionBox(doc, frame);
  if (box === null) return hidePopover();
  capturedSelection = text;
  anchor = { doc, frame };
  placePopover(box);
}

// A region scrolled (in `scrolled`, the document listening, `frame` holding
// it): a popover whose selection it carries moves along with the selection
// and hides once the selection has left the region's view. Scrolls that do
// not carry the selection (another panel, a smooth scroll that ends with
// the selection still in view) leave it where it stands beside it.
function followScroll(event: Event, scrolled: Document, frame?: HTMLIFrameElement): void {
  const popover = document.querySelector<HTMLElement>("#selection-popover");
  if (!popover || popover.hidden || anchor === null) return;
  const box = selectionBox(anchor.doc, anchor.frame);
  if (box === null) return hidePopover();
  const region = event.target;
  if (region instanceof Element) {
    // What of the selection lies in this document: the selection itself, or
    // the frame holding it when it lies in a frame of this document.
    const range = anchor.doc.getSelection()?.getRangeAt(0);
    const held = anchor.doc === scrolled ? range?.commonAncestorContainer : anchor.frame;
    if (!held || !region.contains(held)) return;
    const view = region.getBoundingClientRect();
    const offset = frame ? frame.getBoundingClientRect() : { left: 0, top: 0 };
    const regionBox = {
      left: view.left + offset.left,
      top: view.top + offset.top,
      right: view.right + offset.left,
      bottom: view.bottom + offset.top,
    };
    if (!overlaps(box, regionBox)) return hidePopover();
  }
  placePopover(box);
}

// The selection a popover action was taken on. Filling the selection box
// fires a selection change while the reading selection is still there; that
// must not raise the popover again. A new mouse or key gesture may.
let actedOn = "";

// The popover stands beside a selection only while there is one to act on
// where it was placed: it hides when the selection is gone, when a scroll
// takes the selection out of view (a scroll that keeps it in view moves the
// popover with it), on Escape and on a press anywhere but on the popover.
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
  doc.addEventListener("scroll", (event) => followScroll(event, doc, frame), { capture: true, passive: true });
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

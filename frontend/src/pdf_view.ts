// The PDF view: pages drawn by PDF.js into canvases with a selectable text
// layer, only those near the visible area, and every page's text handed to
// the back end so the study actions read what the learner sees.
//
// Only the pages nearest the view keep their canvases (`KEPT_PAGES`): a page
// that falls further behind gives its pixels back and is drawn again, with
// its text layer and any live mark, when it comes back into view.
//
// Each view shown takes a new generation from the reader's state; a load
// remembers its own and its document, and stops at its next check once a newer
// view has been shown or another document has been chosen (a newer open shows
// its view only when its own commands return, and a load must not go on
// meanwhile).
import type { PDFDocumentProxy, PDFPageProxy, PageViewport, RenderTask, TextLayer } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { diagnosticText, errorText, escapeHtml } from "./format";
import { translate, translateWith } from "./i18n";
import { invokeCommand } from "./ipc";
import {
  canvasPixelRatio,
  KEPT_PAGES,
  pageAtAnchor,
  pageRanges,
  pagesToRelease,
  pageScale,
  pageText,
  renderWindow,
  reportsProgressAt,
  type FrameBox,
  type ViewBox,
} from "./reader_math";
import { refreshArtifacts } from "./artifacts";
import { refreshDocuments } from "./library_state";
import { findWords } from "./passage";
import { beginView, isStale, pageState, readerZoom } from "./reader_state";
import type { LocalDocument } from "./generated/records";
import { ensureStreamIteration } from "./stream_iteration";
import { readingPosition, rememberReadingPosition } from "./reading_positions";
import { forgetSelection, trackSelection } from "./selection";
import { drawScanWords, isScannedText, readAtLowerResolution } from "./scan_text_layer";

type PdfJsModule = typeof import("pdfjs-dist");

interface PdfJs {
  lib: PdfJsModule;
  /** One worker for the page's life: starting one parses a large script. */
  worker: InstanceType<PdfJsModule["PDFWorker"]>;
  /** Rejects if the worker's script cannot be run (a load would wait forever). */
  failed: Promise<never>;
}

export interface PdfViewDeps {
  setPageState(page: number, count: number, progress?: string): void;
  updateReaderHeader(): void;
  setFileResult(text: string): void;
  hidePopover(): void;
}

/** One page's canvas and the PDF.js work drawing into it. */
interface PageDrawing {
  /** Set when the page is given up; the drawing then stops at its next step. */
  released: boolean;
  page?: PDFPageProxy;
  canvas?: HTMLCanvasElement;
  task?: RenderTask;
  layer?: TextLayer;
  /**
   * A scanned page (too little text of its own) whose recognised words are
   * not laid over it yet: they are asked for again when a job reports.
   */
  awaitsWords?: boolean;
}

/** A passage marked on a page, kept so a page drawn again shows it again. */
interface PageMark {
  words: readonly string[];
  /**
   * When the mark goes; null until it is first shown, so a page slow to
   * draw (a scan's words arrive after its image) still shows it for the
   * whole time.
   */
  until: number | null;
  /** A mark never shown by then is given up. */
  waitsUntil: number;
}

interface PdfLoad {
  generation: number;
  documentId: string;
  doc: PDFDocumentProxy;
  title: string;
  container: HTMLElement;
  pages: HTMLElement;
  rendered: Set<number>;
  /** Renders in flight, so a second request for a page waits for the first. */
  rendering: Map<number, Promise<void>>;
  /** Every page holding a canvas, drawn or being drawn. */
  drawings: Map<number, PageDrawing>;
  marks: Map<number, PageMark>;
  /** Page texts read so far, for finding the page that holds a passage. */
  texts: Map<number, string>;
  /** The pages on which no text was found. */
  textless: number[];
  /** The text recognised on scanned pages so far, by page (from the back end's recognition job); blank pages left out. */
  recognised: Map<number, string>;
  /** Reading the recognised texts: one request at a time, and one more asked for meanwhile. */
  recognisedReading: { request: Promise<void> | null; again: boolean; loaded: boolean };
  /**
   * The text hand-over has answered. Its outcome (the passages ready) is
   * what the file panel keeps: the parse note, racing it on a busy
   * machine, must not write over it.
   */
  handedOver: boolean;
  /** What the drawn pages were sized for: the container's width, the zoom, a page's natural width. */
  layout: { width: number; zoom: number; naturalWidth: number } | null;
}

/** How long a cited passage stays marked on its page, from when it is first shown. */
export const PASSAGE_MARK_MS = 4000;

/** How long a cited passage waits for its page to be drawn before its mark is given up. */
const PASSAGE_MARK_WAIT_MS = 60_000;

/** The least time between two readings of a document's recognised texts while its job reports. */
const RECOGNISED_READ_GAP_MS = 1000;

let pdfjsLoading: Promise<PdfJs> | null = null;

// The library is fetched on the first PDF open and kept for the page's life;
// a failed fetch is tried again on the next open. The worker's script (three
// times the library's size) starts loading on its own thread at once instead
// of after the library, which is what PDF.js would otherwise wait for.
function loadPdfJs(): Promise<PdfJs> {
  ensureStreamIteration();
  if (pdfjsLoading) return pdfjsLoading;
  const port = new Worker(workerUrl, { type: "module" });
  // Only an error before the worker's first message means its script did not
  // run; later ones are uncaught errors inside a running worker, PDF.js's own.
  const starting = new AbortController();
  port.addEventListener("message", () => starting.abort(), { signal: starting.signal });
  const failed = new Promise<never>((_, reject) =>
    port.addEventListener(
      "error",
      () => {
        starting.abort();
        port.terminate();
        pdfjsLoading = null;
        reject(new Error("The PDF worker could not be started."));
      },
      { signal: starting.signal },
    ),
  );
  failed.catch(() => undefined);
  pdfjsLoading = import("pdfjs-dist").then(
    (lib) => ({ lib, worker: lib.PDFWorker.create({ port }), failed }),
    (error: unknown) => {
      port.terminate();
      pdfjsLoading = null;
      throw error;
    },
  );
  return pdfjsLoading;
}

function isCancellation(error: unknown): boolean {
  const text = (error instanceof Error ? `${error.name} ${error.message}` : String(error)).toLowerCase();
  return text.includes("rendering cancelled") || text.includes("abortexception");
}

function toBytes(result: ArrayBuffer | ArrayLike<number>): Uint8Array {
  return result instanceof ArrayBuffer ? new Uint8Array(result) : Uint8Array.from(result);
}

export function createPdfView(deps: PdfViewDeps) {
  let shown: PdfLoad | null = null;

  /** Lets go of the PDF.js document a newer open has replaced, and of its pages' pixels. */
  function release(): void {
    const previous = shown;
    shown = null;
    if (!previous) return;
    for (const drawing of previous.drawings.values()) {
      drawing.released = true;
      if (drawing.canvas) {
        drawing.canvas.width = 0;
        drawing.canvas.height = 0;
      }
    }
    previous.drawings.clear();
    void previous.doc.destroy().catch(() => undefined);
  }

  function pageLabel(page: number, count: number): string {
    return translateWith("desktop.pdfPage", { page, count });
  }

  function frameBoxes(load: PdfLoad): FrameBox[] {
    const frames = load.pages.querySelectorAll<HTMLElement>(".pdf-js-page-frame");
    return Array.from(frames, (frame) => {
      const box = frame.getBoundingClientRect();
      return { page: Number(frame.dataset.pageNumber), top: box.top, bottom: box.bottom };
    });
  }

  function pageShell(load: PdfLoad, page: number): HTMLElement | null {
    return load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${page}"] .pdf-js-page-shell`);
  }

  /** Draws the page into a new canvas with its text layer; false when given up meanwhile. */
  async function renderPdfPage(load: PdfLoad, pageNumber: number, drawing: PageDrawing): Promise<boolean> {
    const shell = pageShell(load, pageNumber);
    if (!shell) return false;
    const page = await load.doc.getPage(pageNumber);
    if (isStale(load) || drawing.released) return false;
    drawing.page = page;
    const natural = page.getViewport({ scale: 1 });
    const scale = pageScale(load.container.clientWidth, natural.width, readerZoom());
    load.layout = { width: load.container.clientWidth, zoom: readerZoom(), naturalWidth: natural.width };
    const viewport: PageViewport = page.getViewport({ scale });
    const width = Math.floor(viewport.width);
    const height = Math.floor(viewport.height);

    shell.classList.remove("pdf-js-page-placeholder");
    shell.replaceChildren();
    const canvas = document.createElement("canvas");
    drawing.canvas = canvas;
    const textLayer = document.createElement("div");
    textLayer.className = "textLayer pdf-text-layer";
    shell.append(canvas, textLayer);

    const ratio = canvasPixelRatio(window.devicePixelRatio);
    canvas.width = Math.floor(width * ratio);
    canvas.height = Math.floor(height * ratio);
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    for (const box of [shell, textLayer]) {
      box.style.width = `${width}px`;
      box.style.height = `${height}px`;
    }
    shell.style.setProperty("--scale-factor", String(scale));
    shell.style.setProperty("--total-scale-factor", String(scale));
    const context = canvas.getContext("2d");
    if (!context) throw new Error("The page canvas could not be prepared.");
    context.clearRect(0, 0, canvas.width, canvas.height);

    const { lib } = await loadPdfJs();
    if (drawing.released) return false;
    drawing.task = page.render({
      canvas: null,
      canvasContext: context,
      viewport,
      transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
    });
    const drawn = drawing.task.promise;
    const text = page.getTextContent().then(async (content) => {
      if (drawing.released) return;
      drawing.layer = new lib.TextLayer({ container: textLayer, textContentSource: content, viewport });
      await drawing.layer.render();
      if (isScannedText(pageText(content.items as { str?: unknown; hasEOL?: boolean }[]))) {
        drawing.awaitsWords = true;
        await layScanWords(load, pageNumber, drawing);
      }
    });
    if (pageNumber === 1) void drawn.then(() => performance.mark("orvane:pdf-page-1-canvas"), () => undefined);
    try {
      await Promise.all([drawn, text]);
    } catch (error) {
      if (!isCancellation(error)) throw error;
    }
    return !drawing.released;
  }

  /**
   * Lays the words recognised on a scanned page over it. A page not
   * recognised yet keeps waiting; a failed request leaves the page as it is
   * (its image still shows) and is tried again at the next job report.
   */
  async function layScanWords(load: PdfLoad, pageNumber: number, drawing: PageDrawing): Promise<void> {
    let words;
    try {
      words = await invokeCommand("get_recognised_page_words", { documentId: load.documentId, page: pageNumber });
    } catch {
      return;
    }
    if (drawing.released || isStale(load) || !drawing.awaitsWords || !words.recognised) return;
    const layer = pageShell(load, pageNumber)?.querySelector<HTMLElement>(".textLayer");
    if (!layer) return;
    drawing.awaitsWords = false;
    drawScanWords(layer, words);
    if (readAtLowerResolution(words)) showLowerResolution(load, pageNumber, words.dpi);
    showMark(load, pageNumber);
  }

  function lowerResolutionText(dpi: number): string {
    return translateWith("desktop.scanLowerResolution", { dpi });
  }

  /** Says under the page's label that its text was read from a smaller image than usual. */
  function showLowerResolution(load: PdfLoad, pageNumber: number, dpi: number): void {
    const label = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${pageNumber}"] .pdf-js-page-label`);
    if (!label || label.nextElementSibling?.classList.contains("pdf-js-scan-note")) return;
    const note = document.createElement("div");
    note.className = "pdf-js-scan-note";
    note.setAttribute("role", "note");
    note.dataset.dpi = String(dpi);
    note.textContent = lowerResolutionText(dpi);
    label.after(note);
  }

  /**
   * A job reported on the shown document: its scanned pages in view may have
   * their words now, and pages said to have no text may have been read.
   */
  function refreshScanWords(documentId: string): void {
    const load = shown;
    if (!load || isStale(load) || load.documentId !== documentId) return;
    for (const [page, drawing] of load.drawings) {
      if (drawing.awaitsWords && !drawing.released) void layScanWords(load, page, drawing);
    }
    void readRecognisedTexts(load);
  }

  /**
   * Reads the text recognised on the document's scanned pages, so that
   * searches and cited words find them and the notice stops naming them.
   * A job reports every page it finishes: requests made while one is
   * answering become one more request after it, and the requests of a long
   * scan are spaced `RECOGNISED_READ_GAP_MS` apart.
   */
  function readRecognisedTexts(load: PdfLoad): Promise<void> {
    const reading = load.recognisedReading;
    if (reading.request) {
      reading.again = true;
      return reading.request;
    }
    const request = (async () => {
      do {
        reading.again = false;
        const started = performance.now();
        try {
          const pages = await invokeCommand("get_recognised_page_texts", { documentId: load.documentId });
          if (isStale(load)) return;
          // A blank scanned page is read as no text: it stays a page without text.
          for (const { page, text } of pages) if (text.trim() !== "") load.recognised.set(page, text);
          reading.loaded = true;
          showRecognised(load);
        } catch {
          // Kept as they were; the next job report asks again.
        }
        if (reading.again) {
          const wait = RECOGNISED_READ_GAP_MS - (performance.now() - started);
          if (wait > 0) await new Promise((resume) => setTimeout(resume, wait));
        }
      } while (reading.again && !isStale(load));
    })().finally(() => {
      reading.request = null;
    });
    reading.request = request;
    return request;
  }

  /** Newly recognised pages leave the no-text notice (and the "no text" progress of a wholly scanned PDF). */
  function showRecognised(load: PdfLoad): void {
    if (load.textless.length === 0) return;
    showTextless(load, load.textless);
    const { page, count, progress } = pageState();
    if (load.recognised.size > 0 && progress === translate("desktop.pdfNoText")) deps.setPageState(page, count, "");
  }

  /**
   * The text a search or a cited passage is found in: the page's own text,
   * or on a scanned page the text recognised on it.
   */
  async function searchTextOfPage(load: PdfLoad, page: number): Promise<string> {
    const own = await textOfPage(load, page);
    if (!isScannedText(own)) return own;
    const recognised = load.recognised.get(page);
    return recognised === undefined ? own : `${own}\n${recognised}`.trim();
  }

  /** The recognised texts, read once before the first search that needs them. */
  async function recognisedTextsRead(load: PdfLoad): Promise<void> {
    if (!load.recognisedReading.loaded) await readRecognisedTexts(load);
  }

  function renderPage(load: PdfLoad, page: number): Promise<void> {
    if (isStale(load) || load.rendered.has(page)) return Promise.resolve();
    const inFlight = load.rendering.get(page);
    if (inFlight) return inFlight;
    const drawing: PageDrawing = { released: false };
    load.drawings.set(page, drawing);
    const rendering = renderPdfPage(load, page, drawing)
      .then((drawn) => {
        if (!drawn || isStale(load)) return;
        load.rendered.add(page);
        showMark(load, page);
      })
      .catch(() => {
        // The page goes back to its placeholder and is tried again when it
        // next comes into view.
        if (!drawing.released) releasePage(load, page);
      })
      .finally(() => {
        if (load.rendering.get(page) === rendering) load.rendering.delete(page);
      });
    load.rendering.set(page, rendering);
    return rendering;
  }

  /**
   * Gives the page's pixels back and leaves a placeholder of the drawn size,
   * so the pages below do not move. The canvas is shrunk to nothing before it
   * is dropped: engines free the pixels of a shrunk canvas at once, but those
   * of a dropped one only when it is collected. Work still in flight for the
   * page is cancelled; PDF.js's own resources for it go once that has ended.
   */
  function releasePage(load: PdfLoad, pageNumber: number): void {
    const drawing = load.drawings.get(pageNumber);
    if (!drawing) return;
    drawing.released = true;
    load.drawings.delete(pageNumber);
    load.rendered.delete(pageNumber);
    load.rendering.delete(pageNumber);
    drawing.task?.cancel();
    drawing.layer?.cancel();
    if (drawing.canvas) {
      drawing.canvas.width = 0;
      drawing.canvas.height = 0;
    }
    drawing.page?.cleanup();
    const shell = pageShell(load, pageNumber);
    if (!shell) return;
    const loading = document.createElement("div");
    loading.className = "pdf-js-page-loading";
    loading.textContent = pageLabel(pageNumber, load.doc.numPages);
    shell.replaceChildren(loading);
    shell.classList.add("pdf-js-page-placeholder");
  }

  /** The pages holding part of the learner's selection, which scrolling away must not undo. */
  function pagesInSelection(load: PdfLoad): Set<number> {
    const held = new Set<number>();
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return held;
    const range = selection.getRangeAt(0);
    for (const page of load.drawings.keys()) {
      const frame = load.pages.querySelector(`.pdf-js-page-frame[data-page-number="${page}"]`);
      if (frame && range.intersectsNode(frame)) held.add(page);
    }
    return held;
  }

  /** Gives up the drawn pages beyond the nearest `KEPT_PAGES`. */
  function releaseFarPages(load: PdfLoad, view: ViewBox): void {
    if (load.drawings.size <= KEPT_PAGES) return;
    const drawn: FrameBox[] = [];
    for (const page of [...load.drawings.keys()].sort((a, b) => a - b)) {
      const frame = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${page}"]`);
      if (!frame) continue;
      const box = frame.getBoundingClientRect();
      drawn.push({ page, top: box.top, bottom: box.bottom });
    }
    for (const page of pagesToRelease(drawn, view, KEPT_PAGES, pagesInSelection(load))) releasePage(load, page);
  }

  function fillRenderWindow(load: PdfLoad): void {
    if (isStale(load)) return;
    const box = load.container.getBoundingClientRect();
    const view = { top: box.top, bottom: box.bottom, height: box.height };
    const candidates = renderWindow(frameBoxes(load), view);
    if (candidates.length === 0 && load.rendered.size === 0) candidates.push(1);
    for (const page of candidates) void renderPage(load, page);
    releaseFarPages(load, view);
  }

  /** Keeps where the view's top is in the document, for the next time it is opened. */
  function rememberPosition(load: PdfLoad, page: number): void {
    const frame = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${page}"]`);
    if (!frame) return;
    const top = load.container.getBoundingClientRect().top;
    const box = frame.getBoundingClientRect();
    const offset = box.height > 0 ? Math.min(1, Math.max(0, (top - box.top) / box.height)) : 0;
    rememberReadingPosition(load.documentId, { page, offset });
  }

  /** Back to where the learner left the document, if it was further than its start. */
  function restorePosition(load: PdfLoad): void {
    const position = readingPosition(load.documentId);
    if (!position || (position.page <= 1 && position.offset === 0)) return;
    const page = Math.min(load.doc.numPages, position.page);
    const frame = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${page}"]`);
    if (!frame) return;
    const offset = frame.getBoundingClientRect().top - load.container.getBoundingClientRect().top;
    load.container.scrollTop += offset + position.offset * frame.getBoundingClientRect().height;
  }

  // A new width (the library sidebar toggled, the window resized) fits the
  // pages to it again once the resizing has settled.
  function watchWidth(load: PdfLoad): void {
    let timer = 0;
    const observer = new ResizeObserver(() => {
      if (isStale(load)) return observer.disconnect();
      window.clearTimeout(timer);
      timer = window.setTimeout(rescale, 150);
    });
    observer.observe(load.container);
  }

  function installScrollTracking(load: PdfLoad): void {
    let frame = 0;
    const update = () => {
      frame = 0;
      if (isStale(load)) return;
      fillRenderWindow(load);
      const box = load.container.getBoundingClientRect();
      const page = pageAtAnchor(frameBoxes(load), { top: box.top, bottom: box.bottom, height: box.height });
      if (page > 0) {
        deps.setPageState(page, load.doc.numPages);
        rememberPosition(load, page);
      }
      deps.updateReaderHeader();
    };
    load.container.addEventListener("scroll", () => {
      if (frame) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(update);
    });
    update();
  }

  // Most documents keep one page size; the pages still to be drawn take the
  // drawn page's, so scrolling does not jump when they come in.
  function sizePlaceholdersLike(load: PdfLoad, page: number): void {
    const shell = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${page}"] .pdf-js-page-shell`);
    if (!shell || shell.classList.contains("pdf-js-page-placeholder")) return;
    load.pages.style.setProperty("--placeholder-width", shell.style.width);
    load.pages.style.setProperty("--placeholder-height", shell.style.height);
  }

  /** The frames of pages first..last of count, each waiting to be drawn. */
  function placeholders(first: number, last: number, count: number): string {
    const frames: string[] = [];
    for (let page = first; page <= last; page += 1) {
      const label = escapeHtml(pageLabel(page, count));
      frames.push(`<section class="pdf-js-page-frame" data-page-number="${page}">
        <div class="pdf-js-page-label">${label}</div>
        <div class="pdf-js-page-shell pdf-js-page-placeholder"><div class="pdf-js-page-loading">${label}</div></div>
      </section>`);
    }
    return frames.join("");
  }

  async function extractPdfText(load: PdfLoad, doc: LocalDocument): Promise<void> {
    const count = load.doc.numPages;
    try {
      deps.setPageState(pageState().page || 1, count, translate("desktop.pdfExtracting"));
      const blocks: string[] = [];
      const textless: number[] = [];
      for (let page = 1; page <= count; page += 1) {
        if (isStale(load)) return;
        const text = await textOfPage(load, page);
        if (text !== "") blocks.push(`# Page ${page}\n\n${text}`);
        else textless.push(page);
        if (reportsProgressAt(page, count) && !isStale(load)) {
          deps.setPageState(pageState().page, count, translateWith("desktop.pdfExtractingProgress", { page, count }));
        }
        await new Promise((resume) => setTimeout(resume, 0));
      }
      if (isStale(load)) return;
      showTextless(load, textless);
      if (textless.length > 0) void readRecognisedTexts(load);
      if (blocks.length === 0) {
        deps.setPageState(pageState().page, count, translate("desktop.pdfNoText"));
        return;
      }
      const parsed = await invokeCommand("ingest_local_document_text", { documentId: doc.id, text: blocks.join("\n\n") });
      await refreshDocuments();
      await refreshArtifacts();
      if (isStale(load)) return;
      const ready = translateWith("desktop.pdfExtractedChunks", { count: parsed.chunks.length });
      load.handedOver = true;
      deps.setPageState(pageState().page, count, ready);
      deps.setFileResult(
        [translate("desktop.openInReader"), load.title, doc.path, ready, ...parsed.diagnostics.map((d) => diagnosticText(d))].join("\n"),
      );
    } catch {
      if (!isStale(load)) deps.setPageState(pageState().page, count, translate("desktop.pdfTextUnavailable"));
    }
  }

  /**
   * The reader says, above the pages, on which pages no text was found
   * (scans, images) and none has been recognised either.
   */
  function showTextless(load: PdfLoad, pages: readonly number[]): void {
    load.container.querySelector(".pdf-js-notice")?.remove();
    load.textless = [...pages];
    const unread = pagesWithoutText(load);
    if (unread.length === 0) return;
    const notice = document.createElement("div");
    notice.className = "pdf-js-notice";
    notice.setAttribute("role", "status");
    notice.textContent = textlessText(unread, load.doc.numPages);
    load.container.prepend(notice);
  }

  function pagesWithoutText(load: PdfLoad): number[] {
    return load.textless.filter((page) => !load.recognised.has(page));
  }

  function textlessText(pages: readonly number[], count: number): string {
    return pages.length === count
      ? translate("desktop.pdfNoTextAnyPage")
      : translateWith("desktop.pdfNoTextOnPages", { pages: pageRanges(pages) });
  }

  /**
   * Draws the pages again at the scale the zoom and the container's width now
   * give: every drawn page gives its pixels back, every frame takes its new
   * size, the view stays on the same place of the same page, and the pages
   * in view are drawn sharp at the new scale.
   */
  function rescale(): void {
    const load = shown;
    if (!load || isStale(load) || !load.layout) return;
    const before = load.layout;
    const factor = (layout: { width: number; zoom: number }) =>
      pageScale(layout.width, before.naturalWidth, layout.zoom);
    const next = { width: load.container.clientWidth, zoom: readerZoom(), naturalWidth: before.naturalWidth };
    const ratio = factor(next) / factor(before);
    if (Math.abs(ratio - 1) < 0.005) return;
    const { page } = pageState();
    const frame = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${page}"]`);
    const frameBox = frame?.getBoundingClientRect();
    const containerTop = load.container.getBoundingClientRect().top;
    const offset = frameBox && frameBox.height > 0 ? (containerTop - frameBox.top) / frameBox.height : 0;
    for (const drawn of [...load.drawings.keys()]) releasePage(load, drawn);
    const resize = (value: string) => (value.endsWith("px") ? `${Math.floor(parseFloat(value) * ratio)}px` : value);
    for (const shell of load.pages.querySelectorAll<HTMLElement>(".pdf-js-page-shell")) {
      if (shell.style.width) shell.style.width = resize(shell.style.width);
      if (shell.style.height) shell.style.height = resize(shell.style.height);
    }
    for (const name of ["--placeholder-width", "--placeholder-height"]) {
      const value = load.pages.style.getPropertyValue(name);
      if (value) load.pages.style.setProperty(name, resize(value));
    }
    load.layout = next;
    if (frame) {
      const box = frame.getBoundingClientRect();
      load.container.scrollTop += box.top - load.container.getBoundingClientRect().top + offset * box.height;
    }
    fillRenderWindow(load);
  }

  /** The language changed: the page labels and the notice follow. */
  function relabel(): void {
    const load = shown;
    if (!load) return;
    const count = load.doc.numPages;
    for (const label of load.pages.querySelectorAll<HTMLElement>(".pdf-js-page-label, .pdf-js-page-loading")) {
      const page = Number(label.closest<HTMLElement>(".pdf-js-page-frame")?.dataset.pageNumber);
      if (page > 0) label.textContent = pageLabel(page, count);
    }
    for (const note of load.pages.querySelectorAll<HTMLElement>(".pdf-js-scan-note")) {
      note.textContent = lowerResolutionText(Number(note.dataset.dpi));
    }
    const notice = load.container.querySelector(".pdf-js-notice");
    const unread = pagesWithoutText(load);
    if (notice && unread.length > 0) notice.textContent = textlessText(unread, count);
  }

  /**
   * Shows a PDF; resolves once page 1 is drawn and the note is in (or the
   * load failed or was overtaken). `note` sends the back end's parse and
   * gives its note: it is called once page 1 is up, because the parse takes
   * the processor page 1 needs, and in any case before this returns.
   */
  async function showPdfView(doc: LocalDocument, note: () => Promise<string>, fallback: () => void): Promise<void> {
    release();
    const generation = beginView({ mode: "pdf", title: doc.title, url: "", html: "" });
    const overtaken = () => isStale({ generation, documentId: doc.id });
    forgetSelection();
    deps.setPageState(0, 0, translate("desktop.pdfLoading"));
    deps.updateReaderHeader();
    deps.hidePopover();
    const frame = document.querySelector<HTMLIFrameElement>("#reader-frame");
    if (frame) {
      frame.hidden = true;
      frame.removeAttribute("src");
      frame.removeAttribute("srcdoc");
    }
    const container = document.querySelector<HTMLElement>("#pdf-js-reader");
    if (!container) return fallback();
    container.hidden = false;
    // Focusable, so Page Up/Down, Home/End and the arrows scroll the pages.
    container.tabIndex = 0;
    container.innerHTML = `<div class="pdf-js-pages"></div>`;
    const pages = container.querySelector<HTMLElement>(".pdf-js-pages")!;
    const bytesRequest = invokeCommand("read_local_document_bytes", { documentId: doc.id });
    bytesRequest.catch(() => undefined); // awaited below; a failure is reported there

    try {
      const { lib, worker, failed } = await loadPdfJs();
      const bytes = toBytes(await bytesRequest);
      performance.mark("orvane:pdf-bytes");
      if (overtaken()) return;
      const loading = lib.getDocument({ data: bytes, worker, useWasm: false, wasmUrl: "/pdfjs/wasm/" });
      const loaded = await Promise.race([loading.promise, failed]).catch((error: unknown) => {
        void loading.destroy().catch(() => undefined); // lets go of the bytes it holds
        throw error;
      });
      performance.mark("orvane:pdf-loaded");
      if (overtaken()) {
        void loaded.destroy().catch(() => undefined);
        return;
      }
      const load: PdfLoad = {
        generation,
        documentId: doc.id,
        doc: loaded,
        title: doc.title,
        container,
        pages,
        rendered: new Set(),
        rendering: new Map(),
        drawings: new Map(),
        marks: new Map(),
        texts: new Map(),
        textless: [],
        recognised: new Map(),
        recognisedReading: { request: null, again: false, loaded: false },
        handedOver: false,
        layout: null,
      };
      shown = load;
      const count = loaded.numPages;
      // The worker reads page 1 while this thread builds the view.
      if (count > 0) void loaded.getPage(1).catch(() => undefined);
      deps.setPageState(1, count, translateWith("desktop.pdfPageCount", { count }));
      // Page 1 is drawn alone first; the other frames (hundreds in a long
      // document, a noticeable layout) and the pages around it follow once
      // it is up.
      pages.innerHTML = placeholders(1, Math.min(1, count), count);
      const track = () => setTimeout(() => trackSelection(document), 0);
      for (const type of ["mouseup", "pointerup", "keyup"]) container.addEventListener(type, track);
      if (count > 0) await renderPage(load, 1);
      performance.mark("orvane:pdf-page-1");
      // Sent before the hand-over below, which must reach the back end after it.
      const noteRequest = note();
      if (overtaken()) return;
      pages.insertAdjacentHTML("beforeend", placeholders(2, count, count));
      sizePlaceholdersLike(load, 1);
      restorePosition(load);
      installScrollTracking(load);
      watchWidth(load);
      fillRenderWindow(load);
      void extractPdfText(load, doc);
      const noteText = await noteRequest;
      if (overtaken() || load.handedOver) return;
      deps.setFileResult(
        [translate("desktop.openInReader"), doc.title, doc.path, translateWith("desktop.pdfPageCount", { count }), noteText]
          .filter((line) => line !== "")
          .join("\n"),
      );
    } catch (error) {
      if (overtaken()) return;
      deps.setFileResult(`${translate("desktop.pdfJsFailed")}\n${errorText(error)}`);
      container.innerHTML = `<div class="pdf-js-error">${escapeHtml(errorText(error))}</div>`;
      deps.setPageState(0, 0, translate("desktop.pdfJsFailed"));
    } finally {
      // An overtaken or failed load still has the document parsed.
      void note();
    }
  }

  function scrollToPage(page: number): void {
    const load = shown;
    const count = pageState().count;
    if (!load || count === 0 || isStale(load)) return;
    const target = Math.min(count, Math.max(1, Math.floor(page)));
    const frame = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${target}"]`);
    if (!frame) return;
    const offset = frame.getBoundingClientRect().top - load.container.getBoundingClientRect().top;
    const top = Math.max(0, load.container.scrollTop + offset - 16);
    // At once, as a reader follows a link: a smooth scroll still under way
    // when the pages are fitted to a new width (which keeps the page then in
    // view) stopped short of the page asked for.
    load.container.scrollTo({ top, behavior: "instant" });
  }

  async function textOfPage(load: PdfLoad, page: number): Promise<string> {
    const known = load.texts.get(page);
    if (known !== undefined) return known;
    const content = await (await load.doc.getPage(page)).getTextContent();
    const text = pageText(content.items as { str?: unknown; hasEOL?: boolean }[]);
    load.texts.set(page, text);
    return text;
  }

  /** The first page whose text holds the words, or 0. */
  async function pageHolding(load: PdfLoad, words: readonly string[]): Promise<number> {
    await recognisedTextsRead(load);
    for (let page = 1; page <= load.doc.numPages; page += 1) {
      if (isStale(load)) return 0;
      if (findWords(await searchTextOfPage(load, page), words)) return page;
    }
    return 0;
  }

  /**
   * Marks the words on the page's text layer. The layer is one span per text
   * run; the runs are joined as the page text is, and every run the words
   * touch is marked. Fewer opening words are tried when the whole phrase
   * runs across a break the layer does not keep.
   */
  function markWords(load: PdfLoad, page: number, words: readonly string[], duration: number): boolean {
    const layer = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${page}"] .textLayer`);
    if (!layer) return false;
    const spans = Array.from(layer.querySelectorAll<HTMLElement>("span")).filter(
      (span) => !span.classList.contains("markedContent") && (span.textContent ?? "") !== "",
    );
    const ranges: { span: HTMLElement; start: number; end: number }[] = [];
    let joined = "";
    for (const span of spans) {
      if (joined !== "") joined += " ";
      ranges.push({ span, start: joined.length, end: joined.length + (span.textContent ?? "").length });
      joined += span.textContent ?? "";
    }
    for (const count of [words.length, 4, 2]) {
      const found = findWords(joined, words.slice(0, count));
      if (!found) continue;
      const marked = ranges.filter((r) => r.end > found.start && r.start < found.end).map((r) => r.span);
      for (const span of marked) span.classList.add("passage-mark");
      setTimeout(() => {
        for (const span of marked) span.classList.remove("passage-mark");
      }, duration);
      return true;
    }
    return false;
  }

  /** Marks the page's passage again for the rest of its time, if it has one. */
  function showMark(load: PdfLoad, page: number): void {
    const mark = load.marks.get(page);
    if (!mark) return;
    const now = performance.now();
    if (mark.until === null) {
      if (now > mark.waitsUntil) load.marks.delete(page);
      else if (markWords(load, page, mark.words, PASSAGE_MARK_MS)) mark.until = now + PASSAGE_MARK_MS;
      return;
    }
    const left = mark.until - now;
    if (left <= 0) load.marks.delete(page);
    else markWords(load, page, mark.words, left);
  }

  /**
   * Shows the page of a cited passage and marks its opening words there: the
   * page a "Page {n}" section names, else the page whose text holds them.
   */
  async function showPassage(namedPage: number, words: readonly string[]): Promise<void> {
    const load = shown;
    if (!load || isStale(load)) return;
    const count = load.doc.numPages;
    const page = namedPage >= 1 && namedPage <= count ? namedPage : await pageHolding(load, words);
    if (page < 1 || isStale(load)) return;
    scrollToPage(page);
    deps.setPageState(page, count);
    deps.updateReaderHeader();
    load.marks.set(page, { words, until: null, waitsUntil: performance.now() + PASSAGE_MARK_WAIT_MS });
    // A page still to be drawn shows the mark once drawn (as does one drawn again).
    if (load.rendered.has(page)) showMark(load, page);
    else await renderPage(load, page);
  }

  /**
   * Every page's text, read from the document (pages not drawn yet too), a
   * scanned page's as recognised; empty without a PDF shown.
   */
  async function pageTexts(): Promise<string[]> {
    const load = shown;
    if (!load || isStale(load)) return [];
    await recognisedTextsRead(load);
    const texts: string[] = [];
    for (let page = 1; page <= load.doc.numPages; page += 1) {
      if (isStale(load)) return [];
      texts.push(await searchTextOfPage(load, page));
    }
    return texts;
  }

  return { showPdfView, scrollToPage, release, showPassage, relabel, rescale, pageTexts, refreshScanWords };
}

export type PdfView = ReturnType<typeof createPdfView>;

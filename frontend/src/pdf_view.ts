// The PDF view: pages drawn by PDF.js into canvases with a selectable text
// layer, only those near the visible area, and every page's text handed to
// the back end so the study actions read what the learner sees.
//
// Each view shown increments `state.readerGeneration`; a load remembers its
// own value and its document, and stops at its next check once a newer view
// has been shown or another document has been chosen (a newer open shows its
// view only when its own commands return, and a load must not go on meanwhile).
import type { PDFDocumentProxy, PageViewport } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { errorText, escapeHtml } from "./format";
import { translate, translateWith } from "./i18n";
import { invokeCommand } from "./ipc";
import {
  canvasPixelRatio,
  pageAtAnchor,
  pageScale,
  pageText,
  renderWindow,
  reportsProgressAt,
  type FrameBox,
} from "./reader_math";
import { findWords } from "./passage";
import type { LocalDocument } from "./records";
import { state } from "./state";
import { ensureStreamIteration } from "./stream_iteration";
import { trackSelection } from "./selection";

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
  refreshDocuments(): Promise<void>;
  refreshArtifacts(): Promise<void>;
  hidePopover(): void;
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
  /** Page texts read so far, for finding the page that holds a passage. */
  texts: Map<number, string>;
}

/** How long a cited passage stays marked on its page. */
export const PASSAGE_MARK_MS = 4000;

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

  const isStale = (load: { generation: number; documentId: string }) =>
    load.generation !== state.readerGeneration || load.documentId !== state.activeDocumentId;

  /** Lets go of the PDF.js document a newer open has replaced. */
  function release(): void {
    const previous = shown;
    shown = null;
    if (previous) void previous.doc.destroy().catch(() => undefined);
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

  async function renderPdfPage(load: PdfLoad, pageNumber: number): Promise<void> {
    const shell = load.pages.querySelector<HTMLElement>(
      `.pdf-js-page-frame[data-page-number="${pageNumber}"] .pdf-js-page-shell`,
    );
    if (!shell) return;
    const page = await load.doc.getPage(pageNumber);
    if (isStale(load)) return;
    const natural = page.getViewport({ scale: 1 });
    const scale = pageScale(load.container.clientWidth, natural.width);
    const viewport: PageViewport = page.getViewport({ scale });
    const width = Math.floor(viewport.width);
    const height = Math.floor(viewport.height);

    shell.classList.remove("pdf-js-page-placeholder");
    shell.replaceChildren();
    const canvas = document.createElement("canvas");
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
    const drawing = page.render({
      canvas: null,
      canvasContext: context,
      viewport,
      transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : undefined,
    }).promise;
    const text = page.getTextContent().then((content) =>
      new lib.TextLayer({ container: textLayer, textContentSource: content, viewport }).render(),
    );
    if (pageNumber === 1) void drawing.then(() => performance.mark("orvane:pdf-page-1-canvas"), () => undefined);
    try {
      await Promise.all([drawing, text]);
    } catch (error) {
      if (!isCancellation(error)) throw error;
    }
  }

  function renderPage(load: PdfLoad, page: number): Promise<void> {
    if (isStale(load) || load.rendered.has(page)) return Promise.resolve();
    const inFlight = load.rendering.get(page);
    if (inFlight) return inFlight;
    const rendering = renderPdfPage(load, page)
      .then(() => {
        if (!isStale(load)) load.rendered.add(page);
      })
      .catch(() => {
        // The page stays blank and is tried again when it next comes into view.
      })
      .finally(() => load.rendering.delete(page));
    load.rendering.set(page, rendering);
    return rendering;
  }

  function fillRenderWindow(load: PdfLoad): void {
    if (isStale(load)) return;
    const box = load.container.getBoundingClientRect();
    const candidates = renderWindow(frameBoxes(load), { top: box.top, bottom: box.bottom, height: box.height });
    if (candidates.length === 0 && load.rendered.size === 0) candidates.push(1);
    for (const page of candidates) void renderPage(load, page);
  }

  function installScrollTracking(load: PdfLoad): void {
    let frame = 0;
    const update = () => {
      frame = 0;
      if (isStale(load)) return;
      fillRenderWindow(load);
      const box = load.container.getBoundingClientRect();
      const page = pageAtAnchor(frameBoxes(load), { top: box.top, bottom: box.bottom, height: box.height });
      if (page > 0) deps.setPageState(page, load.doc.numPages);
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
      deps.setPageState(state.currentPage || 1, count, translate("desktop.pdfExtracting"));
      const blocks: string[] = [];
      for (let page = 1; page <= count; page += 1) {
        if (isStale(load)) return;
        const text = await textOfPage(load, page);
        if (text !== "") blocks.push(`# Page ${page}\n\n${text}`);
        if (reportsProgressAt(page, count) && !isStale(load)) {
          deps.setPageState(state.currentPage, count, translateWith("desktop.pdfExtractingProgress", { page, count }));
        }
        await new Promise((resume) => setTimeout(resume, 0));
      }
      if (isStale(load) || blocks.length === 0) return;
      const parsed = await invokeCommand("ingest_local_document_text", { documentId: doc.id, text: blocks.join("\n\n") });
      await deps.refreshDocuments();
      await deps.refreshArtifacts();
      if (isStale(load)) return;
      const ready = translateWith("desktop.pdfExtractedChunks", { count: parsed.chunks.length });
      deps.setPageState(state.currentPage, count, ready);
      deps.setFileResult(
        [translate("desktop.openInReader"), load.title, doc.path, ready, ...parsed.diagnostics.map((d) => d.message)].join("\n"),
      );
    } catch {
      if (!isStale(load)) deps.setPageState(state.currentPage, count, translate("desktop.pdfTextUnavailable"));
    }
  }

  /**
   * Shows a PDF; resolves once page 1 is drawn and the note is in (or the
   * load failed or was overtaken). `note` sends the back end's parse and
   * gives its note: it is called once page 1 is up, because the parse takes
   * the processor page 1 needs, and in any case before this returns.
   */
  async function showPdfView(doc: LocalDocument, note: () => Promise<string>, fallback: () => void): Promise<void> {
    release();
    state.readerGeneration += 1;
    const generation = state.readerGeneration;
    const overtaken = () => isStale({ generation, documentId: doc.id });
    state.capturedSelection = "";
    state.readerUrl = "";
    state.readerHtml = "";
    state.readerTitle = doc.title;
    state.readerMode = "pdf";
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
        texts: new Map(),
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
      installScrollTracking(load);
      fillRenderWindow(load);
      void extractPdfText(load, doc);
      const noteText = await noteRequest;
      if (overtaken()) return;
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
    const count = state.pageCount;
    if (!load || count === 0 || isStale(load)) return;
    const target = Math.min(count, Math.max(1, Math.floor(page)));
    const frame = load.pages.querySelector<HTMLElement>(`.pdf-js-page-frame[data-page-number="${target}"]`);
    if (!frame) return;
    const offset = frame.getBoundingClientRect().top - load.container.getBoundingClientRect().top;
    const top = Math.max(0, load.container.scrollTop + offset - 16);
    load.container.scrollTo({ top, behavior: "smooth" });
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
    for (let page = 1; page <= load.doc.numPages; page += 1) {
      if (isStale(load)) return 0;
      if (findWords(await textOfPage(load, page), words)) return page;
    }
    return 0;
  }

  // A render already in flight is waited for, not started twice.
  async function whenDrawn(load: PdfLoad, page: number): Promise<boolean> {
    await renderPage(load, page);
    return load.rendered.has(page) && !isStale(load);
  }

  /**
   * Marks the words on the page's text layer. The layer is one span per text
   * run; the runs are joined as the page text is, and every run the words
   * touch is marked. Fewer opening words are tried when the whole phrase
   * runs across a break the layer does not keep.
   */
  function markWords(load: PdfLoad, page: number, words: readonly string[]): boolean {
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
      }, PASSAGE_MARK_MS);
      return true;
    }
    return false;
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
    if (await whenDrawn(load, page)) markWords(load, page, words);
  }

  return { showPdfView, scrollToPage, release, showPassage };
}

export type PdfView = ReturnType<typeof createPdfView>;

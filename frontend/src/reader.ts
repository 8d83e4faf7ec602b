// The reader: the centre pane's toolbar and views (empty, extracted, faithful,
// PDF) and opening documents. The pane is drawn once per full render and
// keeps its document across a change of language or layout. What it shows is
// kept in reader_state, which only the reader changes.
import { refreshArtifacts } from "./artifacts";
import * as events from "./events";
import { diagnosticText, errorText, escapeHtml } from "./format";
import { currentLocale, translate, translateWith, type MessageKey } from "./i18n";
import { CommandError, type ErrorCode, invokeCommand, localFileUrl } from "./ipc";
import { findDocument, libraryUnavailable, refreshDocuments } from "./library_state";
import { findMatches, stepMatch, type FindMatch } from "./find";
import { findWords, pageOfSectionTitle, type PassageTarget } from "./passage";
import { PASSAGE_MARK_MS, createPdfView } from "./pdf_view";
import { cancelJob, isRunning, jobOf, jobText } from "./jobs";
import { nextZoom, routeFor, zoomKey } from "./reader_math";
import {
  activeDocumentId,
  beginView as beginReaderView,
  closeView,
  pageState,
  readerView,
  readerZoom,
  setActiveDocument,
  setReaderZoom,
  setPageState as setPosition,
  setReaderTitle,
  type ReaderView,
} from "./reader_state";
import type { JobInfo, LocalDocument, ParsedDocument } from "./generated/records";
import { bindFrameSelection, forgetSelection, hidePopover } from "./selection";

// Parse failures that mean "this PDF has no usable text", not a broken program.
const PDF_TEXT_FAILURES: readonly ErrorCode[] = ["document.no_text", "pdf.extraction_failed"];

// The extracted and empty views are documents of ours holding escaped text
// only; their own policy forbids every script and every load besides their
// inline style. (A script-less sandbox would say the same, but WebKit then
// also stops the page's listeners in the frame, which selection tracking
// attaches there.)
const FRAME_HEAD = `<meta charset="utf-8"><meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">`;

const FRAME_BASE_STYLE =
  "html,body{margin:0}body{background:#eef2f5;color:#172033;font-family:Arial,Helvetica,sans-serif}";

/** The empty reader; `failure` (the library could not be opened) replaces its invitation. */
export function emptyViewHtml(locale: string, failure = ""): string {
  const heading = failure === "" ? translate("desktop.readerEmptyTitle") : translate("desktop.libraryFailed");
  const body = failure === "" ? translate("desktop.readerEmptyBody") : failure;
  return `<!doctype html><html lang="${escapeHtml(locale)}" dir="ltr"><head>${FRAME_HEAD}<style>
${FRAME_BASE_STYLE}
body{min-height:100vh;display:grid;place-items:center}
.card{box-sizing:border-box;width:min(560px,calc(100vw - 48px));background:#fff;border:1px solid #d5dde5;border-radius:6px;padding:28px}
h1{margin:0 0 10px;font-size:22px;color:#172033}
p{margin:0;font-size:14px;line-height:1.5;color:#516070}
p.failure{color:#7f1d1d;white-space:pre-wrap}
</style></head><body><div class="card"><h1>${escapeHtml(heading)}</h1><p${failure === "" ? "" : ' class="failure"'}>${escapeHtml(body)}</p></div></body></html>`;
}

export function extractedViewHtml(parsed: ParsedDocument, locale: string): string {
  const title = parsed.document.title;
  const summary = [
    translate("desktop.extractedText"),
    `${parsed.sections.length} ${translate("desktop.sections")}`,
    `${parsed.chunks.length} ${translate("desktop.chunks")}`,
  ].join(" · ");
  const sections = parsed.sections.length
    ? parsed.sections
        .map(
          (s) =>
            `<section data-section-id="${escapeHtml(s.id)}"><h2>${escapeHtml(s.title || title)}</h2><pre>${escapeHtml(s.text)}</pre></section>`,
        )
        .join("")
    : `<section><pre>${escapeHtml(parsed.extracted_text)}</pre></section>`;
  return `<!doctype html><html lang="${escapeHtml(locale)}" dir="ltr"><head>${FRAME_HEAD}<style>
${FRAME_BASE_STYLE}
main{box-sizing:border-box;max-width:860px;min-height:100vh;margin:0 auto;padding:42px 28px 72px;background:#fff}
header{border-bottom:1px solid #d5dde5;padding-bottom:16px;margin-bottom:24px}
h1{margin:0 0 8px;font-size:26px;line-height:1.25;overflow-wrap:anywhere}
header p{margin:0;font-size:13px;color:#516070}
h2{margin:28px 0 10px;font-size:18px;line-height:1.3;overflow-wrap:anywhere}
pre{margin:0;white-space:pre-wrap;overflow-wrap:anywhere;font:16px/1.7 Arial,Helvetica,sans-serif}
mark.passage-mark{background:#ffe38a;color:inherit;border-radius:3px;box-shadow:0 0 0 2px #ffe38a}
</style></head><body><main><header><h1>${escapeHtml(title)}</h1><p>${escapeHtml(summary)}</p></header>${sections}</main></body></html>`;
}

// The learner's file (the faithful view) runs no script and gets an opaque
// origin, so it reaches neither the page nor its storage; selections there
// are not tracked. Our own text views are not sandboxed (see FRAME_HEAD).
const FILE_SANDBOX = "";

function emptyView(): string {
  const error = libraryUnavailable();
  return emptyViewHtml(currentLocale(), error === null ? "" : errorText(error));
}

export function createReader() {
  // Counts opens, so a parse that returns after a newer open is dropped.
  let openSequence = 0;

  function setFileResult(text: string): void {
    const box = document.querySelector("#file-result");
    if (box) box.textContent = text;
  }

  function pageNav(): string {
    return `<div id="reader-page-nav" class="reader-page-nav" hidden>
      <button type="button" id="reader-prev-page" class="page-nav-button">‹</button>
      <span id="reader-page-indicator" class="reader-page-indicator"></span>
      <button type="button" id="reader-next-page" class="page-nav-button">›</button>
      <span id="reader-progress" class="reader-progress"></span>
      <span id="reader-job" class="reader-job" hidden>
        <span id="reader-job-text"></span>
        <button type="button" id="reader-job-cancel" class="ghost-button">${escapeHtml(translate("desktop.jobCancel"))}</button>
      </span>
      <span class="reader-zoom" role="group">
        <button type="button" id="reader-zoom-out" class="page-nav-button" aria-keyshortcuts="Control+-">−</button>
        <button type="button" id="reader-zoom-fit" class="page-nav-button reader-zoom-level" aria-keyshortcuts="Control+0"></button>
        <button type="button" id="reader-zoom-in" class="page-nav-button" aria-keyshortcuts="Control+=">+</button>
      </span>
    </div>`;
  }

  function findBar(): string {
    return `<div id="reader-find" class="reader-find" role="search" hidden>
      <input type="search" id="reader-find-input" autocomplete="off" />
      <span id="reader-find-count" class="reader-find-count" aria-live="polite"></span>
      <button type="button" id="reader-find-previous" class="page-nav-button" aria-keyshortcuts="Shift+Enter">↑</button>
      <button type="button" id="reader-find-next" class="page-nav-button" aria-keyshortcuts="Enter">↓</button>
      <button type="button" id="reader-find-close" class="page-nav-button" aria-keyshortcuts="Escape">×</button>
    </div>`;
  }

  // The find bar's query, its matches and the one shown (-1 for none yet).
  let finding: { query: string; matches: FindMatch[]; current: number } = { query: "", matches: [], current: -1 };
  let findTimer = 0;

  function renderFind(): void {
    const input = document.querySelector<HTMLInputElement>("#reader-find-input");
    if (input) {
      input.placeholder = translate("desktop.findInDocument");
      input.setAttribute("aria-label", translate("desktop.findInDocument"));
    }
    const labels: [string, MessageKey][] = [
      ["#reader-find-previous", "desktop.findPrevious"],
      ["#reader-find-next", "desktop.findNext"],
      ["#reader-find-close", "desktop.findClose"],
    ];
    for (const [id, key] of labels) {
      const button = document.querySelector<HTMLButtonElement>(id);
      if (button) {
        button.title = translate(key);
        button.setAttribute("aria-label", translate(key));
      }
    }
    const count = document.querySelector("#reader-find-count");
    if (count) {
      const { query, matches, current } = finding;
      count.textContent =
        query.trim() === ""
          ? ""
          : matches.length === 0
            ? translate("desktop.findNone")
            : translateWith("desktop.findCount", { current: Math.max(0, current + 1), count: matches.length });
    }
  }

  function openFind(): void {
    const bar = document.querySelector<HTMLElement>("#reader-find");
    if (!bar || readerView().mode === "empty") return;
    bar.hidden = false;
    renderFind();
    const input = document.querySelector<HTMLInputElement>("#reader-find-input");
    input?.focus();
    input?.select();
  }

  function closeFind(): void {
    const bar = document.querySelector<HTMLElement>("#reader-find");
    if (!bar || bar.hidden) return;
    bar.hidden = true;
    document.querySelector<HTMLElement>(readerView().mode === "pdf" ? "#pdf-js-reader" : "#reader-frame")?.focus();
  }

  /** The texts the query is looked for in: the PDF's pages, or the extracted view's text as one page. */
  async function searchableTexts(): Promise<string[]> {
    const mode = readerView().mode;
    if (mode === "pdf") return pdfView.pageTexts();
    if (mode === "extracted") {
      const body = document.querySelector<HTMLIFrameElement>("#reader-frame")?.contentDocument?.body;
      return body ? [body.textContent ?? ""] : [];
    }
    return [];
  }

  async function search(query: string): Promise<void> {
    const documentId = activeDocumentId();
    const texts = await searchableTexts();
    // A newer query or another document has overtaken this search.
    if (query !== (document.querySelector<HTMLInputElement>("#reader-find-input")?.value ?? "")) return;
    if (documentId !== activeDocumentId()) return;
    finding = { query, matches: findMatches(texts, query), current: -1 };
    renderFind();
    if (finding.matches.length > 0) await stepFind(1);
  }

  /** Shows the next (+1) or previous (-1) match: its page scrolled into view and the match marked. */
  async function stepFind(direction: 1 | -1): Promise<void> {
    const next = stepMatch(finding.current, finding.matches.length, direction);
    if (next < 0) return;
    finding = { ...finding, current: next };
    renderFind();
    const words = finding.query.trim().split(/\s+/u);
    if (readerView().mode === "pdf") {
      await pdfView.showPassage(finding.matches[next].page, words);
    } else if (readerView().mode === "extracted") {
      // The frame's own find selects the match and scrolls to it.
      const frameWindow = document.querySelector<HTMLIFrameElement>("#reader-frame")?.contentWindow as
        | (Window & { find?: (text: string, caseSensitive: boolean, backwards: boolean, wrap: boolean) => boolean })
        | null
        | undefined;
      frameWindow?.find?.(finding.query.trim(), false, direction < 0, true);
    }
  }

  function bindFind(root: HTMLElement): void {
    const input = root.querySelector<HTMLInputElement>("#reader-find-input");
    input?.addEventListener("input", () => {
      window.clearTimeout(findTimer);
      findTimer = window.setTimeout(() => void search(input.value), 200);
    });
    input?.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && !event.isComposing) {
        event.preventDefault();
        if (finding.query !== input.value) void search(input.value);
        else void stepFind(event.shiftKey ? -1 : 1);
      }
    });
    root.querySelector("#reader-find")?.addEventListener("keydown", (event) => {
      if ((event as KeyboardEvent).key === "Escape") {
        event.preventDefault();
        closeFind();
      }
    });
    root.querySelector("#reader-find-next")?.addEventListener("click", () => void stepFind(1));
    root.querySelector("#reader-find-previous")?.addEventListener("click", () => void stepFind(-1));
    root.querySelector("#reader-find-close")?.addEventListener("click", closeFind);
  }

  /** The zoom buttons: their labels in the language of the moment, the level shown. */
  function renderZoom(): void {
    const labels: [string, MessageKey][] = [
      ["#reader-zoom-out", "desktop.zoomOut"],
      ["#reader-zoom-in", "desktop.zoomIn"],
      ["#reader-zoom-fit", "desktop.zoomFit"],
    ];
    for (const [id, key] of labels) {
      const button = document.querySelector<HTMLButtonElement>(id);
      if (!button) continue;
      button.title = translate(key);
      button.setAttribute("aria-label", translate(key));
    }
    const level = document.querySelector("#reader-zoom-fit");
    if (level) level.textContent = readerZoom() === 1 ? translate("desktop.zoomFitShort") : `${Math.round(readerZoom() * 100)}%`;
  }

  /** Zooms the PDF a step in (+1) or out (-1), or back to the fitted width (0). */
  function zoom(direction: 1 | -1 | 0): void {
    setReaderZoom(direction === 0 ? 1 : nextZoom(readerZoom(), direction));
    renderZoom();
    pdfView.rescale();
  }

  function areaMarkup(): string {
    const view = readerView();
    const title = escapeHtml(view.title);
    const pdf = `<div id="pdf-js-reader" class="pdf-js-reader"${view.mode === "pdf" ? "" : " hidden"}><div class="pdf-js-pages"></div></div>`;
    if (view.mode === "pdf") {
      return `<iframe id="reader-frame" class="reader-frame" title="${title}" hidden></iframe>${pdf}`;
    }
    if (view.url) {
      return `<iframe id="reader-frame" class="reader-frame" title="${title}" sandbox="${FILE_SANDBOX}" src="${escapeHtml(view.url)}"></iframe>${pdf}`;
    }
    const html = view.html || emptyView();
    return `<iframe id="reader-frame" class="reader-frame" title="${title}" srcdoc="${escapeHtml(html)}"></iframe>${pdf}`;
  }

  function markup(): string {
    return `<main class="reader-pane">
      <div class="reader-toolbar">
        <div class="reader-title-block">
          <span class="panel-kicker" id="reader-kicker">${escapeHtml(translate("desktop.reader"))}</span>
          <strong id="reader-source"></strong>
        </div>
        ${pageNav()}
      </div>
      ${findBar()}
      <div class="reader-area">${areaMarkup()}</div>
    </main>`;
  }

  function updateReaderHeader(): void {
    const open = activeDocumentId() !== "";
    const view = readerView();
    const { page, count } = pageState();
    const source = document.querySelector("#reader-source");
    if (source) {
      const text = translateWith("desktop.readerSource", { title: view.title });
      source.textContent = text;
      source.setAttribute("title", text);
    }
    const pill = document.querySelector("#reader-status-pill");
    if (pill) {
      let text = open ? view.title : translate("desktop.readerEmptyTitle");
      if (open && view.mode === "pdf" && count > 0) {
        text += ` · ${translateWith("desktop.pdfPage", { page: Math.max(1, page), count })}`;
      }
      pill.textContent = text;
      pill.setAttribute("title", text);
    }
    renderPageBar();
  }

  function renderPageBar(): void {
    const { page, count, progress } = pageState();
    const job = activeDocumentId() === "" ? undefined : jobOf(activeDocumentId());
    const nav = document.querySelector<HTMLElement>("#reader-page-nav");
    if (nav) nav.hidden = count === 0 && progress === "" && job === undefined;
    renderJobLine(job);
    const indicator = document.querySelector<HTMLElement>("#reader-page-indicator");
    if (indicator) {
      indicator.hidden = count === 0;
      indicator.textContent = count === 0 ? "" : translateWith("desktop.pdfPage", { page: Math.max(1, page), count });
    }
    const zoomBox = document.querySelector<HTMLElement>(".reader-zoom");
    if (zoomBox) zoomBox.hidden = readerView().mode !== "pdf" || count === 0;
    renderZoom();
    const progressBox = document.querySelector<HTMLElement>("#reader-progress");
    if (progressBox) {
      progressBox.hidden = progress === "";
      progressBox.textContent = progress;
      progressBox.title = progress;
    }
    const buttons: [string, number, boolean][] = [
      ["#reader-prev-page", Math.max(1, page - 1), page <= 1],
      ["#reader-next-page", Math.min(count, page + 1), page >= count],
    ];
    for (const [id, target, atEnd] of buttons) {
      const button = document.querySelector<HTMLButtonElement>(id);
      if (!button) continue;
      button.hidden = count === 0;
      button.disabled = count === 0 || atEnd;
      const tip = count === 0 ? "" : translateWith("desktop.pdfPage", { page: target, count });
      button.title = tip;
      button.setAttribute("aria-label", tip);
    }
  }

  // The open document's background job: its progress with a cancel button
  // while it runs, its outcome (a failure's error included) after.
  function renderJobLine(job: JobInfo | undefined): void {
    const line = document.querySelector<HTMLElement>("#reader-job");
    if (!line) return;
    line.hidden = job === undefined;
    line.classList.toggle("is-failed", job?.state === "failed");
    const text = line.querySelector<HTMLElement>("#reader-job-text");
    if (text) {
      text.textContent = job ? jobText(job) : "";
      text.title = text.textContent;
    }
    const cancel = line.querySelector<HTMLButtonElement>("#reader-job-cancel");
    if (cancel) cancel.hidden = !isRunning(job);
  }

  function setPageState(page: number, count: number, progress?: string): void {
    setPosition(page, count, progress);
    renderPageBar();
  }

  const pdfView = createPdfView({
    setPageState,
    updateReaderHeader,
    setFileResult,
    hidePopover,
  });

  function hidePdfContainer(): void {
    const container = document.querySelector<HTMLElement>("#pdf-js-reader");
    if (!container) return;
    container.hidden = true;
    container.innerHTML = `<div class="pdf-js-pages"></div>`;
  }

  function showFrame(source: { url?: string; html?: string }): void {
    const frame = document.querySelector<HTMLIFrameElement>("#reader-frame");
    if (!frame) return;
    frame.hidden = false;
    frame.title = readerView().title;
    // Set before the navigation it governs.
    if (source.url !== undefined) {
      frame.setAttribute("sandbox", FILE_SANDBOX);
      frame.removeAttribute("srcdoc");
      frame.src = source.url;
    } else {
      frame.removeAttribute("sandbox");
      frame.removeAttribute("src");
      frame.srcdoc = source.html ?? "";
    }
    hidePopover();
    bindFrameSelection(frame);
  }

  // The PDF view begins its own views; these are the frame's.
  function beginView(view: ReaderView): void {
    pdfView.release();
    beginReaderView(view);
    setPageState(0, 0, "");
  }

  function showExtractedView(parsed: ParsedDocument): void {
    const title = `${parsed.document.title} · ${translate("desktop.extractedText")}`;
    const html = extractedViewHtml(parsed, currentLocale());
    beginView({ mode: "extracted", title, url: "", html });
    hidePdfContainer();
    showFrame({ html });
    setFileResult(
      [
        translate("desktop.extractedText"),
        parsed.document.title,
        `${translate("desktop.sections")}: ${parsed.sections.length}`,
        `${translate("desktop.chunks")}: ${parsed.chunks.length}`,
        ...parsed.diagnostics.map((d) => diagnosticText(d)),
      ].join("\n"),
    );
  }

  function showFaithfulView(doc: LocalDocument, note: string): void {
    let url = localFileUrl(doc.path);
    if (doc.path.toLowerCase().endsWith(".pdf") && !url.includes("#")) url += "#toolbar=0&navpanes=0&view=FitH";
    beginView({ mode: "faithful", title: doc.title, url, html: "" });
    hidePdfContainer();
    showFrame({ url });
    setFileResult(
      [translate("desktop.openInReader"), doc.title, doc.path, note].filter((line) => line !== "").join("\n"),
    );
  }

  function pdfNote(parsed: ParsedDocument): string {
    const counts = `${translate("desktop.extractedText")}: ${parsed.sections.length} ${translate("desktop.sections")}, ${parsed.chunks.length} ${translate("desktop.chunks")}`;
    return [counts, ...parsed.diagnostics.map((d) => diagnosticText(d))].join("\n");
  }

  function pdfFailureNote(error: unknown): string {
    if (error instanceof CommandError && PDF_TEXT_FAILURES.includes(error.code as ErrorCode)) {
      return translate("desktop.pdfTextUnavailable");
    }
    return `${translate("desktop.parseFailed")}\n${errorText(error)}`;
  }

  async function parsePdfNote(doc: LocalDocument): Promise<string> {
    try {
      const parsed = await invokeCommand("parse_local_document", { documentId: doc.id });
      await refreshDocuments();
      await refreshArtifacts();
      return pdfNote(parsed);
    } catch (error) {
      return pdfFailureNote(error);
    }
  }

  async function openDocument(doc: LocalDocument): Promise<void> {
    const sequence = ++openSequence;
    const current = () => sequence === openSequence;
    setActiveDocument(doc.id);
    try {
      await invokeCommand("mark_local_document_opened", { documentId: doc.id });
    } catch {
      // The document is the active one, but the reader keeps what it showed.
      return;
    }
    if (!current()) return;
    events.emit("document-opened", { document: doc });
    // Matches found in the last document do not count in this one.
    finding = { query: "", matches: [], current: -1 };
    const findInput = document.querySelector<HTMLInputElement>("#reader-find-input");
    if (findInput) findInput.value = "";
    renderFind();
    setReaderTitle(doc.title);
    updateReaderHeader();
    const route = routeFor(doc.path);
    try {
      if (route === "extracted") {
        const parsed = await invokeCommand("parse_local_document", { documentId: doc.id });
        if (!current()) return;
        showExtractedView(parsed);
        updateReaderHeader();
        await refreshDocuments();
        await refreshArtifacts();
        return;
      }
      if (route === "pdf") {
        // The view sends the parse once page 1 is drawn; it is sent once.
        let parse: Promise<string> | null = null;
        const note = () => (parse ??= parsePdfNote(doc));
        await pdfView.showPdfView(doc, note, () => void note().then((text) => showFaithfulView(doc, text)));
      } else {
        showFaithfulView(doc, "");
      }
    } catch (error) {
      if (!current()) return;
      setFileResult(`${translate("desktop.parseFailed")}\n${errorText(error)}`);
    }
    if (!current()) return;
    updateReaderHeader();
    await refreshArtifacts();
  }

  function showEmptyViewAgain(): void {
    if (readerView().mode !== "empty") return;
    const frame = document.querySelector<HTMLIFrameElement>("#reader-frame");
    if (frame) frame.srcdoc = emptyView();
  }

  /** The language changed: the reader's texts follow, its document stays as it is shown. */
  function relabel(): void {
    const kicker = document.querySelector("#reader-kicker");
    if (kicker) kicker.textContent = translate("desktop.reader");
    const cancelJobButton = document.querySelector("#reader-job-cancel");
    if (cancelJobButton) cancelJobButton.textContent = translate("desktop.jobCancel");
    showEmptyViewAgain();
    pdfView.relabel();
    renderFind();
    updateReaderHeader();
  }

  /**
   * Marks the passage's opening words in the extracted view's frame and
   * scrolls to them: in the cited section when the frame has it, else
   * anywhere in the text; without the words, the section itself is shown.
   */
  async function markInFrame(target: PassageTarget): Promise<void> {
    const frame = document.querySelector<HTMLIFrameElement>("#reader-frame");
    if (!frame) return;
    // A view shown just now may still be loading into the frame.
    if (!frame.contentDocument?.querySelector("main")) {
      await new Promise((ready) => {
        frame.addEventListener("load", ready, { once: true });
        setTimeout(ready, 3000);
      });
    }
    const doc = frame.contentDocument;
    if (!doc?.body) return;
    const sections = Array.from(doc.querySelectorAll<HTMLElement>("section[data-section-id]"));
    const section =
      sections.find((s) => s.dataset.sectionId === target.sectionId) ??
      sections.find((s) => s.querySelector("h2")?.textContent === target.sectionTitle);
    const blocks = section ? [section] : Array.from(doc.querySelectorAll<HTMLElement>("section"));
    for (const count of [target.words.length, 4, 2]) {
      for (const block of blocks) {
        const text = block.querySelector("pre")?.firstChild;
        if (!text || text.nodeType !== Node.TEXT_NODE) continue;
        const found = findWords(text.textContent ?? "", target.words.slice(0, count));
        if (!found) continue;
        const range = doc.createRange();
        range.setStart(text, found.start);
        range.setEnd(text, found.end);
        const mark = doc.createElement("mark");
        mark.className = "passage-mark";
        range.surroundContents(mark);
        mark.scrollIntoView({ block: "center", behavior: "smooth" });
        setTimeout(() => {
          const parent = mark.parentNode;
          mark.replaceWith(...Array.from(mark.childNodes));
          parent?.normalize();
        }, PASSAGE_MARK_MS);
        return;
      }
    }
    section?.scrollIntoView({ block: "start", behavior: "smooth" });
  }

  /** Leads the reader to a cited passage, opening its document first when it is another. */
  async function showPassage(target: PassageTarget): Promise<void> {
    if (target.documentId !== "" && target.documentId !== activeDocumentId()) {
      const doc = findDocument(target.documentId);
      if (!doc) return;
      await openDocument(doc);
      if (activeDocumentId() !== target.documentId) return;
    }
    const { mode } = readerView();
    if (mode === "pdf") {
      await pdfView.showPassage(pageOfSectionTitle(target.sectionTitle), target.words);
    } else if (mode === "extracted") {
      await markInFrame(target);
    }
  }

  /** The open document was removed: back to the empty reader. */
  function clearReader(): void {
    const documentId = activeDocumentId();
    pdfView.release();
    closeView();
    forgetSelection();
    setPageState(0, 0, "");
    hidePopover();
    events.emit("document-closed", { documentId });
  }

  function bind(root: HTMLElement): void {
    root.querySelector("#reader-prev-page")?.addEventListener("click", () => pdfView.scrollToPage(pageState().page - 1));
    root.querySelector("#reader-next-page")?.addEventListener("click", () => pdfView.scrollToPage(pageState().page + 1));
    bindFind(root);
    root.querySelector("#reader-zoom-in")?.addEventListener("click", () => zoom(1));
    root.querySelector("#reader-zoom-out")?.addEventListener("click", () => zoom(-1));
    root.querySelector("#reader-zoom-fit")?.addEventListener("click", () => zoom(0));
    root.querySelector("#reader-job-cancel")?.addEventListener("click", () => {
      const job = jobOf(activeDocumentId());
      if (job && isRunning(job)) void cancelJob(job).catch((error: unknown) => setFileResult(errorText(error)));
    });
    bindFrameSelection(root.querySelector<HTMLIFrameElement>("#reader-frame"));
    updateReaderHeader();
  }

  // A library that could not be opened is said in the empty reader, where the learner looks.
  let libraryFailedShown = false;
  events.on("library-changed", () => {
    const failed = libraryUnavailable() !== null;
    if (failed !== libraryFailedShown) showEmptyViewAgain();
    libraryFailedShown = failed;
  });

  // Ctrl+F finds in the document shown (a find of ours: the window's own
  // would not reach the PDF pages not drawn yet).
  document.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "f") {
      if (readerView().mode === "empty") return;
      event.preventDefault();
      openFind();
    }
  });

  // Ctrl+Plus, Ctrl+Minus and Ctrl+0 zoom the PDF shown, not the whole window.
  document.addEventListener("keydown", (event) => {
    const direction = zoomKey(event);
    if (direction === null || readerView().mode !== "pdf") return;
    event.preventDefault();
    zoom(direction);
  });

  events.on("document-removed", ({ documentId }) => {
    if (documentId === activeDocumentId()) clearReader();
  });
  events.on("job-changed", ({ job }) => {
    if (job.document_id !== activeDocumentId()) return;
    renderPageBar();
    pdfView.refreshScanWords(job.document_id);
  });

  return {
    markup,
    bind,
    openDocument,
    relabel,
    updateReaderHeader,
    setPageState,
    scrollToPage: pdfView.scrollToPage,
    showPassage,
  };
}

export type Reader = ReturnType<typeof createReader>;

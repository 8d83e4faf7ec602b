// The reader's arithmetic, kept free of the DOM and of PDF.js so it can be
// checked on its own: page position, drawing scale, which pages to draw, and
// how a page's text runs are joined.

export interface PagePosition {
  page: number;
  count: number;
}

/** Count floored and at least 0; page 0 without pages, else floored into 1..count. */
export function pagePosition(page: number | undefined, count: number): PagePosition {
  const total = Math.max(0, Math.floor(Number.isFinite(count) ? count : 0));
  if (total === 0) return { page: 0, count: 0 };
  const wanted = page === undefined || !Number.isFinite(page) ? 1 : Math.floor(page);
  return { page: Math.min(total, Math.max(1, wanted)), count: total };
}

export const MIN_PAGE_SCALE = 0.55;
export const MAX_PAGE_SCALE = 2.4;

/**
 * The scale a page is drawn at: fit the container less its margins, within
 * limits, times the learner's zoom (1, fit width, unless given).
 */
export function pageScale(containerInnerWidth: number, naturalWidth: number, zoom = 1): number {
  const available = Math.max(320, containerInnerWidth - 84);
  const scale = available / naturalWidth;
  return Math.min(MAX_PAGE_SCALE, Math.max(MIN_PAGE_SCALE, scale)) * zoom;
}

/** Canvas pixels per CSS pixel: the device ratio, within 1..3. */
export function canvasPixelRatio(devicePixelRatio: number | undefined): number {
  const ratio = devicePixelRatio && Number.isFinite(devicePixelRatio) ? devicePixelRatio : 1;
  return Math.min(3, Math.max(1, ratio));
}

export interface FrameBox {
  page: number;
  top: number;
  bottom: number;
}

export interface ViewBox {
  top: number;
  bottom: number;
  height: number;
}

export const RENDER_WINDOW_SIZE = 6;

/**
 * The pages to draw next: those within a margin of the visible area (the
 * larger of 900 px and 1.6 container heights), nearest first by the distance
 * of their top from the container's top, at most six.
 */
export function renderWindow(frames: readonly FrameBox[], view: ViewBox): number[] {
  const margin = Math.max(900, view.height * 1.6);
  return frames
    .filter((frame) => frame.bottom >= view.top - margin && frame.top <= view.bottom + margin)
    .map((frame) => ({ page: frame.page, distance: Math.abs(frame.top - view.top) }))
    .sort((a, b) => a.distance - b.distance)
    .slice(0, RENDER_WINDOW_SIZE)
    .map((entry) => entry.page);
}

/**
 * How many pages keep their canvases. A canvas holds width × height × 4
 * bytes of pixels (about 3.5 MB for a page at reading size, more on a dense
 * screen, and the web engine keeps a copy), so a long read that kept every
 * page drawn would grow by gigabytes. Ten covers a screen of pages with the
 * rendering window around it.
 */
export const KEPT_PAGES = 10;

/**
 * The drawn pages to give up: all but the `keep` nearest, ranked as the
 * rendering window ranks (distance of the top from the container's top), so
 * a page the window is about to draw is never among them while `keep` is at
 * least its size. `held` pages (one holding the learner's selection) are
 * always kept and do not count against `keep`.
 */
export function pagesToRelease(
  drawn: readonly FrameBox[],
  view: ViewBox,
  keep: number = KEPT_PAGES,
  held: ReadonlySet<number> = new Set(),
): number[] {
  return drawn
    .filter((frame) => !held.has(frame.page))
    .map((frame) => ({ page: frame.page, distance: Math.abs(frame.top - view.top) }))
    .sort((a, b) => a.distance - b.distance)
    .slice(Math.max(0, keep))
    .map((entry) => entry.page);
}

/** The page whose top is nearest the reading line; the first one on a tie. */
export function pageAtAnchor(frames: readonly FrameBox[], view: ViewBox): number {
  const anchor = view.top + Math.min(260, view.height * 0.35);
  let best = 0;
  let bestDistance = Infinity;
  for (const frame of frames) {
    const distance = Math.abs(frame.top - anchor);
    if (distance < bestDistance) {
      best = frame.page;
      bestDistance = distance;
    }
  }
  return best;
}

export interface TextRun {
  str?: unknown;
  hasEOL?: boolean;
}

/** A page's text runs joined into readable text with tidy spacing. */
export function pageText(items: readonly TextRun[]): string {
  return items
    .map((item) => (typeof item.str === "string" ? item.str : "") + (item.hasEOL ? "\n" : ""))
    .join(" ")
    .replace(/[ \t]+\n/g, "\n")
    .replace(/\n{3,}/g, "\n\n")
    .replace(/[ \t]{2,}/g, " ")
    .trim();
}

/** Whether "# Page n" progress is shown after page d of count. */
export function reportsProgressAt(page: number, count: number): boolean {
  return page === 1 || page % 10 === 0 || page === count;
}

export type ReaderRoute = "extracted" | "pdf" | "faithful";

const TEXT_LIKE = new Set(["txt", "md", "markdown", "docx", "epub", "pptx"]);

/** Which view opens a path, by its extension, case-insensitively. */
export function routeFor(path: string): ReaderRoute {
  const dot = path.lastIndexOf(".");
  const extension = dot === -1 ? "" : path.slice(dot + 1).toLowerCase();
  if (TEXT_LIKE.has(extension)) return "extracted";
  if (extension === "pdf") return "pdf";
  return "faithful";
}

/** Page numbers as short ranges in order: [1, 2, 3, 5, 7, 8] gives "1–3, 5, 7–8". */
export function pageRanges(pages: readonly number[]): string {
  const sorted = [...new Set(pages)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length; ) {
    let end = i;
    while (end + 1 < sorted.length && sorted[end + 1] === sorted[end] + 1) end += 1;
    parts.push(end === i ? String(sorted[i]) : `${sorted[i]}–${sorted[end]}`);
    i = end + 1;
  }
  return parts.join(", ");
}

/** The zoom steps over the fitted width; 1 is "fit width". */
export const ZOOM_STEPS = [0.5, 0.67, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3] as const;

/** The next zoom step up (+1) or down (-1) from `zoom`, staying within the steps. */
export function nextZoom(zoom: number, direction: 1 | -1): number {
  if (direction > 0) return ZOOM_STEPS.find((step) => step > zoom + 1e-6) ?? ZOOM_STEPS[ZOOM_STEPS.length - 1];
  return [...ZOOM_STEPS].reverse().find((step) => step < zoom - 1e-6) ?? ZOOM_STEPS[0];
}

/** What a key press asks of the zoom: a direction, 0 for fit width, null for none. */
export function zoomKey(event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }): 1 | -1 | 0 | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  if (event.key === "+" || event.key === "=") return 1;
  if (event.key === "-" || event.key === "_") return -1;
  if (event.key === "0") return 0;
  return null;
}

// Which rows of a long scrolled list are drawn. A list of a thousand rows is
// drawn as the few in view (and a margin on each side), with the height of
// the rows left out kept as padding, so the scroll bar and the scroll
// position are those of the whole list. Row heights are measured once a row
// has been drawn; a row never drawn counts as the mean of those measured.

/** The rows to draw, [first, end), and the room left for the rows above and below. */
export interface RowWindow {
  first: number;
  end: number;
  before: number;
  after: number;
}

/** The heights of drawn rows, by key; the rest are estimated. */
export class RowHeights {
  private readonly measured = new Map<string, number>();
  private total = 0;

  constructor(private readonly fallback: number) {}

  /** The mean measured height, or the fallback before any row was drawn. */
  estimate(): number {
    return this.measured.size === 0 ? this.fallback : this.total / this.measured.size;
  }

  has(key: string): boolean {
    return this.measured.has(key);
  }

  size(): number {
    return this.measured.size;
  }

  /** Forgets every height (the rows were laid out anew, e.g. at another width). */
  clear(): void {
    this.measured.clear();
    this.total = 0;
  }

  heightOf(key: string): number {
    return this.measured.get(key) ?? this.estimate();
  }

  /** Records a drawn row's height; true when it differs from what was assumed. */
  record(key: string, height: number): boolean {
    const known = this.measured.get(key);
    if (known === height) return false;
    const assumed = known ?? this.estimate();
    this.total += height - (known ?? 0);
    this.measured.set(key, height);
    return Math.abs(assumed - height) >= 0.5;
  }
}

/** Where each row starts: offsets[i] for row i, offsets[n] for the end of the list. */
export function rowOffsets(heights: readonly number[]): number[] {
  const offsets = new Array<number>(heights.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i] + heights[i];
  return offsets;
}

/** The index of the row under `y` (the last row for a y past the end). */
export function rowAt(offsets: readonly number[], y: number): number {
  const count = offsets.length - 1;
  if (count <= 0) return 0;
  // The last start at or above y.
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

/**
 * The rows that meet [scrollTop, scrollTop + viewport], widened by `overscan`
 * rows on each side, so a wheel turn shows rows already drawn.
 */
export function rowWindow(offsets: readonly number[], scrollTop: number, viewport: number, overscan: number): RowWindow {
  const count = offsets.length - 1;
  if (count <= 0) return { first: 0, end: 0, before: 0, after: 0 };
  const top = Math.max(0, scrollTop);
  const firstInView = rowAt(offsets, top);
  const lastInView = rowAt(offsets, Math.max(top, top + viewport - 1));
  const first = Math.max(0, firstInView - overscan);
  const end = Math.min(count, lastInView + 1 + overscan);
  return { first, end, before: offsets[first], after: offsets[count] - offsets[end] };
}

/** The scroll position that shows row `index` whole, moving as little as it can. */
export function scrollToShow(offsets: readonly number[], index: number, scrollTop: number, viewport: number): number {
  const top = offsets[index];
  const bottom = offsets[index + 1];
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewport) return Math.min(top, bottom - viewport);
  return scrollTop;
}

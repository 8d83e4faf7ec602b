// The answer renderer: the small Markdown subset the study answers use, with
// TeX math drawn by KaTeX. Everything that is not markup made here or by
// KaTeX is escaped, so an answer can never bring live markup or script.
//
// Answers come from outside services and can be megabytes of anything, so
// every scan below is linear: closing marks are looked up in position lists
// built once, never by a regex that restarts its search at every opener.
import katex from "katex";
import { escapeHtml } from "./format";

// One bracketed marker ([S1], [S2, S5], [s1-S3], [S4; S7]) with any single
// markers joined to it. The separators are written so no two adjacent parts
// can both take the same white space, which keeps the match linear.
const SOURCE_MARKERS = /\[\s*S\d+(?:\s*[,;-]\s*S\d+)*\s*\](?:\s*(?:[,;-]\s*)?\[\s*S\d+\s*\])*/gi;
// A run of spaces before a punctuation mark. The look-behind lets a match
// start only where a run starts, so a long run not followed by a mark is
// tried once rather than from each of its spaces.
const SPACES_BEFORE_MARK = /(?<! ) +(?=[,.;:!?])/g;

export function stripSourceMarkers(text: string): string {
  return text
    .replace(SOURCE_MARKERS, "")
    .replace(SPACES_BEFORE_MARK, "");
}

/** KaTeX's HTML for the TeX, or the escaped TeX when KaTeX gives up entirely. */
export function renderMath(tex: string, displayMode: boolean): string {
  const source = tex.trim();
  try {
    return katex.renderToString(source, { displayMode, throwOnError: false, trust: false });
  } catch {
    return escapeHtml(source);
  }
}

/** Every start index of `token` in `text`, overlapping ones included, in order. */
function positionsOf(text: string, token: string): number[] {
  const out: number[] = [];
  for (let at = text.indexOf(token); at !== -1; at = text.indexOf(token, at + 1)) out.push(at);
  return out;
}

/** The sorted positions of one token, searched forward from any index. */
class Positions {
  private readonly list: number[];
  constructor(text: string, token: string) {
    this.list = positionsOf(text, token);
  }
  /** The first position at or after `from`, or -1. */
  next(from: number): number {
    let low = 0;
    let high = this.list.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (this.list[mid] < from) low = mid + 1;
      else high = mid;
    }
    return low < this.list.length ? this.list[low] : -1;
  }
}

interface Block {
  start: number;
  end: number;
  /** Called only for the block chosen: a candidate overtaken by an earlier one is never rendered. */
  html(): string;
}

const FENCE_TAG = /[A-Za-z0-9_+#.-]*/y;

function fenceAt(text: string, open: number, ticks: Positions): Block | null {
  FENCE_TAG.lastIndex = open + 3;
  FENCE_TAG.exec(text);
  let contentStart = FENCE_TAG.lastIndex;
  if (text[contentStart] === "\n") contentStart += 1;
  const close = ticks.next(contentStart);
  if (close === -1) return null;
  const code = () => text.slice(contentStart, close).replace(/\n$/, "");
  return { start: open, end: close + 3, html: () => `<pre class="code-block"><code>${escapeHtml(code())}</code></pre>` };
}

function displayMathAt(text: string, open: number, closers: Positions): Block | null {
  // At least one character between the marks.
  const close = closers.next(open + 3);
  if (close === -1) return null;
  const html = () => `<div class="math-block">${renderMath(text.slice(open + 2, close), true)}</div>`;
  return { start: open, end: close + 2, html };
}

/**
 * A scanner for one kind of block: its next match at or after a position.
 * Once an opener finds no closer, no later opener can, so the kind is done.
 */
function blockKind(openers: Positions, matchAt: (open: number) => Block | null) {
  let cached: Block | null = null;
  let done = false;
  return (from: number): Block | null => {
    if (done) return null;
    if (cached && cached.start >= from) return cached;
    const open = openers.next(from);
    cached = open === -1 ? null : matchAt(open);
    if (!cached) done = true;
    return cached;
  };
}

export function renderMarkdown(text: string): string {
  const source = stripSourceMarkers(String(text ?? "")).replace(/\r\n?/g, "\n");
  const ticks = new Positions(source, "```");
  const dollars = new Positions(source, "$$");
  const bracketOpen = new Positions(source, "\\[");
  const bracketClose = new Positions(source, "\\]");
  const kinds = [
    blockKind(ticks, (open) => fenceAt(source, open, ticks)),
    blockKind(dollars, (open) => displayMathAt(source, open, dollars)),
    blockKind(bracketOpen, (open) => displayMathAt(source, open, bracketClose)),
  ];
  const out: string[] = [];
  let cursor = 0;
  for (;;) {
    let earliest: Block | null = null;
    for (const kind of kinds) {
      const found = kind(cursor);
      if (found && (!earliest || found.start < earliest.start)) earliest = found;
    }
    if (!earliest) break;
    out.push(renderBlocks(source.slice(cursor, earliest.start)), earliest.html());
    cursor = earliest.end;
  }
  out.push(renderBlocks(source.slice(cursor)));
  return out.join("");
}

const HEADING = /^(#{1,3})\s+(.+)$/;
const ORDERED_ITEM = /^(\d+)\.\s+(.+)$/;
const BULLET_ITEM = /^[-*]\s+(.+)$/;

/** Headings, paragraphs and flat lists, line by line. */
export function renderBlocks(text: string): string {
  const out: string[] = [];
  let paragraph: string[] = [];
  let list: "ol" | "ul" | null = null;
  const closeParagraph = () => {
    if (paragraph.length > 0) out.push(`<p>${renderInline(paragraph.join(" "))}</p>`);
    paragraph = [];
  };
  const closeList = () => {
    if (list) out.push(`</${list}>`);
    list = null;
  };
  const item = (kind: "ol" | "ul", body: string, number?: string) => {
    closeParagraph();
    if (list !== kind) {
      closeList();
      // Only the first number of a list counts; written as plain digits.
      const start = number?.replace(/^0+(?=\d)/, "");
      out.push(kind === "ol" && start !== undefined && start !== "1" ? `<ol start="${start}">` : `<${kind}>`);
      list = kind;
    }
    out.push(`<li>${renderInline(body)}</li>`);
  };
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (line === "") {
      closeParagraph();
      closeList();
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      closeParagraph();
      closeList();
      const level = heading[1].length + 2;
      out.push(`<h${level}>${renderInline(heading[2])}</h${level}>`);
      continue;
    }
    const ordered = ORDERED_ITEM.exec(line);
    if (ordered) {
      item("ol", ordered[2], ordered[1]);
      continue;
    }
    const bullet = BULLET_ITEM.exec(line);
    if (bullet) {
      item("ul", bullet[1]);
      continue;
    }
    closeList();
    paragraph.push(line);
  }
  closeParagraph();
  closeList();
  return out.join("");
}

interface Span {
  start: number;
  end: number;
  tex: string;
}

const isSpace = (c: string | undefined) => c === undefined || /\s/u.test(c);

/** Every inline formula, earliest first: `$...$` and `\(...\)`. */
function inlineMath(text: string): Span[] {
  // A "$" opens a formula when the next "$" closes it on the same line with
  // no white space just inside either mark; that depends only on the pair,
  // so it is decided once for every pair of neighbouring dollars.
  const dollars = positionsOf(text, "$");
  const opens = dollars.map((start, i) => {
    if (i + 1 >= dollars.length) return false;
    const inner = text.slice(start + 1, dollars[i + 1]);
    return inner !== "" && !inner.includes("\n") && !isSpace(inner[0]) && !isSpace(inner[inner.length - 1]);
  });
  const open = new Positions(text, "\\(");
  const close = new Positions(text, "\\)");
  const spans: Span[] = [];
  let cursor = 0;
  let d = 0;
  let parenDone = false;
  for (;;) {
    while (d < dollars.length && (dollars[d] < cursor || !opens[d])) d += 1;
    const dollar: Span | null =
      d < dollars.length ? { start: dollars[d], end: dollars[d + 1] + 1, tex: text.slice(dollars[d] + 1, dollars[d + 1]) } : null;
    let paren: Span | null = null;
    if (!parenDone) {
      const start = open.next(cursor);
      const end = start === -1 ? -1 : close.next(start + 3);
      // No closer after this opener means none after any later one either.
      if (end === -1) parenDone = true;
      else paren = { start, end: end + 2, tex: text.slice(start + 2, end) };
    }
    const next = dollar && (!paren || dollar.start < paren.start) ? dollar : paren;
    if (!next) return spans;
    spans.push(next);
    cursor = next.end;
  }
}

/** Escaped text with bold and code spans; none of them crosses a line break. */
function formatText(escaped: string): string {
  return escaped
    .replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>")
    .replace(/__(.+?)__/g, "<strong>$1</strong>")
    .replace(/`(.+?)`/g, "<code>$1</code>");
}

/** Inline math first, then the text around it escaped and formatted. */
export function renderInline(text: string): string {
  // Formulas stand in the text as NUL-delimited numbers while it is
  // formatted, so bold can still wrap a formula. NUL has no place in an
  // answer (the HTML parser would replace it anyway), so it cannot collide.
  const clean = text.replace(/\0/g, "\uFFFD");
  const spans = inlineMath(clean);
  if (spans.length === 0) return formatText(escapeHtml(clean));
  const pieces: string[] = [];
  let cursor = 0;
  spans.forEach((span, index) => {
    pieces.push(escapeHtml(clean.slice(cursor, span.start)), `\0${index}\0`);
    cursor = span.end;
  });
  pieces.push(escapeHtml(clean.slice(cursor)));
  return formatText(pieces.join("")).replace(/\0(\d+)\0/g, (_whole, index: string) =>
    renderMath(spans[Number(index)].tex, false),
  );
}

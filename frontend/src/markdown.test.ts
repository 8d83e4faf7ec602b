import { describe, expect, test } from "vitest";
import { parseFragment, type DefaultTreeAdapterMap } from "parse5";
import { renderInline, renderMarkdown, renderMath, stripSourceMarkers } from "./markdown";

type Node = DefaultTreeAdapterMap["childNode"];
type Element = DefaultTreeAdapterMap["element"];

/** The formula's KaTeX markup, to compare rendered output without restating KaTeX. */
const inlineMath = (tex: string) => renderMath(tex, false);
const displayMath = (tex: string) => renderMath(tex, true);

describe("stripSourceMarkers", () => {
  test.each([
    ["a marker and the space before the stop", "The mass is $m$ [S1].", "The mass is $m$."],
    ["a list of markers", "Cells divide [S2, S5] quickly", "Cells divide  quickly"],
    ["a range, any case", "Energy [s1-S3]; heat", "Energy; heat"],
    ["semicolons and inner spaces", "Done [ S4; S7 ]!", "Done!"],
    ["joined single markers", "Light [S1], [S2] and [S1][S2] dark", "Light  and  dark"],
    ["markers joined by a hyphen", "x [S1] - [S2]?", "x?"],
    ["inside code too", "`a [S1]`", "`a `"],
    ["not a marker: other letters or no number", "[X1] [S] [S1a] [1]", "[X1] [S] [S1a] [1]"],
    ["a run of spaces before a colon, a tab kept", "a   : b \t, c", "a: b \t, c"],
  ])("%s", (_name, input, expected) => {
    expect(stripSourceMarkers(input)).toBe(expected);
  });
});

describe("renderInline", () => {
  test.each([
    ["inline math between dollars", "mass $m$ here", `mass ${inlineMath("m")} here`],
    ["dollars with spaces inside are text", "a $ x $ b", "a $ x $ b"],
    ["prices are not math", "$5 and $6", "$5 and $6"],
    ["math between \\( and \\)", "see \\(a+b\\) now", `see ${inlineMath("a+b")} now`],
    ["bold both ways, then code", "**a** __b__ `c`", "<strong>a</strong> <strong>b</strong> <code>c</code>"],
    ["shortest matches", "**a** and **b**", "<strong>a</strong> and <strong>b</strong>"],
    ["bold around a formula", "**mass $m$**", `<strong>mass ${inlineMath("m")}</strong>`],
    ["markup is escaped before formatting", "**<b>x</b>** & 'y'", "<strong>&lt;b&gt;x&lt;/b&gt;</strong> &amp; &#039;y&#039;"],
    ["an unmatched mark stays text", "**a `b", "**a `b"],
    ["NUL cannot forge a formula slot", "a\u00000\u0000b $x$", `a\uFFFD0\uFFFDb ${inlineMath("x")}`],
  ])("%s", (_name, input, expected) => {
    expect(renderInline(input)).toBe(expected);
  });
});

describe("renderMarkdown", () => {
  test.each([
    ["the marker example", "The mass is $m$ [S1].", `<p>The mass is ${inlineMath("m")}.</p>`],
    [
      "a fence with a language tag: tag dropped, code escaped, last line break removed",
      "```c++\nif (a < b) x = '&';\n```",
      `<pre class="code-block"><code>if (a &lt; b) x = &#039;&amp;&#039;;</code></pre>`,
    ],
    ["a fence on one line", "```x = 1```", `<pre class="code-block"><code> = 1</code></pre>`],
    [
      "display math both ways, around text",
      "A\n$$E=mc^2$$\nB \\[x\\] C",
      `<p>A</p><div class="math-block">${displayMath("E=mc^2")}</div><p>B</p><div class="math-block">${displayMath("x")}</div><p>C</p>`,
    ],
    ["the earliest block wins: $$ inside a fence is code", "```\n$$x$$\n```", `<pre class="code-block"><code>$$x$$</code></pre>`],
    ["lazy: the first closing mark ends the block", "$$a$$ b $$c$$", `<div class="math-block">${displayMath("a")}</div><p>b</p><div class="math-block">${displayMath("c")}</div>`],
    ["an ordered list keeps its first number", "3. a\n4. b", `<ol start="3"><li>a</li><li>b</li></ol>`],
    ["a list from 1 has no start", "1. a\n7. b", "<ol><li>a</li><li>b</li></ol>"],
    ["leading zeros are dropped from the start", "007. a", `<ol start="7"><li>a</li></ol>`],
    ["a bullet then a number: two lists", "- a\n1. b", "<ul><li>a</li></ul><ol><li>b</li></ol>"],
    ["both bullet marks, indentation lost", "* a\n   - b", "<ul><li>a</li><li>b</li></ul>"],
    ["headings two levels deeper", "# One\n## Two\n### Three", "<h3>One</h3><h4>Two</h4><h5>Three</h5>"],
    ["four hashes stay text", "#### Four", "<p>#### Four</p>"],
    ["a heading needs white space", "#One", "<p>#One</p>"],
    ["paragraph lines joined by spaces", "a\nb\r\nc\rd\n\ne", "<p>a b c d</p><p>e</p>"],
    ["a text line ends a list", "- a\nb", "<ul><li>a</li></ul><p>b</p>"],
    ["an item ends a paragraph", "a\n- b", "<p>a</p><ul><li>b</li></ul>"],
    ["an unclosed fence is no code block", "```js\nx", "<p><code>`</code>js x</p>"],
    ["unclosed display math stays text", "$$x", "<p>$$x</p>"],
    ["an empty $$$$ is not math", "$$$$", "<p>$$$$</p>"],
    ["an unclosed inline dollar stays text", "cost $5", "<p>cost $5</p>"],
    ["empty text", "", ""],
  ])("%s", (_name, input, expected) => {
    expect(renderMarkdown(input)).toBe(expected);
  });
});

describe("renderMath", () => {
  test("a TeX error is KaTeX's own rendering of the source, not an exception", () => {
    const html = renderMath("\\frac{1}{", false);
    expect(html).toContain("katex-error");
    expect(html).toContain("\\frac{1}{");
  });

  test("the display flag gives KaTeX's display markup", () => {
    expect(renderMath(" x ", true)).toContain("katex-display");
    expect(renderMath("x", false)).not.toContain("katex-display");
  });
});

// ---- hostile answers ----

const RENDERER_ELEMENTS = new Set(["p", "h3", "h4", "h5", "ol", "ul", "li", "strong", "code", "pre", "div"]);
// What KaTeX writes: HTML spans and its MathML copy, SVG for stretchy marks.
const KATEX_ELEMENTS = new Set([
  "span", "math", "semantics", "annotation", "mrow", "mi", "mn", "mo", "ms", "mtext", "mspace", "msup", "msub",
  "msubsup", "mfrac", "msqrt", "mroot", "mover", "munder", "munderover", "mtable", "mtr", "mtd", "mpadded",
  "mphantom", "mstyle", "menclose", "merror", "svg", "path", "line", "rect", "g",
]);
const ALLOWED_ATTRIBUTES = new Set([
  "class", "style", "aria-hidden", "xmlns", "encoding", "display", "mathvariant", "stretchy", "fence", "separator",
  "lspace", "rspace", "width", "height", "viewbox", "preserveaspectratio", "d", "x1", "x2", "y1", "y2",
  "stroke-width", "accent", "accentunder", "columnalign", "rowspacing", "columnspacing", "scriptlevel",
  "displaystyle", "linethickness", "minsize", "maxsize", "movablelimits", "notation", "mathcolor", "start",
  "depth", "voffset", "x", "y", "symmetric", "largeop", "rowlines", "columnlines", "mathsize",
]);

function* elements(nodes: Node[]): Generator<Element> {
  for (const node of nodes) {
    if ("tagName" in node) {
      yield node;
      yield* elements(node.childNodes);
    }
  }
}

/** The problems in rendered HTML, as it would be parsed by a browser. */
function problems(html: string): string[] {
  const found: string[] = [];
  for (const element of elements(parseFragment(html).childNodes)) {
    const name = element.tagName.toLowerCase();
    if (!RENDERER_ELEMENTS.has(name) && !KATEX_ELEMENTS.has(name)) found.push(`element <${name}>`);
    for (const { name: raw, value } of element.attrs) {
      const attribute = raw.toLowerCase();
      if (!ALLOWED_ATTRIBUTES.has(attribute)) found.push(`attribute ${attribute} on <${name}>`);
      if (attribute === "start" && !/^\d+$/.test(value)) found.push(`start="${value}"`);
      if (/javascript:/i.test(value)) found.push(`${attribute}="${value}"`);
    }
  }
  return found;
}

describe("hostile answers render as text", () => {
  test.each([
    ["an image with onerror", `<img src=x onerror="alert(1)">`],
    ["a script", "<script>alert(1)</script>"],
    ["a javascript: link in text", "[click](javascript:alert(1)) <a href='javascript:alert(1)'>x</a>"],
    ["a closing code tag inside a fence", "```\n</code></pre><img src=x onerror=alert(1)>\n```"],
    ["markup inside inline code and bold", "`<svg onload=alert(1)>` **<iframe src=x>**"],
    ["a list number that is not a number", `1" onclick="alert(1). x`],
    ["a huge list number", "123456789012345678901234567890. x"],
    ["\\href in TeX", "$\\href{javascript:alert(1)}{x}$ and $$\\href{https://example.org}{y}$$"],
    ["\\htmlClass and friends", "$\\htmlClass{x}{y}$ $\\htmlId{a}{b}$ $\\htmlStyle{color:red}{c}$ $\\htmlData{a=b}{c}$"],
    ["\\url and \\includegraphics", "$\\url{javascript:alert(1)}$ \\[\\includegraphics{x.png}\\]"],
    ["markup inside TeX", "$<img src=x onerror=alert(1)>$ \\(\\text{<script>}\\)"],
    ["an attribute break-out through a formula", `$x" onmouseover="alert(1)$`],
    ["mis-nested bold and code", "**a `b** c`"],
  ])("%s", (_name, input) => {
    const html = renderMarkdown(input);
    expect(problems(html)).toEqual([]);
    expect(html).not.toMatch(/<(img|script|iframe|svg onload|a)[\s>]/i);
  });

  test("the check itself catches live markup", () => {
    expect(problems(`<p onclick="x"><img src="y"></p><ol start="1x"></ol>`)).toEqual([
      "attribute onclick on <p>",
      "element <img>",
      "attribute src on <img>",
      'start="1x"',
    ]);
  });
});

// The page's types know no Node; the tests run in Node.
interface CpuUsage {
  user: number;
  system: number;
}
const { process } = globalThis as unknown as { process: { cpuUsage(since?: CpuUsage): CpuUsage } };

describe("hostile shapes stay fast", () => {
  const MB = 1 << 20;
  // A scan that restarts at every opener is quadratic: hours at this size,
  // where a linear one takes a fraction of a second. The bound is on the
  // process's CPU time, so a busy machine does not make it fail.
  test.each([
    ["unclosed $$", `$$ a ${"x + y ".repeat(MB / 6)}`],
    ["\\( without its end", "\\( a ".repeat(MB / 5)],
    ["\\[ without its end", "x \\[ ".repeat(MB / 5)],
    ["thousands of backticks", "`".repeat(MB)],
    ["backtick runs and text", "``` a `` b ` ".repeat(MB / 14)],
    ["lone dollars in one paragraph", "$ 5 ".repeat(MB / 4)],
    ["a marker then a long run of spaces", `[S1]${" ".repeat(2 * MB)}x`],
    ["brackets that almost make markers", "[S1, S2, S3 ".repeat(MB / 12)],
    ["bold marks with no close on each line", "**a\n".repeat(MB / 4)],
    ["fences each holding an unclosed \\[", "```\\[```".repeat(MB / 16) + "\\]"],
  ])("%s", (_name, input) => {
    const before = process.cpuUsage();
    renderMarkdown(input);
    const used = process.cpuUsage(before);
    expect((used.user + used.system) / 1000).toBeLessThan(1000);
  }, 60_000);
});

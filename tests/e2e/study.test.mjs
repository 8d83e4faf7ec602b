// The AI study panel and the study artifacts panel as the learner uses them,
// in Chromium against the real back end: questions and summaries through a
// stand-in OpenAI service on loopback, the popover's explain and translate
// and the quiz through the local service, saving, filtering, editing,
// deleting and exporting artifacts, and citations that lead to the page.
//
// The OpenAI key is saved in the credential store, so this file needs a
// secret service on its session bus (tests/keyring/run.sh keyring).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makePdf } from "./fixtures.mjs";
import { startServe, startSession } from "./harness.mjs";

const SLOW = 120_000;
const NOT_BUILT = "This command is not available in this build yet.";

const files = mkdtempSync(join(tmpdir(), "orvane-e2e-study-"));
const notesPath = join(files, "Cell notes.md");
const pdfPath = join(files, "atlas.pdf");
const exportPath = join(files, "exported study.md");
writeFileSync(
  notesPath,
  "# Energy\n\nThe mass energy relation links rest mass and energy for every body.\n\n" +
    "# Mitosis\n\nChromosomes separate during anaphase and the cell then divides into two daughter cells.\n",
);
// Twelve pages; only page 9 speaks of chloroplasts.
writeFileSync(
  pdfPath,
  makePdf(
    Array.from({ length: 12 }, (_, i) =>
      i === 8
        ? ["Plant cells", "Chloroplasts capture light for photosynthesis in leaves.", "Thylakoid membranes hold the pigments."]
        : [`Chapter ${i + 1}`, `Ribosomes build proteins, as told on page ${i + 1}.`],
    ),
  ),
);
after(() => rmSync(files, { recursive: true, force: true }));

// Until the study and artifact commands are built into this tree, there is
// nothing to drive; the file says so instead of failing.
async function commandsBuilt() {
  const home = mkdtempSync(join(tmpdir(), "orvane-e2e-probe-"));
  const serve = await startServe(home);
  const built = async (name, args) => {
    const response = await fetch(`${serve.url}__ipc/${name}`, {
      method: "POST",
      headers: { "X-Orvane-Token": serve.token, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const envelope = await response.json();
    return envelope.ok || envelope.error !== NOT_BUILT;
  };
  try {
    return (await built("list_local_study_artifacts", {})) && (await built("local_document_chat", { question: "x" }));
  } finally {
    serve.child.kill();
    rmSync(home, { recursive: true, force: true });
  }
}
const skip = (await commandsBuilt()) ? false : "the study and artifact commands are not built yet";

/** An OpenAI chat-completions stand-in that answers with Markdown and math and keeps the requests. */
async function startOpenAiStandIn(answer) {
  const requests = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      requests.push({ path: request.url, auth: request.headers.authorization, body: JSON.parse(body || "{}") });
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(
        JSON.stringify({
          id: "chatcmpl-e2e",
          object: "chat.completion",
          model: "gpt-e2e",
          choices: [{ index: 0, message: { role: "assistant", content: answer }, finish_reason: "stop" }],
          usage: { prompt_tokens: 10, completion_tokens: 10, total_tokens: 20 },
        }),
      );
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() };
}

const RAW_SERVICE_ANSWER =
  "**Energy** is tied to mass by $E = mc^2$ [S1].\n\n$$\\int_0^1 x\\,dx = \\frac{1}{2}$$\n\n3. rest mass\n4. energy <img src=x onerror=alert(1)>";

// The answer as the page receives it: the back end removes the source markers.
const SERVICE_ANSWER = RAW_SERVICE_ANSWER.replace(" [S1]", "");

function sentArgs(request) {
  return JSON.parse(request.postData() ?? "{}");
}

describe("the study panels", { skip }, () => {
  let session, page, standIn;
  const dialogs = [];
  // The answers for the next browser dialogs: a text accepts a prompt with
  // it, true accepts, null dismisses.
  const dialogAnswers = [];

  before(async () => {
    standIn = await startOpenAiStandIn(RAW_SERVICE_ANSWER);
    session = await startSession({ serveArgs: ["--service", `openai=${standIn.url}`] });
    await session.call("save_local_provider_key", { provider: "openai", apiKey: "sk-e2e-test" });
    await session.call("save_local_ai_preferences", { provider: "openai", model: "gpt-e2e" });
    page = await session.browser.newPage();
    page.setDefaultTimeout(SLOW);
    page.on("dialog", async (dialog) => {
      dialogs.push([dialog.type(), dialog.message(), dialog.defaultValue()]);
      const answer = dialogAnswers.shift();
      if (answer === null || answer === undefined) await dialog.dismiss();
      else await dialog.accept(answer === true ? undefined : answer);
    });
    // The library starts collapsed; these tests import through its buttons.
    await page.addInitScript(() => localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded"));
    await page.goto(session.serve.url);
    await page.waitForFunction(() => document.querySelector("#library-result")?.textContent?.startsWith("Local library ready."));
  });
  after(async () => {
    await session?.close();
    standIn?.close();
  });

  async function artifacts() {
    return page.$$eval("#study-artifacts .artifact-row", (rows) =>
      rows.map((row) => ({
        title: row.querySelector("strong").textContent,
        kind: row.querySelector(".artifact-heading .muted").textContent.split(" · ")[0],
      })),
    );
  }

  async function waitForAnswer(box, previous = "") {
    await page.waitForFunction(
      ([id, before]) => {
        const el = document.querySelector(id);
        return el.querySelector(".ai-result-meta") && el.innerHTML !== before;
      },
      [box, previous],
    );
  }

  test("the panels before a document is open", async () => {
    // The first paint waits for no command: the pill names the saved service
    // once the preferences have arrived.
    await page.waitForFunction(() => document.querySelector("#ai-settings-open").textContent !== "Local");
    const seen = await page.evaluate(() => ({
      chat: document.querySelector("#local-chat-result").textContent,
      action: document.querySelector("#local-action-result").textContent,
      pill: document.querySelector("#ai-settings-open").textContent,
      target: document.querySelector("#target-language").value,
      mode: document.querySelector("#explain-language-mode").value,
      count: document.querySelector("#quiz-count").value,
      optionsOpen: document.querySelector(".action-options").open,
      artifacts: document.querySelector("#study-artifacts").textContent.trim(),
    }));
    assert.deepEqual(seen, {
      chat: "Open a local document before asking a local question.",
      action: "Open a local document before asking a local question.",
      pill: "OpenAI (gpt-e2e)",
      target: "English",
      mode: "document",
      count: "5",
      optionsOpen: false,
      artifacts: "No saved study artifact yet.",
    });
    const sent = [];
    page.on("request", (r) => r.url().includes("/__ipc/local_document_") && sent.push(r.url()));
    await page.click("#local-chat");
    await page.click("#summarize-document");
    await page.click("#save-artifact");
    await page.waitForFunction(() => document.querySelector("#local-action-result").textContent === "Generate a study artifact before saving.");
    assert.deepEqual(sent, []);
  });

  test("a question through the service: Markdown, math, the service and the citations", async () => {
    await session.answerDialogs([notesPath]);
    await page.click("#open-file");
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent.endsWith("· Extracted text"));
    await page.fill("#local-chat-question", "How are mass and energy related?");
    const request = page.waitForRequest((r) => r.url().endsWith("/__ipc/local_document_chat"));
    await page.click("#local-chat");
    const { streamId, ...asked } = sentArgs(await request);
    // Every study request names a stream, so its answer can be shown as written.
    assert.match(streamId, /^study-/);
    assert.deepEqual(asked, {
      question: "How are mass and energy related?",
      documentId: (await session.call("list_local_documents"))[0].id,
      limit: 6,
      provider: "openai",
      model: "gpt-e2e",
    });
    await waitForAnswer("#local-chat-result");
    const shown = await page.evaluate(() => {
      const box = document.querySelector("#local-chat-result");
      return {
        bold: box.querySelector(".markdown-content strong")?.textContent,
        inlineMath: box.querySelectorAll(".markdown-content p .katex").length,
        displayMath: box.querySelectorAll(".markdown-content .math-block .katex-display").length,
        listStart: box.querySelector(".markdown-content ol")?.getAttribute("start"),
        liveImages: box.querySelectorAll("img").length,
        markerGone: !box.querySelector(".markdown-content").textContent.includes("[S1]"),
        service: box.querySelector(".ai-result-meta p").textContent,
        citations: box.querySelectorAll(".ai-result-meta ol .citation-link").length,
      };
    });
    assert.equal(shown.bold, "Energy");
    assert.equal(shown.inlineMath, 1);
    assert.equal(shown.displayMath, 1);
    assert.equal(shown.listStart, "3");
    assert.equal(shown.liveImages, 0);
    assert.ok(shown.markerGone);
    assert.equal(shown.service, "AI service: OpenAI (gpt-e2e)");
    assert.ok(shown.citations >= 1);
    const last = standIn.requests.at(-1);
    assert.equal(last.path, "/v1/chat/completions");
    assert.equal(last.auth, "Bearer sk-e2e-test");
    assert.equal(last.body.model, "gpt-e2e");
    // A chat answer is not something to save.
    await page.click("#save-artifact");
    await page.waitForFunction(() => document.querySelector("#local-action-result").textContent === "Generate a study artifact before saving.");
  });

  test("a summary through the service, saved once", async () => {
    const request = page.waitForRequest((r) => r.url().endsWith("/__ipc/local_document_summarize"));
    await page.click("#summarize-document");
    const args = sentArgs(await request);
    assert.equal(args.targetLanguage, "");
    assert.equal(args.limit, 12);
    await waitForAnswer("#local-action-result");
    await page.click("#save-artifact");
    await page.waitForFunction(
      () => document.querySelector("#local-action-result").textContent === "Artifact saved: Summarize · Cell notes.md · Extracted text",
    );
    await page.waitForFunction(() => document.querySelectorAll("#study-artifacts .artifact-row").length === 1);
    // The stored body is the answer as received, markers included, and its math is drawn in the row.
    const [stored] = await session.call("list_local_study_artifacts");
    assert.equal(stored.body, SERVICE_ANSWER);
    assert.equal(await page.$$eval("#study-artifacts .artifact-body .katex-display", (m) => m.length), 1);
  });

  test("explain and translate from the popover over the extracted view, through the local service", async () => {
    await session.call("save_local_ai_preferences", { provider: "local_retrieval", model: "" });
    await page.reload();
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent.endsWith("· Extracted text"));
    await page.waitForFunction(() => document.querySelector("#ai-settings-open").textContent === "Local");
    for (const [action, command] of [
      ["explain", "local_document_explain_selection"],
      ["translate", "local_document_translate_selection"],
    ]) {
      await page.waitForFunction(() => document.querySelector("#reader-frame").contentDocument?.querySelector("pre"));
      await page.evaluate(() => {
        const doc = document.querySelector("#reader-frame").contentDocument;
        const pre = [...doc.querySelectorAll("pre")].find((p) => p.textContent.includes("Chromosomes"));
        const text = pre.firstChild;
        const range = doc.createRange();
        range.setStart(text, text.textContent.indexOf("Chromosomes"));
        range.setEnd(text, text.textContent.indexOf(" and the cell"));
        doc.getSelection().removeAllRanges();
        doc.getSelection().addRange(range);
        pre.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      });
      await page.waitForSelector("#selection-popover:not([hidden])");
      const before = await page.innerHTML("#local-action-result");
      const request = page.waitForRequest((r) => r.url().endsWith(`/__ipc/${command}`));
      await page.click(`[data-selection-action="${action}"]`);
      const args = sentArgs(await request);
      assert.equal(args.selection, "Chromosomes separate during anaphase");
      assert.equal(args.targetLanguage, "English");
      assert.equal(args.limit, 6);
      assert.equal(args.provider, "local_retrieval");
      if (action === "explain") assert.equal(args.explanationLanguageMode, "document");
      await waitForAnswer("#local-action-result", before);
      assert.equal(await page.textContent("#local-action-result .ai-result-meta p"), "AI service: Local");
      await page.fill("#selection-text", "");
    }
  });

  test("a quiz with its count, saved twice, then the kind filter", async () => {
    await page.click(".action-options > summary");
    await page.fill("#quiz-count", "3");
    const before = await page.innerHTML("#local-action-result");
    const request = page.waitForRequest((r) => r.url().endsWith("/__ipc/local_document_generate_quiz"));
    await page.click("#generate-quiz");
    assert.equal(sentArgs(await request).questionCount, 3);
    await waitForAnswer("#local-action-result", before);
    await page.click("#save-artifact");
    await page.waitForFunction(() => document.querySelectorAll("#study-artifacts .artifact-row").length === 2);
    await page.click("#save-artifact");
    await page.waitForFunction(() => document.querySelectorAll("#study-artifacts .artifact-row").length === 3);
    const kinds = (await artifacts()).map((a) => a.kind).sort();
    assert.deepEqual(kinds, ["quiz", "quiz", "summary"]);
    for (const [filter, count] of [["quiz", 2], ["summary", 1], ["translation", 0], ["", 3]]) {
      await page.selectOption("#artifact-kind-filter", filter);
      assert.equal((await artifacts()).length, count, `filter ${filter}`);
    }
    await page.selectOption("#artifact-kind-filter", "translation");
    assert.equal((await page.textContent("#study-artifacts")).trim(), "No saved study artifact yet.");
    await page.selectOption("#artifact-kind-filter", "");
  });

  test("edit: both prompts accepted, a cancelled body, a cancelled title", async () => {
    const [summary] = (await session.call("list_local_study_artifacts")).filter((a) => a.kind === "summary");
    const edit = `[data-edit-artifact-id="${summary.id}"]`;
    const body = "First line\nsecond line\n\n$$a^2 + b^2 = c^2$$";
    dialogs.length = 0;
    dialogAnswers.push("<b>Revised</b> summary", body);
    await page.click(edit);
    await page.waitForFunction(() => [...document.querySelectorAll("#study-artifacts strong")].some((s) => s.textContent === "<b>Revised</b> summary"));
    assert.deepEqual(dialogs, [
      ["prompt", "Artifact title", "Summarize · Cell notes.md · Extracted text"],
      ["prompt", "Artifact body", SERVICE_ANSWER],
    ]);
    let stored = (await session.call("list_local_study_artifacts")).find((a) => a.id === summary.id);
    assert.equal(stored.title, "<b>Revised</b> summary");
    assert.equal(stored.kind, "summary");
    assert.equal(stored.body, body);
    const row = await page.$eval(edit, (button) => {
      const article = button.closest(".artifact-row");
      return { bold: article.querySelectorAll("b").length, math: article.querySelectorAll(".math-block .katex-display").length };
    });
    assert.deepEqual(row, { bold: 0, math: 1 });

    for (const answers of [["Not kept", null], [null]]) {
      dialogs.length = 0;
      dialogAnswers.push(...answers);
      const updates = [];
      const watch = (r) => r.url().endsWith("/__ipc/update_local_study_artifact") && updates.push(r);
      page.on("request", watch);
      await page.click(edit);
      await page.waitForFunction((n) => n === 0, dialogAnswers.length);
      await page.waitForTimeout(300);
      page.off("request", watch);
      assert.equal(dialogs.length, answers.length);
      assert.deepEqual(updates, []);
      stored = (await session.call("list_local_study_artifacts")).find((a) => a.id === summary.id);
      assert.equal(stored.title, "<b>Revised</b> summary");
    }
  });

  test("delete asks first; a refusal keeps the artifact", async () => {
    const [quiz] = (await session.call("list_local_study_artifacts")).filter((a) => a.kind === "quiz");
    dialogs.length = 0;
    dialogAnswers.push(null);
    await page.click(`[data-delete-artifact-id="${quiz.id}"]`);
    await page.waitForTimeout(300);
    assert.deepEqual(dialogs, [["confirm", "Delete this study artifact?", ""]]);
    assert.equal((await artifacts()).length, 3);
    dialogAnswers.push(true);
    await page.click(`[data-delete-artifact-id="${quiz.id}"]`);
    await page.waitForFunction(() => document.querySelectorAll("#study-artifacts .artifact-row").length === 2);
    assert.ok(!(await session.call("list_local_study_artifacts")).some((a) => a.id === quiz.id));
  });

  test("export writes the chosen file and says where", async () => {
    await session.answerDialogs([exportPath]);
    await page.click("#export-artifacts");
    // Said in the artifacts panel, beside the button pressed.
    await page.waitForFunction(() => document.querySelector("#artifacts-result").textContent.startsWith("Artifacts exported: "));
    const shown = await page.textContent("#artifacts-result");
    assert.equal(shown, `Artifacts exported: ${exportPath}`);
    const written = readFileSync(exportPath, "utf8");
    assert.match(written, /<b>Revised<\/b> summary/);
    assert.match(written, /a\^2 \+ b\^2 = c\^2/);
  });

  test("a citation on another page of a PDF shows that page and marks the passage", async () => {
    await session.answerDialogs([pdfPath]);
    await page.click("#open-file");
    await page.waitForFunction(() => document.querySelector("#reader-progress").textContent.endsWith("passages ready for AI"));
    await page.fill("#local-chat-question", "chloroplasts photosynthesis leaves");
    await page.click("#local-chat");
    await waitForAnswer("#local-chat-result");
    const titles = await page.$$eval("#local-chat-result .citation-link", (links) => links.map((l) => l.textContent));
    const index = titles.indexOf("Page 9");
    assert.ok(index >= 0, `citations: ${titles.join(", ")}`);
    await page.click(`#local-chat-result .citation-link >> nth=${index}`);
    await page.waitForFunction(() => document.querySelector("#reader-page-indicator").textContent === "Page 9 / 12");
    const marked = await page.waitForFunction(() => {
      const spans = document.querySelectorAll('.pdf-js-page-frame[data-page-number="9"] .textLayer span.passage-mark');
      return spans.length > 0 && [...spans].map((s) => s.textContent).join(" ");
    });
    assert.match(await marked.jsonValue(), /Plant cells|Chloroplasts/);
    // The page shown is the cited one: its frame is in the reader's view.
    const inView = await page.evaluate(() => {
      const reader = document.querySelector("#pdf-js-reader").getBoundingClientRect();
      const frame = document.querySelector('.pdf-js-page-frame[data-page-number="9"]').getBoundingClientRect();
      return frame.top < reader.bottom && frame.bottom > reader.top;
    });
    assert.ok(inView);
    // The mark is gone after a few seconds.
    await page.waitForFunction(() => document.querySelectorAll(".textLayer span.passage-mark").length === 0);
  });

  test("a citation of another document opens it first and marks the passage in its section", async () => {
    // An answer about the notes, then the PDF opened over it.
    const notes = (await session.call("list_local_documents")).find((d) => d.title === "Cell notes.md");
    await page.click(`[data-local-document-id="${notes.id}"]`);
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent === "Reader: Cell notes.md · Extracted text");
    // The PDF has a chat answer of its own (it comes back with it), but no
    // action result: the notes' explanation stays in the actions box.
    const before = await page.innerHTML("#local-action-result");
    await page.fill("#selection-text", "anaphase chromosomes");
    await page.click("#explain-selection");
    await waitForAnswer("#local-action-result", before);
    const pdf = (await session.call("list_local_documents")).find((d) => d.title === "atlas.pdf");
    await page.click(`[data-local-document-id="${pdf.id}"]`);
    await page.waitForSelector('.pdf-js-page-frame[data-page-number="1"] canvas');
    const titles = await page.$$eval("#local-action-result .citation-link", (links) => links.map((l) => l.textContent));
    const index = titles.indexOf("Mitosis");
    assert.ok(index >= 0, `citations: ${titles.join(", ")}`);
    await page.click(`#local-action-result .citation-link >> nth=${index}`);
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent === "Reader: Cell notes.md · Extracted text");
    const mark = await page.waitForFunction(() => {
      const found = document.querySelector("#reader-frame").contentDocument?.querySelector("mark.passage-mark");
      return found && [found.closest("section").querySelector("h2").textContent, found.textContent];
    });
    const [section, text] = await mark.jsonValue();
    assert.equal(section, "Mitosis");
    assert.match(text, /^Chromosomes separate during anaphase/);
  });
});

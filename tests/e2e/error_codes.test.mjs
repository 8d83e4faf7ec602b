// Errors as the page shows them, in Chromium against the real back end: the
// page decides by an error's code, not by its English words, and shows the
// catalogue's text for a code it knows, in the learner's language.
//
// To prove the words do not matter, the English page sees every coded error
// reworded on its way from the server (the code and values stay as sent).
// Runs with or without a secret service on the session bus: no key is ever
// stored, and an unreachable store also means "no key".
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { makePdf } from "./fixtures.mjs";
import { startSession } from "./harness.mjs";

const SLOW = 120_000;
const REWORDED = "Reworded by the test.";
const BUSY_BODY = '{"error":"model {name} is busy"}';

const files = mkdtempSync(join(tmpdir(), "orvane-e2e-errors-"));
const notesPath = join(files, "Cell notes.md");
const blankPdfPath = join(files, "scan.pdf");
writeFileSync(notesPath, "# Mitosis\n\nChromosomes separate during anaphase and the cell then divides.\n");
writeFileSync(blankPdfPath, makePdf([[]]));
after(() => rmSync(files, { recursive: true, force: true }));

/** An Ollama stand-in that answers every chat with 429 and a JSON body. */
async function startBusyOllama() {
  const server = createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      response.writeHead(429, { "Content-Type": "application/json" });
      response.end(BUSY_BODY);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/**
 * Rewrites the text of every coded error the server sends; the code and
 * values pass unchanged. The codes it reworded are added to `reworded`.
 */
async function rewordCodedErrors(page, reworded) {
  await page.route("**/__ipc/**", async (route) => {
    const response = await route.fetch();
    if (!(response.headers()["content-type"] ?? "").includes("json")) return route.fulfill({ response });
    const envelope = await response.json();
    if (envelope.ok !== false || !envelope.code) return route.fulfill({ response });
    reworded.push(envelope.code);
    return route.fulfill({ response, json: { ...envelope, error: REWORDED } });
  });
}

async function openPage(session, { locale, reword }) {
  const page = await session.browser.newPage();
  page.setDefaultTimeout(SLOW);
  await page.addInitScript((code) => {
    localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded");
    if (code) localStorage.setItem("quenvel_desktop_locale", code);
  }, locale);
  if (reword) await rewordCodedErrors(page, reword);
  await page.goto(session.serve.url);
  await page.waitForFunction(() => /\n/.test(document.querySelector("#library-result")?.textContent ?? ""));
  return page;
}

async function textOf(page, selector, predicate) {
  await page.waitForFunction(
    ([sel, source]) => new RegExp(source).test(document.querySelector(sel)?.textContent ?? ""),
    [selector, predicate.source],
  );
  return page.textContent(selector);
}

async function ask(page, question) {
  await page.fill("#local-chat-question", question);
  await page.click("#local-chat");
  return textOf(page, "#local-chat-result", /\n/);
}

describe("errors decided by code", () => {
  let session, ollama;

  before(async () => {
    ollama = await startBusyOllama();
    session = await startSession({ serveArgs: ["--service", `ollama=${ollama.url}`] });
  });
  after(async () => {
    await session?.close();
    ollama?.close();
  });

  test("the server sends the code and values beside the unchanged text", async () => {
    const response = await fetch(`${session.serve.url}__ipc/open_local_document`, {
      method: "POST",
      headers: { "X-Orvane-Token": session.serve.token, "Content-Type": "application/json" },
      body: "{}",
    });
    assert.deepEqual(await response.json(), {
      ok: false,
      error: "No file selected",
      code: "dialog.cancelled",
      params: {},
    });
  });

  test("an English page reacts to reworded errors by their code", async () => {
    const reworded = [];
    const page = await openPage(session, { reword: reworded });

    await session.answerDialogs(null);
    await page.click("#open-file");
    assert.equal(await textOf(page, "#file-result", /^No file selected\.$/), "No file selected.");

    // A PDF without a text layer: the parse fails with "no text", which the
    // reader tells apart from a broken parse.
    await session.answerDialogs([blankPdfPath]);
    await page.click("#open-file");
    const note = await textOf(page, "#file-result", /Text assistance|Document analysis/);
    assert.ok(
      note.endsWith(
        "PDF opened. Text assistance is unavailable for this file. This can happen with scanned documents, " +
          "image-only pages or damaged embedded text.",
      ),
      note,
    );

    await session.answerDialogs([notesPath]);
    await page.click("#open-file");
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent.endsWith("· Extracted text"));
    await session.call("save_local_ai_preferences", { provider: "openai", model: "" });
    await page.reload();
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent.endsWith("· Extracted text"));
    // The catalogue's text, not the reworded one.
    assert.equal(await ask(page, "What happens in anaphase?"), "Local document chat failed.\nNo AI key saved for openai.");
    assert.deepEqual(reworded, ["dialog.cancelled", "document.no_text", "ai.no_key"]);
    await page.close();
  });

  test("a German page shows the missing key and the service's error in German", async () => {
    const page = await openPage(session, { locale: "de" });
    await session.call("save_local_ai_preferences", { provider: "openai", model: "" });
    await page.reload();
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent.endsWith("· Extrahierter Text"));
    assert.equal(
      await ask(page, "Was passiert in der Anaphase?"),
      "Chat mit dem lokalen Dokument fehlgeschlagen.\nKein KI-Schlüssel für openai gespeichert.",
    );

    await session.call("save_local_ai_preferences", { provider: "ollama", model: "" });
    await page.reload();
    await page.waitForFunction(() => document.querySelector("#reader-source").textContent.endsWith("· Extrahierter Text"));
    await page.fill("#local-chat-question", "Was passiert in der Anaphase?");
    await page.click("#local-chat");
    const shown = await textOf(page, "#local-chat-result", /429/);
    assert.equal(
      shown,
      "Chat mit dem lokalen Dokument fehlgeschlagen.\n" +
        `Der ausgewählte KI-Dienst hat einen Fehler gemeldet (429 Too Many Requests): ${BUSY_BODY}`,
    );
    await page.close();
  });
});

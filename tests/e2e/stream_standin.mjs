// A loopback stand-in of an AI service that streams its answer in the
// service's own wire format (OpenAI-compatible and Gemini: server-sent
// events; Anthropic: named events; Ollama: lines of JSON), for the browser,
// window and benchmark tests. It notes when it sent each piece and when the
// client closed the connection; a plain reply (stream: false) is the
// service's whole JSON answer.
import { createServer } from "node:http";

const now = () => performance.timeOrigin + performance.now();

function sse(data, name) {
  return `${name ? `event: ${name}\n` : ""}data: ${JSON.stringify(data)}\n\n`;
}

/** The events of format carrying pieces, and the closing ones. */
export function streamEvents(format, pieces) {
  switch (format) {
    case "openai": {
      const chunk = (delta, finish = null) =>
        sse({ id: "chatcmpl-e2e", object: "chat.completion.chunk", model: "m", choices: [{ index: 0, delta, finish_reason: finish }] });
      return {
        head: [chunk({ role: "assistant", content: "" })],
        piece: (text) => chunk({ content: text }),
        tail: [chunk({}, "stop"), "data: [DONE]\n\n"],
        keepAlive: ": keep-alive\n\n",
      };
    }
    case "claude":
      return {
        head: [
          sse({ type: "message_start", message: { id: "msg", type: "message", role: "assistant", content: [], model: "m" } }, "message_start"),
          sse({ type: "content_block_start", index: 0, content_block: { type: "text", text: "" } }, "content_block_start"),
        ],
        piece: (text) => sse({ type: "content_block_delta", index: 0, delta: { type: "text_delta", text } }, "content_block_delta"),
        tail: [
          sse({ type: "content_block_stop", index: 0 }, "content_block_stop"),
          sse({ type: "message_delta", delta: { stop_reason: "end_turn" }, usage: { output_tokens: 1 } }, "message_delta"),
          sse({ type: "message_stop" }, "message_stop"),
        ],
        keepAlive: sse({ type: "ping" }, "ping"),
      };
    case "gemini":
      return {
        head: [],
        piece: (text) => `data: ${JSON.stringify({ candidates: [{ content: { parts: [{ text }], role: "model" }, index: 0 }] })}\r\n\r\n`,
        tail: [],
        keepAlive: ": keep-alive\r\n\r\n",
      };
    case "ollama":
      return {
        head: [],
        piece: (text) => `${JSON.stringify({ model: "m", message: { role: "assistant", content: text }, done: false })}\n`,
        tail: [`${JSON.stringify({ model: "m", message: { role: "assistant", content: "" }, done: true, done_reason: "stop" })}\n`],
        keepAlive: "\n",
      };
    default:
      throw new Error(`no stream format ${format}`);
  }
}

function wholeReply(format, text) {
  switch (format) {
    case "openai":
      return { id: "c", object: "chat.completion", model: "m", choices: [{ index: 0, message: { role: "assistant", content: text }, finish_reason: "stop" }] };
    case "claude":
      return { id: "m", type: "message", role: "assistant", model: "m", content: [{ type: "text", text }], stop_reason: "end_turn" };
    case "gemini":
      return { candidates: [{ content: { parts: [{ text }], role: "model" }, finishReason: "STOP", index: 0 }] };
    case "ollama":
      return { model: "m", message: { role: "assistant", content: text }, done: true };
    default:
      throw new Error(`no format ${format}`);
  }
}

/**
 * Starts a stand-in of format ("openai", "claude", "gemini", "ollama"). Its
 * script (set with `script`) says what the next requests get: pieces of the
 * answer, the delay before the first, the interval between the others, and
 * whether the stream stays open after the last piece (until the client
 * leaves). `log` holds one entry per request: its body, when each piece was
 * sent and when the client closed the connection.
 */
export async function startStreamStandIn(format) {
  let script = { pieces: ["Stand-in answer."], firstDelay: 0, interval: 0, holdOpen: false };
  const log = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      const parsed = JSON.parse(body || "{}");
      const entry = { path: request.url, headers: request.headers, body: parsed, sent: [], closedAt: null };
      log.push(entry);
      const { pieces, firstDelay, interval, holdOpen } = script;
      const streamed = format === "gemini" ? request.url.includes(":streamGenerateContent") : parsed.stream === true;
      if (!streamed) {
        response.writeHead(200, { "Content-Type": "application/json" });
        response.end(JSON.stringify(wholeReply(format, pieces.join(""))));
        return;
      }
      const events = streamEvents(format, pieces);
      response.on("close", () => {
        entry.closedAt ??= now();
        clearTimeout(timer);
      });
      response.writeHead(200, { "Content-Type": format === "ollama" ? "application/x-ndjson" : "text/event-stream" });
      for (const head of events.head) response.write(head);
      let next = 0;
      let timer;
      const step = () => {
        if (response.destroyed) return;
        if (next < pieces.length) {
          response.write(events.piece(pieces[next]));
          entry.sent.push(now());
          next += 1;
          timer = setTimeout(step, interval);
        } else if (holdOpen) {
          response.write(events.keepAlive);
          timer = setTimeout(step, 50);
        } else {
          for (const tail of events.tail) response.write(tail);
          response.end();
        }
      };
      timer = setTimeout(step, firstDelay);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    log,
    script(next) {
      script = { pieces: ["Stand-in answer."], firstDelay: 0, interval: 0, holdOpen: false, ...next };
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

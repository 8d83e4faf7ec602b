// Stand-ins used by the sign-in browser tests: the online service API on
// loopback, and a default browser that only records the URLs it is handed.
import { createServer } from "node:http";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

// The page's origins: the desktop window's, and `serve`'s on loopback.
function pageOrigin(origin) {
  return origin === "orvane://localhost" || /^http:\/\/(127\.0\.0\.1|localhost):\d+$/.test(origin ?? "");
}

/**
 * The online service on 127.0.0.1. Each path answers from a script set by the
 * test: `answer(path, fn)` where fn(body, request) returns
 * { status, json } or { status, text }; unscripted paths answer 404.
 * Every request is recorded with its body and the time it arrived.
 */
export async function startOnlineService() {
  const scripts = new Map();
  const requests = [];
  const server = createServer((request, response) => {
    const origin = request.headers.origin;
    const cors = pageOrigin(origin)
      ? { "Access-Control-Allow-Origin": origin, Vary: "Origin" }
      : {};
    if (request.method === "OPTIONS") {
      response.writeHead(pageOrigin(origin) ? 204 : 403, {
        ...cors,
        "Access-Control-Allow-Methods": "POST",
        "Access-Control-Allow-Headers": "Content-Type",
        "Access-Control-Max-Age": "600",
      });
      response.end();
      return;
    }
    let raw = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (raw += chunk));
    request.on("end", () => {
      let body = null;
      try {
        body = JSON.parse(raw);
      } catch {
        body = raw;
      }
      const path = new URL(request.url, "http://x").pathname;
      requests.push({ path, body, contentType: request.headers["content-type"], authorization: request.headers.authorization });
      const script = scripts.get(path);
      const reply = script ? script(body, request) : { status: 404, json: { detail: "Not found" } };
      if (reply.json !== undefined) {
        response.writeHead(reply.status, { ...cors, "Content-Type": "application/json" });
        response.end(JSON.stringify(reply.json));
      } else {
        response.writeHead(reply.status, { ...cors, "Content-Type": "text/plain" });
        response.end(reply.text ?? "");
      }
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    requests,
    answer(path, fn) {
      scripts.set(path, fn);
    },
    reset() {
      scripts.clear();
      requests.length = 0;
    },
    requestsTo(path) {
      return requests.filter((r) => r.path === path);
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

/** A port on 127.0.0.1 that nothing listens on (bound, then released). */
export async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

/**
 * A default browser for GIO that records each URL it is launched with: private
 * XDG folders whose http and https handler is a script. Pass `env` to the
 * process that opens links.
 */
export function recordingBrowser() {
  const folder = mkdtempSync(join(tmpdir(), "orvane-e2e-browser-"));
  mkdirSync(join(folder, "data/applications"), { recursive: true });
  mkdirSync(join(folder, "config"), { recursive: true });
  mkdirSync(join(folder, "calls"), { recursive: true });
  const script = join(folder, "record.sh");
  writeFileSync(
    script,
    '#!/bin/sh\ndir=$(dirname "$0")\nprintf \'%s\' "$1" > "$dir/calls/.$$"\nmv "$dir/calls/.$$" "$dir/calls/$$"\n',
  );
  chmodSync(script, 0o700);
  writeFileSync(
    join(folder, "data/applications/orvane-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording browser\nExec=${script} %u\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n",
  );
  writeFileSync(
    join(folder, "config/mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=orvane-test-browser.desktop\n" +
      "x-scheme-handler/https=orvane-test-browser.desktop\n",
  );
  return {
    env: {
      XDG_DATA_HOME: join(folder, "data"),
      XDG_DATA_DIRS: join(folder, "data"),
      XDG_CONFIG_HOME: join(folder, "config"),
      XDG_CONFIG_DIRS: join(folder, "config"),
      XDG_CURRENT_DESKTOP: undefined,
    },
    /** The URLs opened so far, each once. */
    opened() {
      const calls = join(folder, "calls");
      return readdirSync(calls)
        .filter((name) => !name.startsWith("."))
        .map((name) => {
          const url = readFileSync(join(calls, name), "utf8");
          rmSync(join(calls, name));
          return url;
        });
    },
    remove() {
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** A local Ollama server that lists the given models at /api/tags. */
export async function startOllamaStandIn(models) {
  const server = createServer((request, response) => {
    if (request.url === "/api/tags") {
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ models }));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

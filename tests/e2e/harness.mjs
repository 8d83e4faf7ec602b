// Shared by the browser tests: `orvane-tutor-cli serve` in a temporary HOME
// and Debian's Chromium driven by playwright-core.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const root = resolve(fileURLToPath(import.meta.url), "../../..");
const require = createRequire(join(root, "frontend/package.json"));
const { chromium } = require("playwright-core");
export const buildDir = resolve(root, process.env.ORVANE_BUILD_DIR ?? "build");

// program: the shipped "orvane-tutor-cli", or the test build
// "orvane-tutor-cli-automation" (the same with the test-only commands).
export function startServe(home, { args = [], env = {}, program = "orvane-tutor-cli" } = {}) {
  const child = spawn(join(buildDir, program), ["serve", ...args], {
    // A variable given as undefined is removed from the server's environment.
    env: Object.fromEntries(
      Object.entries({ ...process.env, ...env, HOME: home }).filter(([, value]) => value !== undefined),
    ),
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolvePromise, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const match = /^serving (http:\/\/127\.0\.0\.1:\d+\/) token ([0-9a-f]+)\n/.exec(text);
      if (match) resolvePromise({ child, url: match[1], token: match[2] });
    });
    child.on("exit", (code) => reject(new Error(`serve exited with ${code}: ${text}`)));
  });
}

export const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/**
 * A temporary HOME, a server in it, and a browser with a fresh profile.
 * `serveArgs` and `serveEnv` go to the server (e.g. `--service-api URL`),
 * `serveProgram` names its program (see startServe); `locale` is the
 * browser's language.
 */
export async function startSession({ serveArgs = [], serveEnv = {}, serveProgram, locale } = {}) {
  const home = mkdtempSync(join(tmpdir(), "orvane-e2e-home-"));
  const userDataDir = mkdtempSync(join(tmpdir(), "orvane-e2e-chromium-"));
  const serve = await startServe(home, { args: serveArgs, env: serveEnv, program: serveProgram });
  const browser = await chromium.launchPersistentContext(userDataDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumArgs,
    viewport: { width: 1440, height: 900 },
    ...(locale ? { locale } : {}),
  });
  return {
    home,
    serve,
    browser,
    /** Queues the answers of the next file dialogs (a list of paths, or null to cancel). */
    async answerDialogs(...answers) {
      const response = await fetch(`${serve.url}__dialogs`, {
        method: "POST",
        headers: { "X-Orvane-Token": serve.token },
        body: JSON.stringify({ answers }),
      });
      if (!response.ok) throw new Error(`dialog answers refused: ${response.status}`);
    },
    /** Runs a command the way the page does, outside the page. */
    async call(name, args = {}) {
      const response = await fetch(`${serve.url}__ipc/${name}`, {
        method: "POST",
        headers: { "X-Orvane-Token": serve.token, "Content-Type": "application/json" },
        body: JSON.stringify(args),
      });
      const envelope = await response.json();
      if (!envelope.ok) throw new Error(envelope.error);
      return envelope.value;
    },
    async close() {
      await browser.close().catch(() => undefined);
      serve.child.kill();
      rmSync(home, { recursive: true, force: true });
      rmSync(userDataDir, { recursive: true, force: true });
    },
  };
}

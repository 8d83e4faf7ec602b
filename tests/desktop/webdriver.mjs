// A small client of the W3C WebDriver protocol, enough to drive the desktop
// window through WebKitWebDriver, plus the pieces every window test needs:
// a private X display, a D-Bus session and a temporary HOME per program.
//
// WebKitWebDriver starts the program itself (the binary named in the
// session's capabilities), with the remote inspector's address in its
// environment; the program inherits the driver's environment, so starting
// the driver under `dbus-run-session` with HOME set gives the program its own
// bus and home.
import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:net";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const here = resolve(fileURLToPath(import.meta.url), "..");
/** The build folder under test: ORVANE_BUILD_DIR, else build/ at the top of the tree. */
export const buildDir = resolve(here, "../..", process.env.ORVANE_BUILD_DIR ?? "build");

// One command through the CLI against the library in home; its JSON result.
export function callCli(home, command, args = {}, picks = []) {
  const out = execFileSync(resolve(buildDir, "orvane-tutor-cli"), ["call", command, JSON.stringify(args), ...picks.flatMap((p) => ["--pick", p])], {
    env: { ...process.env, HOME: home },
    encoding: "utf8",
  });
  return JSON.parse(out);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls fn until it returns a truthy value; the last error or value is in
// the failure message.
export async function waitFor(what, fn, { timeout = 30000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const value = await fn();
      if (value) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out waiting for ${what} (last: ${last?.stack ?? JSON.stringify(last)})`);
    }
    await sleep(interval);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Xvfb picks a free display itself and writes its number to a pipe.
export async function startDisplay(geometry = "1600x1000x24") {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", geometry, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => xvfb.kill() };
}

class WebDriverError extends Error {}

export class Driver {
  // Starts WebKitWebDriver in its own D-Bus session with the given HOME;
  // env adds to the environment the program inherits. With keyring, the
  // session has an unlocked gnome-keyring of its own (tests/keyring/run.sh),
  // so the program can keep service keys.
  static async start({ display, home, env: extra = {}, keyring = false }) {
    const port = await freePort();
    const env = { ...process.env, ...extra, DISPLAY: display, HOME: home };
    for (const name of ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS"]) {
      delete env[name];
    }
    const driverLine = ["WebKitWebDriver", `--port=${port}`];
    const [program, args] = keyring
      ? [resolve(here, "../keyring/run.sh"), ["keyring", "env", `HOME=${home}`, ...driverLine]]
      : ["dbus-run-session", ["--", ...driverLine]];
    const child = spawn(program, args, {
      env,
      cwd: home,
      stdio: ["ignore", "ignore", "pipe"],
      detached: true,  // its own process group, so stop() ends the program too
    });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const driver = new Driver(`http://127.0.0.1:${port}`, child, () => stderr);
    await waitFor("WebKitWebDriver to listen", async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${stderr}`);
      const status = await driver.request("GET", "/status");
      return status.ready;
    }, { timeout: 20000 });
    return driver;
  }

  constructor(base, child, stderr) {
    this.base = base;
    this.child = child;
    this.stderr = stderr;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    const reply = text ? JSON.parse(text) : {};
    if (!response.ok || reply.value?.error) {
      const { error, message } = reply.value ?? {};
      throw new WebDriverError(`${method} ${path}: ${error ?? response.status}: ${message ?? text}`);
    }
    return reply.value;
  }

  // Starts the program and returns a session driving its window.
  async newSession(binary) {
    const value = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    try {
      process.kill(-this.child.pid, "SIGTERM");
    } catch {}
    await new Promise((resolve) => {
      if (this.child.exitCode !== null || this.child.signalCode !== null) return resolve();
      this.child.on("exit", resolve);
      setTimeout(() => {
        try {
          process.kill(-this.child.pid, "SIGKILL");
        } catch {}
        resolve();
      }, 3000);
    });
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  // Runs a function body in the page; arguments are in `arguments`.
  execute(script, ...args) {
    return this.call("POST", "/execute/sync", { script, args });
  }

  // Runs an async function body; its result (or thrown error, as
  // {error}) comes back through the callback WebDriver appends.
  async run(body, ...args) {
    const result = await this.call("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
          .then((value) => done({ value }), (error) => done({ error: String(error?.stack ?? error) }));`,
      args,
    });
    if (result?.error) throw new Error(result.error);
    return result?.value;
  }

  async find(css) {
    const value = await this.call("POST", "/element", { using: "css selector", value: css });
    return value[ELEMENT];
  }

  // The window this session's page is shown in, for real pointer input.
  attach(display, window) {
    this.display = display;
    this.window = window;
  }

  // A real click from the X server, at the middle of the element: WebKitGTK's
  // automation answers WebDriver's element click with "unsupported operation"
  // for a view in an application's own window, and synthetic events would
  // skip GTK altogether.
  async click(css) {
    const rect = await waitFor(`element ${css} on screen`, () => this.execute(`
      const element = document.querySelector(arguments[0]);
      if (!element) throw new Error("no such element");
      if (element.getClientRects().length === 0) throw new Error("not displayed");
      element.scrollIntoView({ block: "center", inline: "center" });
      const r = element.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, css),
      { timeout: 15000 });
    xdotool(this.display, "mousemove", "--window", this.window, "--sync", String(rect.x), String(rect.y));
    xdotool(this.display, "click", "1");
  }

  text(css) {
    return this.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css);
  }

  // Polls a page expression until it is truthy.
  waitUntil(what, expression, options) {
    return waitFor(what, () => this.execute(`return (${expression});`), options);
  }

  // A frame by CSS selector (null: back to the top-level document).
  async switchToFrame(css) {
    const id = css === null ? null : { [ELEMENT]: await this.find(css) };
    await this.call("POST", "/frame", { id });
  }

  refresh() {
    return this.call("POST", "/refresh", {});
  }

  async acceptAlert(expected) {
    const text = await waitFor("a dialog", () => this.call("GET", "/alert/text"), { timeout: 10000 });
    if (expected !== undefined && text !== expected) throw new Error(`dialog text: ${text}`);
    await this.call("POST", "/alert/accept", {});
    return text;
  }

  async dismissAlert() {
    const text = await waitFor("a dialog", () => this.call("GET", "/alert/text"), { timeout: 10000 });
    await this.call("POST", "/alert/dismiss", {});
    return text;
  }

  async close() {
    try {
      await this.call("DELETE", "");
    } catch {}
  }
}

// ---- the window from outside: X tools and /proc

export function mainWindow(display) {
  try {
    const out = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Orvane Tutor$"], {
      env: { ...process.env, DISPLAY: display },
      encoding: "utf8",
    });
    return out.trim().split("\n")[0] || null;
  } catch {
    return null;
  }
}

export function xdotool(display, ...args) {
  return execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
}

function openDialog(display) {
  try {
    return xdotool(display, "search", "--onlyvisible", "--name", "^Open Document").trim().split("\n")[0] || null;
  } catch {
    return null;
  }
}

// Answers the GTK open dialog by typing a path into its location bar, as the
// learner could; typed again if the dialog is still open (a busy machine can
// drop the focus between the keys).
export async function answerOpenDialog(display, path) {
  for (let attempt = 0; attempt < 3; attempt++) {
    const dialog = await waitFor("the open dialog", () => openDialog(display), { timeout: 20000 });
    await sleep(300);
    xdotool(display, "windowfocus", "--sync", dialog);
    if (path === null) {
      xdotool(display, "key", "Escape");
    } else {
      xdotool(display, "key", "ctrl+l");
      xdotool(display, "key", "ctrl+a");
      xdotool(display, "type", "--delay", "5", path);
      await sleep(300);
      xdotool(display, "key", "Return");
    }
    try {
      await waitFor("the dialog to close", () => !openDialog(display), { timeout: 4000 });
      return;
    } catch {
      // still open: type again
    }
  }
  throw new Error(`the open dialog did not take ${path}`);
}

export function screenshot(display, window, file) {
  execFileSync("import", ["-window", window, file], { env: { ...process.env, DISPLAY: display } });
}

// The program's own process (the UI process), found under the driver.
export function programPid(driver, name = "orvane-tutor-au") {
  const out = execFileSync("ps", ["-e", "-o", "pid=,pgid=,comm="], { encoding: "utf8" });
  for (const line of out.split("\n")) {
    const [pid, pgid, comm] = line.trim().split(/\s+/);
    if (Number(pgid) === driver.child.pid && comm?.startsWith(name)) return Number(pid);
  }
  return null;
}

export function statusKb(pid, field) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, "m").exec(status);
  return match ? Number(match[1]) : null;
}

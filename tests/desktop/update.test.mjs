// The self-updater in the real window: the window tests' program, copied
// into an installation folder of its own, asks a loopback update server made
// here, downloads the package it offers, checks its minisign signature with
// a key pair made here, swaps the folder and restarts into the new program.
//
//   ORVANE_BUILD_DIR=build node --test tests/desktop/update.test.mjs
//
// The window tests' program takes the update endpoint and key from
// ORVANE_TEST_UPDATE_ENDPOINT and ORVANE_TEST_UPDATE_PUBLIC_KEY; the shipped
// program reads neither. The package's program is a script that records the
// path it was started from, so the restart is seen to run the new program
// from the installed path.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { once } from "node:events";
import { createServer } from "node:http";
import {
  copyFileSync,
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { Driver, buildDir, mainWindow, programPid, startDisplay, waitFor } from "./webdriver.mjs";


// The installation folder the updater replaces as a whole
// (src/shell/updater/install.h); the program must be bin/orvane-tutor.
const MARKER = ".orvane-tutor-install";
const PROGRAM = "bin/orvane-tutor";
const INSTALLED_FROM_BUILD = {
  [PROGRAM]: "orvane-tutor-automation",
  "bin/orvane-tutor-cli": "orvane-tutor-cli",
  "bin/orvane-tutor-pdftext": "orvane-tutor-pdftext",
};

const ARCH = { x64: "x86_64", arm64: "aarch64" }[process.arch];

function runningVersion() {
  const header = readFileSync(join(buildDir, "generated/shell/updater/update_settings.h"), "utf8");
  return /kCurrentVersion = "([^"]+)"/.exec(header)[1];
}

function nextVersion(version) {
  const parts = version.split(".").map(Number);
  parts[parts.length - 1] += 1;
  return parts.join(".");
}

// files: relative path -> { copy: path } | { text, executable }.
function writeFolder(folder, files) {
  mkdirSync(join(folder, "share/orvane-tutor"), { recursive: true });
  for (const [name, file] of Object.entries(files)) {
    const path = join(folder, name);
    mkdirSync(dirname(path), { recursive: true });
    if (file.copy) {
      copyFileSync(file.copy, path);
    } else {
      writeFileSync(path, file.text, { mode: file.executable ? 0o755 : 0o644 });
    }
  }
}

// Every entry below folder with its kind, execute bit and content hash: two
// equal snapshots are byte-for-byte the same folder.
function snapshot(folder, prefix = "") {
  const entries = {};
  for (const name of readdirSync(join(folder, prefix)).sort()) {
    const relative = join(prefix, name);
    const path = join(folder, relative);
    const stat = lstatSync(path);
    if (stat.isDirectory()) {
      entries[`${relative}/`] = "folder";
      Object.assign(entries, snapshot(folder, relative));
    } else if (stat.isSymbolicLink()) {
      entries[relative] = `link to ${readlinkSync(path)}`;
    } else {
      const hash = createHash("sha256").update(readFileSync(path)).digest("hex");
      entries[relative] = `${stat.mode & 0o100 ? "executable" : "file"} ${hash}`;
    }
  }
  return entries;
}

function makeKeyPair(dir) {
  const publicKey = join(dir, "update.pub");
  const secretKey = join(dir, "update.key");
  execFileSync("minisign", ["-G", "-W", "-p", publicKey, "-s", secretKey], { stdio: "ignore" });
  // In the form the build takes it: the whole public-key file in base64.
  return { secretKey, publicKeyText: readFileSync(publicKey).toString("base64") };
}

// Zipped and signed as scripts/make-update-package does: the trusted
// comment names the version, so the package cannot be offered as another.
function makePackage(source, zip, version, secretKey) {
  execFileSync("zip", ["-q", "-r", "-y", "-X", zip, "."], { cwd: source });
  execFileSync("minisign", ["-S", "-s", secretKey, "-m", zip, "-x", `${zip}.minisig`, "-t", `version:${version}`],
    { stdio: ["ignore", "ignore", "inherit"] });
  return { bytes: readFileSync(zip), signature: readFileSync(`${zip}.minisig`, "utf8") };
}

// The package's programs: the main one records the path it was started from
// (written aside and renamed, so the test never reads half a file).
function packageFiles(version, restartMarker) {
  const script = (body) => ({ text: `#!/bin/sh\n${body}\n`, executable: true });
  return {
    [MARKER]: { text: "" },
    [PROGRAM]: script(`printf '%s\\n' "$0" > '${restartMarker}.part' && mv '${restartMarker}.part' '${restartMarker}'`),
    "bin/orvane-tutor-cli": script(`echo 'orvane-tutor-cli ${version}'`),
    "bin/orvane-tutor-pdftext": script("exit 1"),
    "share/orvane-tutor/RELEASE": { text: `${version}\n` },
  };
}

// The update endpoint and the package on 127.0.0.1. With held, the package's
// second half waits until held.release() is called, so the page's progress
// text can be read before the download ends and the program restarts.
async function startUpdateServer({ current, version, pkg, held }) {
  const endpointPath = `/desktop/updates/linux/${ARCH}/${current}`;
  const packagePath = `/packages/orvane-tutor-${version}-linux-${ARCH}.zip`;
  const requests = [];
  const server = createServer(async (request, response) => {
    requests.push(request.url);
    if (request.url === endpointPath) {
      const { port } = server.address();
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify({
        version,
        notes: `Orvane Tutor ${version}`,
        pub_date: "2026-12-13T20:00:00Z",
        url: `http://127.0.0.1:${port}${packagePath}`,
        signature: pkg.signature,
      }));
    } else if (request.url === packagePath) {
      response.writeHead(200, { "Content-Type": "application/zip", "Content-Length": pkg.bytes.length });
      const half = Math.floor(pkg.bytes.length / 2);
      response.write(pkg.bytes.subarray(0, half));
      if (held) await held.promise;
      response.end(pkg.bytes.subarray(half));
    } else {
      response.writeHead(404).end();
    }
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  return {
    endpoint: `http://127.0.0.1:${port}/desktop/updates/{{target}}/{{arch}}/{{current_version}}`,
    endpointPath,
    packagePath,
    requests,
    close: () => {
      server.closeAllConnections();
      server.close();
    },
  };
}

function hold() {
  let release;
  const promise = new Promise((resolve) => (release = resolve));
  return { promise, release };
}

const UPDATE_TEXT = `document.querySelector("#update-result")?.textContent`;

describe("the self-updater in the desktop window", () => {
  let display, keys, keyDir;
  const current = runningVersion();
  const version = nextVersion(current);

  before(async () => {
    keyDir = mkdtempSync(join(tmpdir(), "orvane-update-keys-"));
    keys = makeKeyPair(keyDir);
    display = await startDisplay();
  });

  after(() => {
    display?.stop();
    rmSync(keyDir, { recursive: true, force: true });
  });

  // One installation, its package and its server; the program started from
  // the installation with the update settings pointing at the server.
  async function setUp({ tamper = false, held } = {}) {
    const work = mkdtempSync(join(tmpdir(), "orvane-update-"));
    const apps = join(work, "apps");
    const installed = join(apps, "orvane-tutor");
    const restartMarker = join(work, "restarted");
    const files = { [MARKER]: { text: "" } };
    for (const [name, built] of Object.entries(INSTALLED_FROM_BUILD)) files[name] = { copy: join(buildDir, built) };
    writeFolder(installed, files);
    const source = join(work, "package");
    writeFolder(source, packageFiles(version, restartMarker));
    const pkg = makePackage(source, join(work, "update.zip"), version, keys.secretKey);
    if (tamper) pkg.bytes[Math.floor(pkg.bytes.length / 2)] ^= 0xff;
    const server = await startUpdateServer({ current, version, pkg, held });
    const home = join(work, "home");
    mkdirSync(home);
    const driver = await Driver.start({
      display: display.display,
      home,
      env: { ORVANE_TEST_UPDATE_ENDPOINT: server.endpoint, ORVANE_TEST_UPDATE_PUBLIC_KEY: keys.publicKeyText },
    });
    const session = await driver.newSession(join(installed, PROGRAM));
    const window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
    const tearDown = async () => {
      held?.release();
      // After a restart the session is gone with the program; stopping the
      // driver ends whatever is left of its process group.
      await session.close();
      await driver.stop();
      server.close();
      rmSync(work, { recursive: true, force: true });
    };
    return { apps, installed, source, restartMarker, pkg, server, driver, session, tearDown };
  }

  // A click the window dropped (the page still rendering its start-up state,
  // or a busy machine) is made again; the drawer's button and the check
  // button both ignore a second click once the first has taken.
  async function clickUntil(session, css, what, done) {
    for (let attempt = 1; ; attempt++) {
      await session.click(css);
      try {
        return await waitFor(what, done, { timeout: 5000 });
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
  }

  // Opens the settings drawer, checks, and accepts the offer. While the
  // question is open the page is not asked anything: WebDriver would answer
  // the dialog itself.
  async function acceptOffer(session) {
    await session.waitUntil("the page's start-up",
      `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
    await clickUntil(session, "#settings-open", "the settings drawer",
      () => session.execute(`return document.querySelector("#desktop-settings")?.hidden === false;`));
    const question = await clickUntil(session, "#check-updates", "the offer",
      () => session.call("GET", "/alert/text"));
    assert.equal(question, `Version ${version} is available. Download and install it now?`);
    await session.call("POST", "/alert/accept", {});
  }

  test("a signed update is downloaded, verified, swapped in and restarted into", async () => {
    const held = hold();
    const run = await setUp({ held });
    try {
      const { session, server, pkg, installed } = run;
      await acceptOffer(session);
      const progress = await session.waitUntil("the download's progress", UPDATE_TEXT +
        `.match(/^Downloading update: (\\d+) of (\\d+) bytes\\.$/)?.slice(0, 3)`);
      assert.ok(Number(progress[1]) > 0 && Number(progress[1]) < pkg.bytes.length, progress[0]);
      assert.equal(Number(progress[2]), pkg.bytes.length, "the total is the package's length");
      // From here on the program installs, asks for the restart and ends.
      held.release();

      const started = await waitFor("the new program to start", () =>
        existsSync(run.restartMarker) && readFileSync(run.restartMarker, "utf8"), { timeout: 60000 });
      assert.equal(started, `${join(installed, PROGRAM)}\n`, "the restart ran the installed path");
      await waitFor("the old program to end", () => programPid(run.driver, "orvane-tutor") === null);
      assert.deepEqual(snapshot(installed), snapshot(run.source), "the installation is the package");
      assert.deepEqual(readdirSync(run.apps), ["orvane-tutor"], "no staging folder is left beside it");
      assert.deepEqual(server.requests, [server.endpointPath, server.packagePath]);
    } finally {
      await run.tearDown();
    }
  });

  test("a package changed after signing is refused and the old version runs on", async () => {
    const run = await setUp({ tamper: true });
    try {
      const { session, server, installed } = run;
      const installedBefore = snapshot(installed);
      await acceptOffer(session);
      const refusal = "Update check is unavailable.\n" +
        "The update package was refused: its contents do not match its signature.";
      await session.waitUntil("the refusal", `${UPDATE_TEXT} === ${JSON.stringify(refusal)}`);
      assert.deepEqual(server.requests, [server.endpointPath, server.packagePath], "the package was downloaded");
      assert.deepEqual(snapshot(installed), installedBefore, "the installation is unchanged");
      assert.deepEqual(readdirSync(run.apps), ["orvane-tutor"], "no staging folder is left beside it");
      assert.equal(existsSync(run.restartMarker), false, "no restart");
      // The same program still answers, ready to check again.
      assert.equal(await session.execute(`return document.querySelector("#check-updates").disabled;`), false);
      assert.ok(programPid(run.driver, "orvane-tutor"), "the old program still runs");
    } finally {
      await run.tearDown();
    }
  });
});

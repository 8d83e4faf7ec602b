// A library of a thousand documents in the real window: the sidebar draws
// only the rows in view, yet scrolling by the wheel, filtering at every
// keystroke and moving through the list by keyboard reach every document,
// and each drawn row says where it stands in the whole list.
//
//   node --test tests/desktop/library_scale.test.mjs   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, callCli, mainWindow, screenshot, sleep, startDisplay, waitFor, xdotool } from "./webdriver.mjs";

const app = join(buildDir, "orvane-tutor-automation");
const cli = join(buildDir, "orvane-tutor-cli");
const shots = join(buildDir, "desktop-screenshots");
const COUNT = 1000;

// The drawn rows, in order: where each says it stands, its document, and
// whether it meets the list's visible area.
const DRAWN = `(() => {
  const list = document.querySelector("#local-documents");
  const box = list.getBoundingClientRect();
  return [...list.querySelectorAll(".document-row")].map((row) => {
    const r = row.getBoundingClientRect();
    return { pos: Number(row.getAttribute("aria-posinset")), size: Number(row.getAttribute("aria-setsize")),
      id: row.dataset.documentId, title: row.getAttribute("aria-label"),
      inView: r.bottom > box.top && r.top < box.bottom };
  });
})()`;

// True when drawn rows cover the list's whole visible area (no blank band
// where a row should be), for a list scrolled anywhere.
const COVERED = `(() => {
  const list = document.querySelector("#local-documents");
  const box = list.getBoundingClientRect();
  const rows = [...list.querySelectorAll(".document-row")].map((row) => row.getBoundingClientRect());
  if (rows.length === 0) return false;
  return rows[0].top <= box.top + 1 && rows[rows.length - 1].bottom >= box.bottom - 1;
})()`;

describe("a library of a thousand documents in the desktop window", () => {
  let display, work, home, driver, session, window, order;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    work = mkdtempSync(join(tmpdir(), "orvane-library-scale-"));
    home = join(work, "home");
    const folder = join(work, "course");
    mkdirSync(folder, { recursive: true });
    mkdirSync(home);
    // A thousand small notes, two formats, through the folder import.
    for (let i = 0; i < COUNT; i++) {
      const name = `Chapter ${String(i).padStart(4, "0")} notes.${i % 2 ? "md" : "txt"}`;
      writeFileSync(join(folder, name), `Notes of chapter ${i}.\n\nThe cell membrane, osmosis and diffusion, part ${i}.\n`);
    }
    execFileSync(cli, ["call", "import_local_folder", "{}", "--pick", folder], { env: { ...process.env, HOME: home } });
    order = callCli(home, "list_local_documents");
    assert.equal(order.length, COUNT);
    // Rows of another height here and there: tags and a star.
    for (const i of [3, 40, 500, 998]) {
      callCli(home, "update_local_document_state", { documentId: order[i].id, tags: ["exam", "biology"], favorite: true });
    }
    order = callCli(home, "list_local_documents");
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
    await session.click("#toggle-library-sidebar");
    await session.waitUntil("the whole list", `document.querySelector("#document-count")?.textContent === "${COUNT}/${COUNT}"`, { timeout: 60000 });
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  const drawn = () => session.execute(`return ${DRAWN};`);
  const scrollTo = (expression) =>
    session.execute(`const list = document.querySelector("#local-documents"); list.scrollTop = ${expression};`);
  const focused = () => session.execute(`return document.activeElement?.getAttribute("aria-posinset");`);

  test("draws a few rows, each placed in the whole list, and the wheel reaches the end", async () => {
    const rows = await drawn();
    assert.ok(rows.length > 0 && rows.length <= 40, `${rows.length} rows drawn of ${COUNT}`);
    assert.deepEqual(rows.map((r) => r.pos), rows.map((_, i) => i + 1));
    assert.ok(rows.every((r) => r.size === COUNT));
    assert.deepEqual(rows.map((r) => r.id), order.slice(0, rows.length).map((d) => d.id));
    assert.equal(await session.execute(`return document.querySelector("#local-documents").getAttribute("role");`), "feed");

    // Jumps anywhere (as a drag of the scroll bar does): the view is always covered.
    for (const at of ["list.scrollHeight * 0.37", "list.scrollHeight * 0.81", "list.scrollHeight * 0.05"]) {
      await scrollTo(at);
      await session.waitUntil(`rows drawn at ${at}`, COVERED, { timeout: 5000 });
      const now = await drawn();
      assert.ok(now.length <= 40);
      for (const row of now) assert.equal(row.id, order[row.pos - 1].id);
    }

    // The real wheel, from the top to the very end.
    await scrollTo("0");
    const box = await session.execute(`const r = document.querySelector("#local-documents").getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    xdotool(display.display, "mousemove", "--window", window, "--sync", String(box.x), String(box.y));
    for (let turn = 0; turn < 60; turn++) {
      xdotool(display.display, "click", "--repeat", "40", "--delay", "1", "5");
      const end = await session.execute(`const l = document.querySelector("#local-documents"); return l.scrollTop + l.clientHeight >= l.scrollHeight - 1;`);
      if (end) break;
    }
    await session.waitUntil("the last row in view", `${DRAWN}.some((r) => r.pos === ${COUNT} && r.inView)`, { timeout: 10000 });
    assert.ok(await session.execute(`return ${COVERED};`));
    const last = (await drawn()).find((r) => r.pos === COUNT);
    assert.equal(last.id, order[COUNT - 1].id);
    await sleep(300);
    screenshot(display.display, window, join(shots, "library-1000-end.png"));
  });

  test("filters at every keystroke over the whole list, not only the drawn rows", async () => {
    await session.click("#document-search");
    const cases = [
      // Typed key by key: the count follows each keystroke.
      ["chapter 09", 100, (d) => / 09\d\d /.test(d.title)],
      ["chapter 0999", 1, (d) => d.title.startsWith("Chapter 0999")],
      ["exam", 4, (d) => d.tags.includes("exam")],
    ];
    for (const [query, expected, keep] of cases) {
      await session.execute(`const f = document.querySelector("#document-search"); f.value = ""; f.dispatchEvent(new Event("input", { bubbles: true }));`);
      xdotool(display.display, "type", "--delay", "20", query);
      await session.waitUntil(`the count for "${query}"`, `document.querySelector("#document-count").textContent === "${expected}/${COUNT}"`, { timeout: 10000 });
      const rows = await drawn();
      const wanted = order.filter(keep);
      assert.equal(wanted.length, expected);
      assert.deepEqual(rows.map((r) => r.id), wanted.slice(0, rows.length).map((d) => d.id), query);
      assert.ok(rows.every((r) => r.size === expected));
    }
    await sleep(300);
    screenshot(display.display, window, join(shots, "library-1000-filtered.png"));

    // Format filter on top of a search matching everything: every second document.
    await session.execute(`const f = document.querySelector("#document-search"); f.value = "notes"; f.dispatchEvent(new Event("input", { bubbles: true }));
      const s = document.querySelector("#format-filter"); s.value = "md"; s.dispatchEvent(new Event("change", { bubbles: true }));`);
    await session.waitUntil("half the list", `document.querySelector("#document-count").textContent === "${COUNT / 2}/${COUNT}"`);
    await scrollTo("list.scrollHeight");
    await session.waitUntil("the last markdown document in view", `${DRAWN}.some((r) => r.pos === ${COUNT / 2} && r.inView)`, { timeout: 5000 });
    const mdOrder = order.filter((d) => d.path.endsWith(".md"));
    const rows = await drawn();
    for (const row of rows) assert.equal(row.id, mdOrder[row.pos - 1].id);

    await session.execute(`const f = document.querySelector("#document-search"); f.value = ""; f.dispatchEvent(new Event("input", { bubbles: true }));
      const s = document.querySelector("#format-filter"); s.value = ""; s.dispatchEvent(new Event("change", { bubbles: true }));`);
    await session.waitUntil("the whole list again", `document.querySelector("#document-count").textContent === "${COUNT}/${COUNT}"`);
    assert.equal((await drawn())[0].pos, 1, "a changed filter starts from the top");
  });

  test("the keyboard moves through all thousand rows, drawing the ones it reaches, and opens one", async () => {
    await scrollTo("0");
    // A click on a row's text puts the keyboard on the row.
    await session.click(`.document-row[aria-posinset="1"] .document-icon`);
    await waitFor("the first row focused", async () => (await focused()) === "1");
    const steps = [
      ["End", COUNT],
      ["Up", COUNT - 1],
      ["Page_Up", COUNT - 2],
      ["Home", 1],
      ["Down", 2],
      ["Page_Down", 3],
    ];
    for (const [key, pos] of steps) {
      xdotool(display.display, "key", key);
      await waitFor(`${key} to row ${pos}`, async () => (await focused()) === String(pos), { timeout: 5000 });
      const row = (await drawn()).find((r) => r.pos === pos);
      assert.ok(row?.inView, `row ${pos} in view after ${key}`);
      assert.equal(row.id, order[pos - 1].id);
    }
    // Enter opens the focused document; the list, read again, puts it first
    // (the last opened first) and the keyboard stays on it.
    const third = order[2].id;
    xdotool(display.display, "key", "Return");
    await session.waitUntil("the third document open", `document.querySelector('.document-row[aria-current="true"]')?.dataset.documentId === ${JSON.stringify(third)}`, { timeout: 20000 });
    await session.waitUntil("the list read again", `${DRAWN}[0].id === ${JSON.stringify(third)}`, { timeout: 10000 });
    assert.equal(await session.execute(`return document.activeElement?.dataset.documentId;`), third);
    await sleep(300);
    screenshot(display.display, window, join(shots, "library-1000-keyboard.png"));
  });
});

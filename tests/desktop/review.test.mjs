// A review session of 50 cards in the real window (WebKitGTK under Xvfb),
// driven by key presses through the X server alone: Space shows each back,
// 3 rates it Good, Ctrl+Z undoes the last rating. The longest frame of the
// session is measured in the page and printed (a figure to read, not a
// limit: the machine's load decides it); screenshots land in
// BUILD/desktop-screenshots/.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, buildDir, callCli, mainWindow, screenshot, sleep, startDisplay, waitFor, xdotool } from "./webdriver.mjs";

const app = join(buildDir, "orvane-tutor-automation");
const shots = join(buildDir, "desktop-screenshots");
const CARDS = 50;

describe("a review session in the desktop window", () => {
  let display, work, home, driver, session, window;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    work = mkdtempSync(join(tmpdir(), "orvane-window-review-"));
    home = join(work, "home");
    mkdirSync(home);
    for (let i = 1; i <= CARDS; i++) {
      callCli(home, "create_card", { front: `Card ${i}: what is $${i}^2$?`, back: `**${i * i}**`, sourceChunkIds: [] });
    }
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
    xdotool(display.display, "windowsize", window, "980", "640");
    await session.waitUntil("the due badge", `document.querySelector("#review-due-badge")?.textContent === "${CARDS}"`);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  const key = (name) => xdotool(display.display, "key", "--window", window, name);
  const front = () => session.text("#review-front");

  test(`${CARDS} cards reviewed with the keyboard alone, then one undone`, async () => {
    await session.click("#review-open");
    await session.waitUntil("the first card", `!!document.querySelector("#review-front .katex")`);
    // The longest gap between two animation frames while the session runs.
    await session.execute(`
      window.__longestFrame = 0;
      let last = performance.now();
      const tick = (now) => { window.__longestFrame = Math.max(window.__longestFrame, now - last); last = now; if (!window.__stopFrames) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);`);
    for (let i = 0; i < CARDS; i++) {
      const shown = await front();
      key("space");
      await session.waitUntil("the back", `!!document.querySelector("#review-back")`);
      if (i === 0) {
        await sleep(300);
        screenshot(display.display, window, join(shots, "review-01-back.png"));
      }
      key("3");
      await session.waitUntil(
        "the next card",
        `!document.querySelector("#review-back") && document.querySelector("#review-front")?.textContent !== ${JSON.stringify(shown)}`,
      );
    }
    const longest = await session.execute(`window.__stopFrames = true; return window.__longestFrame;`);
    console.log(`# longest frame over a ${CARDS}-card keyboard session: ${longest.toFixed(1)} ms`);
    // The first card comes back 10 minutes after its rating.
    assert.match(await session.text("#review-empty"), /^No cards due — next in (9|10) min$/);
    await sleep(300);
    screenshot(display.display, window, join(shots, "review-02-empty.png"));

    const before = callCli(home, "list_cards");
    key("ctrl+z");
    await session.waitUntil("the undone card", `!!document.querySelector("#review-front")`);
    const after = callCli(home, "list_cards");
    const undone = after.filter((card) => card.state === "new");
    assert.equal(undone.length, 1);
    assert.equal(before.filter((card) => card.state === "new").length, 0);
    assert.ok((await front()).startsWith(`Card ${CARDS}:`), await front());
    assert.equal(undone[0].reps, 0);
    assert.equal(undone[0].last_review_at, null);
  });
});

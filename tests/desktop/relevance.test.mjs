// The tutor answers from the passage that answers the question, also when the
// question is put in other words than the document's: in the real window, the
// local answer (no AI service) to a paraphrased question cites the section
// that holds the answer, where counting the question's words would cite the
// long sections that repeat them. A screenshot of the answer goes to
// BUILD/desktop-screenshots/relevance-answer.png.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver, answerOpenDialog, buildDir, mainWindow, screenshot, sleep, startDisplay, waitFor } from "./webdriver.mjs";

const app = join(buildDir, "orvane-tutor-automation");
const shots = join(buildDir, "desktop-screenshots");

// Two long sections repeat the question's common words ("which", "process",
// "energy", "plants"); the short one answers it, in other words.
const repeat = (sentence, times) => Array.from({ length: times }, () => sentence).join(" ");
const NOTES = `# Botany course notes

## Energy in the lab

${repeat("Which process uses energy in the lab depends on which plants and which energy meter the process needs.", 14)}

## Greenhouse maintenance

${repeat("The process of watering plants and checking which energy supply heats the greenhouse is a daily process.", 14)}

## Photosynthesis

Leaves capture sunlight with chlorophyll and store it as chemical fuel in glucose.

## Soil
${repeat("Soil holds water, minerals and the roots of every plant in the bed.", 4)}
`;
const QUESTION = "Which process lets plants keep the light they catch as sugar molecules like glucose?";

describe("answers grounded on the passage that answers", () => {
  let display, work, driver, session, window;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    work = mkdtempSync(join(tmpdir(), "orvane-relevance-window-"));
    const home = join(work, "home");
    mkdirSync(home);
    mkdirSync(join(work, "files"));
    display = await startDisplay();
    driver = await Driver.start({ display: display.display, home });
    session = await driver.newSession(app);
    window = await waitFor("the main window", () => mainWindow(display.display));
    session.attach(display.display, window);
    await session.waitUntil("the page's start-up", `document.querySelector("#library-result")?.textContent.startsWith("Local library ready.")`);
    const notes = join(work, "files", "Botany notes.md");
    writeFileSync(notes, NOTES);
    await session.click("#toggle-library-sidebar");
    await session.click("#open-file");
    await answerOpenDialog(display.display, notes);
    await session.waitUntil("the notes open", `document.querySelector("#reader-source")?.textContent.endsWith("· Extracted text")`);
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    display?.stop();
    rmSync(work, { recursive: true, force: true });
  });

  const ask = async () => {
    await session.execute(`const box = document.querySelector("#local-chat-result"); box.innerHTML = "";
      const f = document.querySelector("#local-chat-question");
      f.value = ${JSON.stringify(QUESTION)}; f.dispatchEvent(new Event("input", { bubbles: true }));`);
    await session.click("#local-chat");
    await session.waitUntil("the answer", `!!document.querySelector("#local-chat-result .ai-result-meta")`, { timeout: 30000 });
    return session.execute(`return [...document.querySelectorAll("#local-chat-result .citation-link")].map((b) => b.textContent);`);
  };

  test("a paraphrased question cites the section that answers it first", async () => {
    const cited = await ask();
    assert.equal(cited[0], "Photosynthesis", cited.join(" | "));
    await sleep(300);
    screenshot(display.display, window, join(shots, "relevance-answer.png"));
  });

  test("the keyword-count ranking, chosen in settings, cites the long sections instead", async () => {
    await session.run(`await window.orvaneBridge.invokeCommand("set_passage_ranking", { ranking: "keyword" });`);
    const cited = await ask();
    assert.notEqual(cited[0], "Photosynthesis", cited.join(" | "));
    await session.run(`await window.orvaneBridge.invokeCommand("set_passage_ranking", { ranking: "relevance" });`);
  });
});

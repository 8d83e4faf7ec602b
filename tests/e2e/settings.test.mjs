// The settings drawer in Chromium against the real back end and a stand-in
// online service on loopback: password and browser sign-in, an unreachable
// service, AI preferences and the model field, and the drawer in other
// languages.
//
//   node --test tests/e2e/   (ORVANE_BUILD_DIR defaults to build/)
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { writeTextPdf } from "./fixtures.mjs";
import { startSession } from "./harness.mjs";
import { closedPort, recordingBrowser, startOllamaStandIn, startOnlineService } from "./online_service.mjs";

const SLOW = 120_000;
const UNAVAILABLE = "Online services are unavailable. Reading and your local library still work.";

async function openPage(session, { beforeLoad } = {}) {
  const page = await session.browser.newPage();
  page.setDefaultTimeout(SLOW);
  if (beforeLoad) await beforeLoad(page);
  await page.goto(session.serve.url);
  await waitForLibrary(page);
  await page.click("#settings-open");
  return page;
}

function waitForLibrary(page) {
  return page.waitForFunction(() => /\n/.test(document.querySelector("#library-result")?.textContent ?? ""));
}

const authText = (page) => page.$eval("#auth-result", (e) => e.textContent);

function waitForAuth(page, pattern) {
  return page.waitForFunction(
    (source) => new RegExp(source).test(document.querySelector("#auth-result")?.textContent ?? ""),
    pattern.source,
  );
}

describe("sign-in against the online service", () => {
  let service, browserLinks, session, page;
  before(async () => {
    service = await startOnlineService();
    browserLinks = recordingBrowser();
    session = await startSession({ serveArgs: ["--service-api", service.url], serveEnv: browserLinks.env });
    page = await openPage(session);
  });
  after(async () => {
    await session?.close();
    await service?.close();
    browserLinks?.remove();
  });

  test("the panel starts signed out", async () => {
    assert.equal(await authText(page), "Not signed in.");
  });

  for (const [name, reply, expected, savedToken] of [
    ["a refused password (401)", { status: 401, json: { detail: "Invalid" } }, "Login failed. Check your credentials and try again.\nLogin failed: 401", ""],
    [
      "an answer without a token is a failure, nothing is saved",
      { status: 200, json: { user: { username: "ada" } } },
      "Login failed. Check your credentials and try again.\nThe online service answered without a sign-in token.",
      "",
    ],
    [
      "success keeps the token and names the user as text",
      { status: 200, json: { token: "tok-password", user: { username: "<b>ada</b>" } } },
      "Logged in as <b>ada</b>.",
      "tok-password",
    ],
  ]) {
    test(`password sign-in: ${name}`, async () => {
      service.reset();
      service.answer("/auth/desktop-login/", () => reply);
      await page.fill("#username", "ada");
      await page.fill("#password", "  pass word ");
      await page.$eval("#auth-result", (e) => (e.textContent = ""));
      await page.click("#login");
      await page.waitForFunction(() => document.querySelector("#auth-result").textContent !== "");
      assert.equal(await authText(page), expected);
      assert.equal(await page.$$eval("#auth-result b", (bold) => bold.length), 0);
      const [request] = service.requestsTo("/auth/desktop-login/");
      assert.deepEqual(request.body, { username: "ada", password: "  pass word " });
      assert.equal(request.contentType, "application/json");
      assert.equal(request.authorization, undefined);
      if (savedToken) assert.equal(await session.call("get_auth_token"), savedToken);
    });
  }

  test("after a sign-in, a full render shows Signed in.", async () => {
    await page.selectOption("#locale", "fr");
    await waitForLibrary(page);
    await page.selectOption("#locale", "en");
    await waitForLibrary(page);
    assert.equal(await authText(page), "Signed in.");
    // A new language keeps the drawer as it was: open.
    assert.equal(await page.isVisible("#desktop-settings"), true);
  });

  const deviceStart = (code) => () => ({
    status: 200,
    json: {
      device_code: `device-${code}`,
      user_code: code,
      verification_url: `${service.url}/device?user_code=${code}`,
      expires_in: 60,
      poll_interval: 1,
    },
  });

  for (const [name, poll, expected] of [
    ["409 with a status", { status: 409, json: { status: "rejected" } }, "Browser sign-in stopped: rejected."],
    ["409 without JSON", { status: 409, text: "conflict" }, "Browser sign-in stopped: denied."],
    ["410", { status: 410, json: {} }, "Browser sign-in stopped: expired."],
    ["404", { status: 404, json: {} }, "Browser sign-in stopped: invalid."],
    ["another status of the service", { status: 200, json: { status: "cancelled" } }, "Browser sign-in stopped: cancelled."],
    ["a server error", { status: 500, text: "boom" }, "Browser sign-in failed.\nBrowser login poll failed: 500"],
    [
      "approved",
      { status: 200, json: { status: "approved", token: "tok-browser", user: { username: "grace" } } },
      "Logged in as grace.",
    ],
  ]) {
    test(`browser sign-in: a poll answered ${name}`, async () => {
      service.reset();
      service.answer("/auth/desktop-device/start/", deviceStart("WXYZ-1234"));
      let polls = 0;
      service.answer("/auth/desktop-device/poll/", () => (++polls === 1 ? { status: 202, json: { status: "pending" } } : poll));
      await page.click("#browser-login");
      await waitForAuth(page, /^A browser window opened\. Confirm code WXYZ-1234 on the web page\.$/);
      await page.waitForFunction(
        () => !document.querySelector("#auth-result").textContent.startsWith("A browser window opened"),
      );
      assert.equal(await authText(page), expected);
      assert.equal(polls, 2);
      const deviceId = await session.call("get_or_create_device_id");
      assert.deepEqual(service.requestsTo("/auth/desktop-device/start/")[0].body, { device_id: deviceId });
      assert.deepEqual(
        service.requestsTo("/auth/desktop-device/poll/").map((r) => r.body),
        [{ device_code: "device-WXYZ-1234" }, { device_code: "device-WXYZ-1234" }],
      );
      assert.deepEqual(browserLinks.opened(), [`${service.url}/device?user_code=WXYZ-1234`]);
      if (name === "approved") assert.equal(await session.call("get_auth_token"), "tok-browser");
    });
  }

  test("browser sign-in: a refused start names its status", async () => {
    service.reset();
    service.answer("/auth/desktop-device/start/", () => ({ status: 503, text: "down" }));
    await page.click("#browser-login");
    await waitForAuth(page, /^Browser sign-in failed\./);
    assert.equal(await authText(page), "Browser sign-in failed.\nBrowser login failed: 503");
    assert.deepEqual(browserLinks.opened(), []);
  });

  test("browser sign-in with expires_in 10 and poll_interval 0 polls every second for 30 seconds", async () => {
    // The page's own clock is driven here, one second at a time; a hook counts
    // the page's one-second waits so that the clock moves only once the next
    // wait is set.
    const clocked = await openPage(session, {
      async beforeLoad(p) {
        await p.clock.install();
        await p.addInitScript(() => {
          const original = window.setTimeout;
          window.__secondWaits = 0;
          window.setTimeout = (handler, delay, ...rest) => {
            if (delay === 1000) window.__secondWaits += 1;
            return original(handler, delay, ...rest);
          };
        });
      },
    });
    await clocked.clock.pauseAt(Date.now() + 60_000);
    service.reset();
    service.answer("/auth/desktop-device/start/", () => ({
      status: 200,
      json: { device_code: "dc-clock", user_code: "CLCK-0001", verification_url: `${service.url}/device`, expires_in: 10, poll_interval: 0 },
    }));
    service.answer("/auth/desktop-device/poll/", () => ({ status: 202, json: {} }));
    const waits = () => clocked.evaluate(() => window.__secondWaits);
    const before = await waits();
    await clocked.click("#browser-login");
    await clocked.waitForFunction((n) => window.__secondWaits === n + 1, before);
    for (let second = 1; second <= 30; second++) {
      await clocked.clock.runFor(1000);
      while (service.requestsTo("/auth/desktop-device/poll/").length < second) await new Promise((r) => setTimeout(r, 20));
      if (second < 30) {
        await clocked.waitForFunction((n) => window.__secondWaits === n, before + second + 1);
        assert.match(await authText(clocked), /^A browser window opened/);
      }
    }
    await waitForAuth(clocked, /^Browser sign-in expired\. Start again\.$/);
    assert.equal(service.requestsTo("/auth/desktop-device/poll/").length, 30);
    browserLinks.opened();
    await clocked.close();
  });
});

describe("an unreachable online service", () => {
  let session, page;
  before(async () => {
    session = await startSession({ serveArgs: ["--service-api", `http://127.0.0.1:${await closedPort()}`] });
    page = await openPage(session);
  });
  after(() => session?.close());

  test("browser sign-in shows the service-unavailable text; password sign-in the raw error", async () => {
    await page.click("#browser-login");
    await waitForAuth(page, /^Browser sign-in failed\./);
    assert.equal(await authText(page), `Browser sign-in failed.\n${UNAVAILABLE}`);
    await page.click("#login");
    await waitForAuth(page, /^Login failed\./);
    assert.equal(await authText(page), "Login failed. Check your credentials and try again.\nFailed to fetch");
  });

  test("outside the desktop window the update check says why it is unavailable", async () => {
    assert.equal(
      await page.$eval("#update-result", (e) => e.textContent),
      "Check whether a newer Orvane Tutor version is available.",
    );
    await page.click("#check-updates");
    await page.waitForFunction(() => document.querySelector("#update-result").textContent.startsWith("Update check is unavailable."));
    assert.deepEqual(await page.$eval("#check-updates", (e) => [e.disabled, document.querySelector("#update-result").textContent]), [
      false,
      "Update check is unavailable.\nUpdates are only available in the desktop window.",
    ]);
  });
});

describe("AI preferences and the model field", () => {
  let ollama, session, page;
  before(async () => {
    ollama = await startOllamaStandIn([
      { name: "qwen2.5:7b", size: 4683087332, details: { parameter_size: "7.6B", quantization_level: "Q4_K_M" } },
      { name: "tiny:latest", size: 1 },
    ]);
    session = await startSession({ serveArgs: ["--service", `ollama=${ollama.url}`] });
    page = await openPage(session);
  });
  after(async () => {
    await session?.close();
    await ollama?.close();
  });

  const model = () => page.$eval("#chat-model", (e) => [e.value, e.dataset.defaultModel ?? null]);

  test("saving Ollama with llama3.2:latest shows Ollama (llama3.2) and keeps it", async () => {
    await page.selectOption("#chat-provider", "ollama");
    await page.fill("#chat-model", "llama3.2:latest");
    await page.click("#save-ai-preferences");
    await page.waitForFunction(() => document.querySelector("#ai-preferences-result").textContent.startsWith("Saved"));
    assert.equal(await page.$eval("#ai-preferences-result", (e) => e.textContent), "Saved: Ollama (llama3.2)");
    assert.equal(await page.$eval("#ai-settings-open", (e) => e.textContent), "Ollama (llama3.2)");
    assert.deepEqual(await session.call("get_local_ai_preferences"), { provider: "ollama", model: "llama3.2:latest" });
  });

  test("changing the service replaces the model, even one typed by hand", async () => {
    await page.selectOption("#chat-provider", "openai");
    assert.deepEqual(await model(), ["gpt-4o-mini", "gpt-4o-mini"]);
    await page.selectOption("#chat-provider", "claude");
    assert.deepEqual(await model(), ["claude-sonnet-4-20250514", "claude-sonnet-4-20250514"]);
    await page.fill("#chat-model", "my-own-model");
    await page.selectOption("#chat-provider", "local_retrieval");
    assert.deepEqual(await model(), ["", ""]);
  });

  test("Ollama's models: the first fills an empty field; a typed model stays until the service changes", async () => {
    await page.click("#refresh-ollama");
    await page.waitForFunction(() => document.querySelector("#ollama-result").textContent.startsWith("Ollama is available."));
    const lines = (await page.$eval("#ollama-result", (e) => e.textContent)).split("\n");
    assert.deepEqual([lines[0], ...lines.slice(2)], ["Ollama is available.", "qwen2.5:7b 7.6B Q4_K_M", "tiny:latest"]);

    await page.selectOption("#chat-provider", "ollama");
    assert.deepEqual(await model(), ["qwen2.5:7b", "qwen2.5:7b"]);
    await page.selectOption("#chat-provider", "openai");
    assert.deepEqual(await model(), ["gpt-4o-mini", "gpt-4o-mini"]);

    // Refreshing with Ollama chosen fills only an empty field.
    await page.selectOption("#chat-provider", "ollama");
    await page.fill("#chat-model", "");
    await page.click("#refresh-ollama");
    await page.waitForFunction(() => document.querySelector("#chat-model").value !== "");
    assert.deepEqual(await model(), ["qwen2.5:7b", "qwen2.5:7b"]);
    await page.fill("#chat-model", "mistral:7b");
    await page.click("#refresh-ollama");
    await page.waitForFunction(() => document.querySelector("#ollama-result").textContent.startsWith("Ollama is available."));
    assert.deepEqual(await model(), ["mistral:7b", "qwen2.5:7b"]);
    await page.selectOption("#chat-provider", "deepseek");
    assert.deepEqual(await model(), ["deepseek-chat", "deepseek-chat"]);
  });

  test("with Ollama saved without a model, a fresh page shows llama3.2:latest", async () => {
    await session.call("save_local_ai_preferences", { provider: "ollama", model: "" });
    const fresh = await openPage(session);
    await fresh.waitForFunction(() => document.querySelector("#chat-model").value !== "");
    assert.deepEqual(
      await fresh.$eval("#chat-model", (e) => [e.value, e.dataset.defaultModel]),
      ["llama3.2:latest", "llama3.2:latest"],
    );
    assert.equal(await fresh.$eval("#chat-provider", (e) => e.value), "ollama");
    await fresh.close();
  });
});

describe("the drawer in other languages", () => {
  let session, files;
  before(async () => {
    session = await startSession();
    files = mkdtempSync(join(tmpdir(), "orvane-e2e-settings-"));
  });
  after(async () => {
    await session?.close();
    rmSync(files, { recursive: true, force: true });
  });

  test("Arabic turns the drawer right to left", async () => {
    const page = await openPage(session);
    await page.selectOption("#locale", "ar");
    await waitForLibrary(page);
    const seen = await page.evaluate(() => ({
      dir: document.documentElement.dir,
      drawer: getComputedStyle(document.querySelector(".settings-drawer")).direction,
      frame: getComputedStyle(document.querySelector("#reader-frame")).direction,
    }));
    assert.deepEqual(seen, { dir: "rtl", drawer: "rtl", frame: "ltr" });
    await page.selectOption("#locale", "en");
    await page.close();
  });

  test("the Japanese page text puts the numbers first", async () => {
    const pdf = join(files, "guide.pdf");
    writeTextPdf(pdf, 3);
    const page = await session.browser.newPage();
    page.setDefaultTimeout(SLOW);
    await page.addInitScript(() => {
      localStorage.setItem("quenvel_desktop_locale", "ja");
      localStorage.setItem("orvane_desktop_library_sidebar_v3", "expanded");
    });
    await page.goto(session.serve.url);
    await waitForLibrary(page);
    await session.answerDialogs([pdf]);
    await page.click("#open-file");
    await page.waitForFunction(() => /\d/.test(document.querySelector("#reader-page-indicator")?.textContent ?? ""));
    const indicator = await page.$eval("#reader-page-indicator", (e) => e.textContent);
    assert.equal(indicator, "1 / 3 ページ");
    await page.selectOption("#locale", "en");
    await page.close();
  });
});

describe("a browser in de-DE with nothing stored", () => {
  let session;
  before(async () => {
    session = await startSession({ locale: "de-DE" });
  });
  after(() => session?.close());

  test("starts in German with Deutsch as the default target language", async () => {
    const page = await openPage(session);
    const seen = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      locale: document.querySelector("#locale").value,
      target: document.querySelector("#target-language").value,
    }));
    assert.deepEqual(seen, { lang: "de", locale: "de", target: "Deutsch" });
    // Back in English, the field offers English again.
    await page.selectOption("#locale", "en");
    await page.waitForFunction(() => document.querySelector("#target-language").value === "English");
  });
});

describe("a browser in fr-CA with nothing stored", () => {
  let session;
  before(async () => {
    session = await startSession({ locale: "fr-CA" });
  });
  after(() => session?.close());

  test("starts in French, the drawer included", async () => {
    const page = await openPage(session);
    const seen = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      locale: document.querySelector("#locale").value,
      checkUpdates: document.querySelector("#check-updates").textContent,
      idle: document.querySelector("#update-result").textContent,
    }));
    assert.deepEqual(seen, {
      lang: "fr",
      locale: "fr",
      checkUpdates: "Rechercher des mises à jour",
      idle: "Vérifiez si une version plus récente d’Orvane Tutor est disponible.",
    });
  });
});

// The drawer's study panels: the languages scanned pages are read in (the
// interface language until the learner chooses) and the desired retention
// the scheduler aims for, both kept by the back end.
describe("recognition languages and desired retention", () => {
  let session, page;
  before(async () => {
    session = await startSession({ locale: "de-DE" });
    page = await openPage(session);
    await page.waitForSelector('#ocr-languages input[value="deu"]');
  });
  after(() => session?.close());

  const ticked = () => page.$$eval("#ocr-languages input:checked", (boxes) => boxes.map((b) => b.value));

  test("German and English are read by default; a choice replaces the interface language until it is reset", async () => {
    assert.deepEqual(await ticked(), ["eng", "deu"]);
    assert.equal(await page.$eval('#ocr-languages input[value="eng"]', (b) => b.disabled), true, "English is always read");
    assert.equal(await page.$eval("#ocr-languages-default", (b) => b.disabled), true);
    assert.deepEqual((await session.call("get_ocr_languages")).languages, ["eng", "deu"]);

    await page.click('#ocr-languages input[value="fra"]');
    await page.click('#ocr-languages input[value="deu"]');
    await page.waitForFunction(() => !document.querySelector('#ocr-languages input[value="deu"]').checked);
    await page.waitForFunction(() => !document.querySelector("#ocr-languages-default").disabled);
    const chosen = await session.call("get_ocr_languages");
    assert.deepEqual({ languages: chosen.languages, chosen: chosen.chosen }, { languages: ["eng", "fra"], chosen: true });

    // The choice outlives a new interface language and a new page.
    await page.selectOption("#locale", "ru");
    await page.reload();
    await page.click("#settings-open");
    await page.waitForSelector('#ocr-languages input[value="fra"]:checked');
    assert.deepEqual(await ticked(), ["eng", "fra"]);

    await page.click("#ocr-languages-default");
    await page.waitForFunction(() => document.querySelector("#ocr-languages-default").disabled);
    assert.deepEqual(await ticked(), ["eng", "rus"], "back to the interface language, now Russian");
    assert.deepEqual((await session.call("get_ocr_languages")).languages, ["eng", "rus"]);
  });

  test("the retention control reaches the scheduler and is shown again on the next page", async () => {
    // The drawer stays open across the new language.
    await page.selectOption("#locale", "en");
    await page.waitForSelector("#desired-retention:not([disabled])");
    assert.equal(await page.inputValue("#desired-retention"), "90");
    assert.equal(await page.textContent("#desired-retention-value"), "90%");
    assert.deepEqual(await page.$eval("#desired-retention", (r) => [r.min, r.max]), ["70", "97"]);

    // A first Easy review at the default retention is due in 8 days.
    const easyDays = async () => {
      const card = await session.call("create_card", { front: "Q", back: "A", sourceChunkIds: [] });
      return (await session.call("review_card", { cardId: card.id, rating: 4, answerMs: 1000 })).card.scheduled_days;
    };
    assert.equal(await easyDays(), 8);

    await page.$eval("#desired-retention", (range) => {
      range.value = "97";
      range.dispatchEvent(new Event("input", { bubbles: true }));
      range.dispatchEvent(new Event("change", { bubbles: true }));
    });
    assert.equal(await page.textContent("#desired-retention-value"), "97%");
    // Saved once the thumb is let go, behind the page's back: wait for it.
    for (let i = 0; i < 100 && (await session.call("get_desired_retention")) !== 97; i += 1) {
      await new Promise((resume) => setTimeout(resume, 100));
    }
    assert.equal(await session.call("get_desired_retention"), 97);
    // Remembering more of each card means seeing it sooner.
    assert.ok((await easyDays()) < 8);

    await page.reload();
    await page.click("#settings-open");
    await page.waitForFunction(() => document.querySelector("#desired-retention").value === "97");
    assert.equal(await page.textContent("#desired-retention-value"), "97%");
  });
});

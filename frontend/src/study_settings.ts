// Two panels of the settings drawer that set how the back end studies for
// the learner: the languages scanned pages are recognised in, and the
// desired retention the flashcard scheduler aims for. Their values live in
// the library (the back end owns them); the panels show what it answers.
//
// The back end also hears the interface language from here: until the
// learner chooses recognition languages, pages are read in English and the
// interface language.
import { errorText, escapeHtml } from "./format";
import { currentLocale, nativeName, translate, type MessageKey } from "./i18n";
import { invokeCommand } from "./ipc";
import type { OcrLanguageSettings } from "./generated/records";

const t = (key: MessageKey) => escapeHtml(translate(key));

/** The range the scheduler accepts, in whole percent. */
export const RETENTION_MIN = 70;
export const RETENTION_MAX = 97;

export function retentionLabel(percent: number, locale: string): string {
  return new Intl.NumberFormat(locale, { style: "percent" }).format(percent / 100);
}

export function studySettingsMarkup(): string {
  return `<section class="panel settings-panel" id="settings-ocr-panel">
      <div class="panel-kicker" id="ocr-languages-title">${t("desktop.ocrLanguages")}</div>
      <p class="muted">${t("desktop.ocrLanguagesHint")}</p>
      <fieldset id="ocr-languages" class="ocr-language-list" aria-labelledby="ocr-languages-title"></fieldset>
      <button type="button" id="ocr-languages-default" class="secondary-button">${t("desktop.ocrLanguagesDefault")}</button>
      <pre id="ocr-languages-result" hidden></pre>
    </section>
    <section class="panel settings-panel" id="settings-retention-panel">
      <label class="panel-kicker" for="desired-retention">${t("desktop.desiredRetention")}</label>
      <p class="muted">${t("desktop.desiredRetentionHint")}</p>
      <div class="retention-control">
        <input type="range" id="desired-retention" min="${RETENTION_MIN}" max="${RETENTION_MAX}" step="1" disabled />
        <output id="desired-retention-value" for="desired-retention"></output>
      </div>
      <pre id="desired-retention-result" hidden></pre>
    </section>`;
}

function showResult(id: string, text: string): void {
  const box = document.querySelector<HTMLElement>(`#${id}`);
  if (!box) return;
  box.textContent = text;
  box.hidden = text === "";
}

function drawLanguages(settings: OcrLanguageSettings): void {
  const list = document.querySelector<HTMLElement>("#ocr-languages");
  if (!list) return;
  const reset = document.querySelector<HTMLButtonElement>("#ocr-languages-default");
  if (reset) reset.disabled = !settings.chosen;
  // The same boxes are ticked in place: boxes drawn anew while the learner
  // clicks the next one lost that click (it landed on a box no longer shown).
  const boxes = Array.from(list.querySelectorAll<HTMLInputElement>("input[type=checkbox]"));
  if (boxes.length === settings.options.length && boxes.every((box, i) => box.value === settings.options[i].code)) {
    for (const box of boxes) box.checked = box.value === "eng" || settings.languages.includes(box.value);
    return;
  }
  list.innerHTML = settings.options
    .map((option) => {
      // English is always read: shown ticked, and not to be unticked.
      const always = option.code === "eng";
      const checked = always || settings.languages.includes(option.code);
      const disabled = always || !option.installed;
      const title = option.installed ? "" : ` title="${t("desktop.ocrLanguageNotInstalled")}"`;
      return `<label class="ocr-language"${title}><input type="checkbox" value="${escapeHtml(option.code)}"${
        checked ? " checked" : ""
      }${disabled ? " disabled" : ""} /> ${escapeHtml(nativeName(option.locale))}</label>`;
    })
    .join("");
}

function drawRetention(percent: number): void {
  const input = document.querySelector<HTMLInputElement>("#desired-retention");
  const value = document.querySelector<HTMLOutputElement>("#desired-retention-value");
  if (input) {
    input.value = String(percent);
    input.disabled = false;
  }
  if (value) value.textContent = retentionLabel(percent, currentLocale());
}

async function chooseLanguages(codes: string[]): Promise<void> {
  try {
    drawLanguages(await invokeCommand("set_ocr_languages", { languages: codes }));
    showResult("ocr-languages-result", "");
  } catch (error) {
    showResult("ocr-languages-result", errorText(error));
    await loadLanguages();
  }
}

async function loadLanguages(): Promise<void> {
  try {
    drawLanguages(await invokeCommand("get_ocr_languages"));
  } catch (error) {
    showResult("ocr-languages-result", errorText(error));
  }
}

async function saveRetention(percent: number): Promise<void> {
  try {
    await invokeCommand("set_desired_retention", { percent });
    showResult("desired-retention-result", "");
  } catch (error) {
    showResult("desired-retention-result", errorText(error));
  }
  drawRetention(await invokeCommand("get_desired_retention"));
}

export function bindStudySettings(root: HTMLElement): void {
  const list = root.querySelector<HTMLElement>("#ocr-languages");
  list?.addEventListener("change", () => {
    const ticked = Array.from(list.querySelectorAll<HTMLInputElement>("input:checked:not(:disabled)"), (box) => box.value);
    void chooseLanguages(["eng", ...ticked]);
  });
  root.querySelector("#ocr-languages-default")?.addEventListener("click", () => void chooseLanguages([]));
  const retention = root.querySelector<HTMLInputElement>("#desired-retention");
  // The label follows the thumb; the value is saved once it is let go.
  retention?.addEventListener("input", () => {
    const value = document.querySelector("#desired-retention-value");
    if (value) value.textContent = retentionLabel(Number(retention.value), currentLocale());
  });
  retention?.addEventListener("change", () => void saveRetention(Number(retention.value)));
}

/** After each render of the drawer: the interface language reported, then both values read. */
export async function loadStudySettings(): Promise<void> {
  try {
    await invokeCommand("set_interface_language", { locale: currentLocale() });
  } catch {
    // The default only: the list below still shows what pages are read in.
  }
  await loadLanguages();
  try {
    drawRetention(await invokeCommand("get_desired_retention"));
  } catch (error) {
    showResult("desired-retention-result", errorText(error));
  }
}

// What a study action sends, worked out from the panel's fields without the
// DOM: the inputs the learner gave, the command and its arguments.
import type { CommandArgs } from "./ipc";
import type { AiPreferences } from "./generated/records";

export type StudyAction = "summary" | "explain" | "translate" | "quiz";

/** English names of the interface languages, sent when the target field is empty. */
const LANGUAGE_NAMES: Readonly<Record<string, string>> = {
  en: "English",
  fr: "French",
  es: "Spanish",
  pt: "Portuguese",
  ar: "Arabic",
  hi: "Hindi",
  zh: "Chinese",
  id: "Indonesian",
  de: "German",
  ja: "Japanese",
  ru: "Russian",
  ko: "Korean",
};

export function languageName(locale: string): string {
  return Object.hasOwn(LANGUAGE_NAMES, locale) ? LANGUAGE_NAMES[locale] : "English";
}

/** The raw values of the panel's fields; `mode` is null when the control is missing. */
export interface StudyFields {
  selectionBox: string;
  targetField: string;
  mode: string | null;
  quizCount: string;
  locale: string;
  /** The reader's selection, read only when the box is empty. */
  readSelection(): string;
}

export interface StudyInputs {
  selection: string;
  target: string;
  mode: string;
  /** The target when the learner chose their own language, else empty. */
  summaryLanguage: string;
  questionCount: number;
}

export function studyInputs(fields: StudyFields): StudyInputs {
  const boxed = fields.selectionBox.trim();
  const selection = boxed !== "" ? boxed : fields.readSelection();
  const typed = fields.targetField.trim();
  const target = typed !== "" ? typed : languageName(fields.locale);
  const mode = fields.mode ?? "document";
  // The field's bounds are the input's own; whatever number it holds is sent.
  const count = fields.quizCount.trim();
  const questionCount = count === "" ? 5 : Number(count);
  return { selection, target, mode, summaryLanguage: mode === "user" ? target : "", questionCount };
}

export type StudyRequest =
  | { command: "local_document_summarize"; args: CommandArgs<"local_document_summarize"> }
  | { command: "local_document_explain_selection"; args: CommandArgs<"local_document_explain_selection"> }
  | { command: "local_document_translate_selection"; args: CommandArgs<"local_document_translate_selection"> }
  | { command: "local_document_generate_quiz"; args: CommandArgs<"local_document_generate_quiz"> };

export function studyRequest(
  action: StudyAction,
  documentId: string,
  preferences: AiPreferences,
  inputs: StudyInputs,
): StudyRequest {
  const service = { provider: preferences.provider, model: preferences.model };
  switch (action) {
    case "summary":
      return {
        command: "local_document_summarize",
        args: { documentId, targetLanguage: inputs.summaryLanguage, limit: 12, ...service },
      };
    case "explain":
      return {
        command: "local_document_explain_selection",
        args: {
          documentId,
          selection: inputs.selection,
          targetLanguage: inputs.target,
          explanationLanguageMode: inputs.mode,
          limit: 6,
          ...service,
        },
      };
    case "translate":
      return {
        command: "local_document_translate_selection",
        args: { documentId, selection: inputs.selection, targetLanguage: inputs.target, limit: 6, ...service },
      };
    case "quiz":
      return {
        command: "local_document_generate_quiz",
        args: { documentId, questionCount: inputs.questionCount, targetLanguage: inputs.summaryLanguage, ...service },
      };
  }
}

export const ARTIFACT_KINDS: Readonly<Record<StudyAction, string>> = {
  summary: "summary",
  explain: "explanation",
  translate: "translation",
  quiz: "quiz",
};

export const ACTION_LABEL_KEYS = {
  summary: "desktop.summarizeDocument",
  explain: "desktop.explainSelection",
  translate: "desktop.translateSelection",
  quiz: "desktop.generateQuiz",
} as const;

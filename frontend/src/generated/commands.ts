// Every back-end command with its argument keys and result type. The build
// generates this file from the command table; keep the same shape.
import type * as R from "../records";

export interface CommandMap {
  init_local_library: { args: Record<string, never>; result: R.LibraryStatus };
  list_local_documents: { args: Record<string, never>; result: R.LocalDocument[] };
  delete_local_document: { args: { documentId: string }; result: string };
  update_local_document_state: {
    args: { documentId: string; tags: string[]; favorite: boolean };
    result: R.LocalDocument;
  };
  mark_local_document_opened: { args: { documentId: string }; result: R.LocalDocument };
  open_local_document: { args: Record<string, never>; result: R.OpenedDocument };
  open_local_documents: { args: Record<string, never>; result: R.OpenedDocument[] };
  read_local_document_bytes: { args: { documentId: string }; result: ArrayBuffer };
  parse_local_document: { args: { documentId: string }; result: R.ParsedDocument };
  ingest_local_document_text: {
    args: { documentId: string; text: string };
    result: R.ParsedDocument;
  };
  get_local_document_content: { args: { documentId: string }; result: R.ParsedDocument };
  search_local_chunks: {
    args: { documentId?: string | null; query: string; limit?: number | null };
    result: R.ChunkCitation[];
  };
  local_document_chat: {
    args: {
      documentId?: string | null;
      question: string;
      limit?: number | null;
      provider?: string | null;
      model?: string | null;
    };
    result: R.AiAnswer;
  };
  local_document_summarize: {
    args: {
      documentId: string;
      targetLanguage?: string | null;
      limit?: number | null;
      provider?: string | null;
      model?: string | null;
    };
    result: R.AiAnswer;
  };
  local_document_explain_selection: {
    args: {
      documentId: string;
      selection: string;
      targetLanguage?: string | null;
      explanationLanguageMode?: string | null;
      limit?: number | null;
      provider?: string | null;
      model?: string | null;
    };
    result: R.AiAnswer;
  };
  local_document_translate_selection: {
    args: {
      documentId: string;
      selection: string;
      targetLanguage?: string | null;
      limit?: number | null;
      provider?: string | null;
      model?: string | null;
    };
    result: R.AiAnswer;
  };
  local_document_generate_quiz: {
    args: {
      documentId: string;
      questionCount?: number | null;
      targetLanguage?: string | null;
      provider?: string | null;
      model?: string | null;
    };
    result: R.AiAnswer;
  };
  get_local_ai_preferences: { args: Record<string, never>; result: R.AiPreferences };
  save_local_ai_preferences: {
    args: { provider: string; model: string };
    result: R.AiPreferences;
  };
  save_local_provider_key: { args: { provider: string; apiKey: string }; result: string };
  get_local_provider_key_status: { args: { provider: string }; result: R.ProviderKeyStatus };
  get_ollama_status: { args: Record<string, never>; result: R.OllamaStatus };
  save_local_study_artifact: {
    args: {
      documentId?: string | null;
      kind: string;
      title: string;
      body: string;
      sourceChunkIds: string[];
    };
    result: R.LocalStudyArtifact;
  };
  list_local_study_artifacts: {
    args: { documentId?: string | null; kind?: string | null };
    result: R.LocalStudyArtifact[];
  };
  update_local_study_artifact: {
    args: { artifactId: string; kind: string; title: string; body: string };
    result: R.LocalStudyArtifact;
  };
  delete_local_study_artifact: { args: { artifactId: string }; result: string };
  export_local_study_artifacts_markdown: { args: { documentId?: string | null }; result: string };
  get_or_create_device_id: { args: Record<string, never>; result: string };
  get_auth_token: { args: Record<string, never>; result: string };
  save_auth_token: { args: { token: string }; result: string };
  open_external_url: { args: { url: string }; result: string };
}

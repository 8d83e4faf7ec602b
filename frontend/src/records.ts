// The records the back end sends, written once. Field names and order are
// the back end's (snake_case); optional values arrive as null.

export interface LibraryStatus {
  database_path: string;
  schema_version: number;
  documents: number;
  notes: number;
  study_artifacts: number;
  chunks: number;
  settings: number;
}

export interface LocalDocument {
  id: string;
  title: string;
  path: string;
  status: "imported" | "chunked" | string;
  created_at: number;
  tags: string[];
  favorite: boolean;
  last_opened_at: number | null;
}

export interface LocalSection {
  id: string;
  document_id: string;
  title: string;
  kind: string;
  position: number;
  text: string;
}

export interface LocalChunk {
  id: string;
  document_id: string;
  section_id: string | null;
  position: number;
  text: string;
  token_count: number;
}

export interface ParseDiagnostic {
  level: string;
  code: string;
  message: string;
}

export interface ParsedDocument {
  document: LocalDocument;
  sections: LocalSection[];
  chunks: LocalChunk[];
  extracted_text: string;
  diagnostics: ParseDiagnostic[];
}

export interface PickedFile {
  path: string;
  name: string;
}

export interface OpenedDocument {
  file: PickedFile;
  library_record: LocalDocument;
}

export interface ChunkCitation {
  chunk_id: string;
  document_id: string;
  document_title: string;
  section_id: string | null;
  section_title: string;
  chunk_position: number;
  score: number;
  text: string;
}

export interface AiAnswer {
  answer: string;
  citations: ChunkCitation[];
  provider: string;
  estimated_input_tokens: number;
  estimated_output_tokens: number;
  cost_label: string;
  diagnostics: ParseDiagnostic[];
}

export interface AiPreferences {
  provider: string;
  model: string;
}

export interface ProviderKeyStatus {
  provider: string;
  stored: boolean;
  storage: "os_keychain" | "legacy_file" | "none" | "local_runtime" | string;
}

export interface OllamaModel {
  name: string;
  size: number;
  parameter_size: string;
  quantization_level: string;
}

export interface OllamaStatus {
  available: boolean;
  endpoint: string;
  models: OllamaModel[];
  error: string;
}

export interface LocalStudyArtifact {
  id: string;
  document_id: string | null;
  kind: string;
  title: string;
  body: string;
  source_chunk_ids: string[];
  created_at: number;
}

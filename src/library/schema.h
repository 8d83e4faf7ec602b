// The library schema, run as one batch when an open finds any of its tables
// or indexes missing. Every statement is "IF NOT EXISTS": opening never
// removes or migrates the learner's data, and a library made by an older
// build gains what was added since (such as the passage-to-section index) on
// its next open. The one thing an open may rebuild is derived: the relevance
// index, when its content view changed (kPassageIndexSourceSql below).
#pragma once

#include <string_view>

namespace orvane::library {

// The foreign keys declare that deleting a document removes its sections, passages, state,
// recognised pages, jobs, index listing and fold listing, while notes, study artifacts and cards
// keep their rows with document_id set to NULL; a passage's vectors go with the passage, and its
// section_id is cleared when its section goes. local_recognised_pages and local_passage_vectors
// have two-column primary keys, so there is at most one row per document page and per passage and
// model. The fts5 table keeps no text of its own and reads local_passage_index_source by
// chunk_rowid.
inline constexpr const char* kSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS local_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS local_documents (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  path TEXT NOT NULL UNIQUE,
  source_type TEXT NOT NULL DEFAULT 'file',
  status TEXT NOT NULL DEFAULT 'imported',
  metadata TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS local_sections (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES local_documents(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL DEFAULT 'section',
  position INTEGER NOT NULL DEFAULT 0,
  text TEXT NOT NULL DEFAULT '',
  metadata TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS local_chunks (
  id TEXT PRIMARY KEY,
  document_id TEXT NOT NULL REFERENCES local_documents(id) ON DELETE CASCADE,
  section_id TEXT REFERENCES local_sections(id) ON DELETE SET NULL,
  position INTEGER NOT NULL DEFAULT 0,
  text TEXT NOT NULL,
  token_count INTEGER NOT NULL DEFAULT 0,
  embedding_provider TEXT NOT NULL DEFAULT '',
  embedding_model TEXT NOT NULL DEFAULT '',
  embedding_json TEXT NOT NULL DEFAULT '[]',
  metadata TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS local_notes (
  id TEXT PRIMARY KEY,
  document_id TEXT REFERENCES local_documents(id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  tags TEXT NOT NULL DEFAULT '[]',
  metadata TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS local_document_state (
  document_id TEXT PRIMARY KEY REFERENCES local_documents(id) ON DELETE CASCADE,
  tags_json TEXT NOT NULL DEFAULT '[]',
  favorite INTEGER NOT NULL DEFAULT 0,
  last_opened_at INTEGER,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS local_study_artifacts (
  id TEXT PRIMARY KEY,
  document_id TEXT REFERENCES local_documents(id) ON DELETE SET NULL,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  source_chunk_ids_json TEXT NOT NULL DEFAULT '[]',
  metadata TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
-- Flashcards keep their document as artifacts do (deleting the document
-- leaves the card without one) and a snapshot of the passage they came from,
-- found again by its text since passage ids change when a document is parsed
-- again. Stability and difficulty are 0 until the first review.
CREATE TABLE IF NOT EXISTS local_cards (
  id TEXT PRIMARY KEY,
  document_id TEXT REFERENCES local_documents(id) ON DELETE SET NULL,
  front TEXT NOT NULL,
  back TEXT NOT NULL DEFAULT '',
  source_chunk_ids_json TEXT NOT NULL DEFAULT '[]',
  source_section_title TEXT NOT NULL DEFAULT '',
  source_text TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT 'new',
  due_at INTEGER NOT NULL,
  stability REAL NOT NULL DEFAULT 0,
  difficulty REAL NOT NULL DEFAULT 0,
  reps INTEGER NOT NULL DEFAULT 0,
  lapses INTEGER NOT NULL DEFAULT 0,
  learning_step INTEGER NOT NULL DEFAULT 0,
  scheduled_days INTEGER NOT NULL DEFAULT 0,
  last_review_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
-- Append-only: one row per rating with the card's scheduling columns as they
-- were before it, so the newest row can be undone exactly.
CREATE TABLE IF NOT EXISTS local_card_reviews (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  card_id TEXT NOT NULL REFERENCES local_cards(id) ON DELETE CASCADE,
  rating INTEGER NOT NULL,
  reviewed_at INTEGER NOT NULL,
  answer_ms INTEGER NOT NULL DEFAULT 0,
  state_before TEXT NOT NULL,
  due_before INTEGER NOT NULL,
  stability_before REAL NOT NULL,
  difficulty_before REAL NOT NULL,
  reps_before INTEGER NOT NULL,
  lapses_before INTEGER NOT NULL,
  learning_step_before INTEGER NOT NULL,
  scheduled_days_before INTEGER NOT NULL,
  last_review_before INTEGER,
  updated_before INTEGER NOT NULL
);
-- Text recognised on a page that had none of its own: one row per page,
-- written as each page is done, so a job cut short keeps the pages it did.
-- words_json holds the word boxes ([x0, y0, x1, y1, "word"], in pixels of
-- the page rendered at dpi).
CREATE TABLE IF NOT EXISTS local_recognised_pages (
  document_id TEXT NOT NULL REFERENCES local_documents(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  confidence INTEGER NOT NULL DEFAULT 0,
  dpi INTEGER NOT NULL DEFAULT 300,
  words_json TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  PRIMARY KEY (document_id, page)
);
-- Background jobs, kept so that a job the app did not finish resumes on the
-- next start. units_json lists the units (pages) the job was queued for;
-- which of them are done is read from where each kind stores its units.
CREATE TABLE IF NOT EXISTS local_jobs (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  document_id TEXT NOT NULL REFERENCES local_documents(id) ON DELETE CASCADE,
  state TEXT NOT NULL,
  units_json TEXT NOT NULL DEFAULT '[]',
  done INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  error TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
-- The relevance index (passage_index.h). A document is listed once its
-- passages are in the index, with the language they were stemmed in. The
-- index's content is the view below (kPassageIndexSourceSql). The index
-- refers to a passage by its rowid and keeps no copy of the text.
CREATE TABLE IF NOT EXISTS local_passage_index_documents (
  document_id TEXT PRIMARY KEY REFERENCES local_documents(id) ON DELETE CASCADE,
  language TEXT NOT NULL DEFAULT '',
  indexed_at INTEGER NOT NULL
);
CREATE VIRTUAL TABLE IF NOT EXISTS local_passage_index USING fts5(
  text, title, content = 'local_passage_index_source', content_rowid = 'chunk_rowid',
  tokenize = 'orvane_words'
);
-- Passage vectors for semantic search (passage_vectors.h): one per passage
-- and embedding model, its float32 components in the machine's byte order,
-- scaled to length 1. parts: how many pieces the passage was embedded in
-- (more than one when the model would have cut it short); chunk_rowid the
-- passage's rowid, which only VACUUM could renumber. Deleted with the
-- passage; a passage parsed again has a new id and so no vector until the
-- embedding job reaches it.
CREATE TABLE IF NOT EXISTS local_passage_vectors (
  chunk_id TEXT NOT NULL REFERENCES local_chunks(id) ON DELETE CASCADE,
  chunk_rowid INTEGER NOT NULL,
  model TEXT NOT NULL,
  dimensions INTEGER NOT NULL,
  parts INTEGER NOT NULL DEFAULT 1,
  vector BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (chunk_id, model)
);
-- The keyword-count ranking's lower-cased copies of the passages
-- (passage_folds.h): one file per document in the library's passage-cache
-- folder, listed here with its size once it is written. A document not
-- listed, or whose file is missing or not of the listed size, is searched
-- from local_chunks as before.
CREATE TABLE IF NOT EXISTS local_passage_fold_documents (
  document_id TEXT PRIMARY KEY REFERENCES local_documents(id) ON DELETE CASCADE,
  file TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  folded_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_local_jobs_state ON local_jobs(state);
CREATE INDEX IF NOT EXISTS idx_local_sections_document ON local_sections(document_id);
CREATE INDEX IF NOT EXISTS idx_local_chunks_document ON local_chunks(document_id);
CREATE INDEX IF NOT EXISTS idx_local_notes_document ON local_notes(document_id);
CREATE INDEX IF NOT EXISTS idx_local_document_state_favorite ON local_document_state(favorite);
CREATE INDEX IF NOT EXISTS idx_local_document_state_last_opened ON local_document_state(last_opened_at);
CREATE INDEX IF NOT EXISTS idx_local_study_artifacts_document ON local_study_artifacts(document_id);
CREATE INDEX IF NOT EXISTS idx_local_study_artifacts_kind ON local_study_artifacts(kind);
-- Deleting a section sets its passages' section_id to NULL (ON DELETE SET
-- NULL), and SQLite finds those passages with this index; without it, every
-- deleted section scanned all passages of the library, so replacing or
-- deleting a long document held the write lock for about a minute.
CREATE INDEX IF NOT EXISTS idx_local_chunks_section ON local_chunks(section_id);
CREATE INDEX IF NOT EXISTS idx_local_cards_due ON local_cards(due_at);
CREATE INDEX IF NOT EXISTS idx_local_cards_state_due ON local_cards(state, due_at);
CREATE INDEX IF NOT EXISTS idx_local_cards_document ON local_cards(document_id);
CREATE INDEX IF NOT EXISTS idx_local_card_reviews_card ON local_card_reviews(card_id);
CREATE INDEX IF NOT EXISTS idx_local_card_reviews_time ON local_card_reviews(reviewed_at);
)sql";

// The relevance index's content: each listed passage and its section
// title, both prefixed with the document's language for the tokenizer.
// Only a title's first 256 characters are indexed: a title is a line, and a
// "heading" of tens of kilobytes (a generated file's one long line starting
// with "#") would otherwise be indexed again with every passage of its
// section, and match every question through the weighted title column.
//
// Kept apart from the batch above because it is compared as well as created:
// a library whose view differs (made by an older build) has it made anew and
// its index emptied, and the indexing job builds the index again in the
// background (passage_index.h).
inline constexpr std::string_view kPassageIndexSourceSql =
    R"sql(CREATE VIEW local_passage_index_source AS
  SELECT c.rowid AS chunk_rowid, c.document_id AS document_id,
         char(31) || l.language || char(31) || c.text AS text,
         char(31) || l.language || char(31) || substr(COALESCE(s.title, ''), 1, 256) AS title
  FROM local_chunks c
  JOIN local_passage_index_documents l ON l.document_id = c.document_id
  LEFT JOIN local_sections s ON s.id = c.section_id)sql";

}  // namespace orvane::library

// Declarations of every command body. Each body lives with the module that
// owns its behaviour (src/library, src/ingest, ...); the table in
// command_table.cpp lists them with their arguments.
#pragma once

#include "shell/commands/command_table.h"

namespace orvane::commands {

#define ORVANE_COMMAND(name) Result<Reply> name(CommandContext&, const CommandArgs&)

// library: database, documents, content, artifacts
ORVANE_COMMAND(init_local_library);
ORVANE_COMMAND(list_local_documents);
ORVANE_COMMAND(delete_local_document);
ORVANE_COMMAND(update_local_document_state);
ORVANE_COMMAND(mark_local_document_opened);
ORVANE_COMMAND(get_local_document_content);
ORVANE_COMMAND(save_local_study_artifact);
ORVANE_COMMAND(list_local_study_artifacts);
ORVANE_COMMAND(update_local_study_artifact);
ORVANE_COMMAND(delete_local_study_artifact);
ORVANE_COMMAND(export_local_study_artifacts_markdown);

// ingest: import and file access
ORVANE_COMMAND(open_local_document);
ORVANE_COMMAND(open_local_documents);
ORVANE_COMMAND(read_local_document_bytes);
ORVANE_COMMAND(parse_local_document);
ORVANE_COMMAND(ingest_local_document_text);

// retrieval
ORVANE_COMMAND(search_local_chunks);

// study
ORVANE_COMMAND(local_document_chat);
ORVANE_COMMAND(local_document_summarize);
ORVANE_COMMAND(local_document_explain_selection);
ORVANE_COMMAND(local_document_translate_selection);
ORVANE_COMMAND(local_document_generate_quiz);

// ai
ORVANE_COMMAND(get_local_ai_preferences);
ORVANE_COMMAND(save_local_ai_preferences);
ORVANE_COMMAND(save_local_provider_key);
ORVANE_COMMAND(get_local_provider_key_status);
ORVANE_COMMAND(get_ollama_status);

// account
ORVANE_COMMAND(get_or_create_device_id);
ORVANE_COMMAND(get_auth_token);
ORVANE_COMMAND(save_auth_token);
ORVANE_COMMAND(open_external_url);

#undef ORVANE_COMMAND

}  // namespace orvane::commands

// The page's typed view of the back end, generated at build time into
// frontend/src/generated/: the command table (calling an unknown command or
// passing a wrong argument fails the page's type check) with the error codes
// (so the page cannot test for a code the back end does not give), the
// records the commands answer, and the AI service table.
#include <nlohmann/json.hpp>

#include "ai/records.h"
#include "ai/services.h"
#include "cards/card_pairs.h"
#include "cards/records.h"
#include "commands/event_topics.h"
#include "commands/table.h"
#include "ingest/import_records.h"
#include "ingest/ocr_language_choice.h"
#include "jobs/job_records.h"
#include "library/artifacts.h"
#include "library/library_status.h"
#include "library/recognised_pages.h"
#include "library/records.h"
#include "retrieval/records.h"
#include "retrieval/semantic_search.h"

namespace orvane::commands {
std::string typescript_command_map() {
  std::string out =
      "// Generated from the back end's command table at build time; do not edit.\n"
      "import type * as R from \"./records\";\n\n"
      "export interface CommandMap {\n";
  for (const Command& command : command_table()) {
    out += "  ";
    out += command.name;
    out += ": {\n    args: ";
    if (command.args.empty()) {
      out += "Record<string, never>";
    } else {
      out += "{ ";
      for (const ArgSpec& declared : command.args) {
        out += declared.key;
        out += describe(declared.type).optional ? "?: " : ": ";
        out += describe(declared.type).typescript;
        out += "; ";
      }
      out += "}";
    }
    out += ";\n    result: ";
    out += command.result_type;
    out += ";\n  };\n";
  }
  out += "}\n\nexport type CommandName = keyof CommandMap;\n\nexport const commandNames = [\n";
  for (const Command& command : command_table()) {
    out += "  \"";
    out += command.name;
    out += "\",\n";
  }
  out += "] as const satisfies readonly CommandName[];\n";
  out +=
      "\n// The stable codes a command's error may carry; its catalogue key, when it\n"
      "// has one, is \"desktop.error.\" + code.\n"
      "export const errorCodes = [\n";
  for (const std::string_view code : errc::kAllErrorCodes) {
    out += "  " + nlohmann::json(code).dump() + ",\n";
  }
  out += "] as const;\n\nexport type ErrorCode = (typeof errorCodes)[number];\n";
  out +=
      "\n// The push channel's topics and their payloads (subscribe in ipc.ts).\nexport interface "
      "EventMap {\n";
  for (const EventTopic& topic : event_topics()) {
    out +=
        "  " + nlohmann::json(topic.topic).dump() + ": " + std::string(topic.payload_type) + ";\n";
  }
  out += "}\n\nexport type EventTopic = keyof EventMap;\n";
  return out;
}

std::string typescript_records() {
  std::string out =
      "// Generated from the back end's records at build time; do not edit.\n"
      "// Field names and order are the back end's (snake_case); optional values\n"
      "// arrive as null.\n";
  for (const std::string& one : {
           typescript_interface<library::LibraryStatus>(),
           typescript_interface<library::LocalDocument>(),
           typescript_interface<library::LocalSection>(),
           typescript_interface<library::LocalChunk>(),
           typescript_interface<library::ParseDiagnostic>(),
           typescript_interface<library::ParsedDocument>(),
           typescript_interface<ingest::PickedFile>(),
           typescript_interface<ingest::OpenedDocument>(),
           typescript_interface<retrieval::ChunkCitation>(),
           typescript_interface<retrieval::AiAnswer>(),
           typescript_interface<retrieval::SemanticSearchSettings>(),
           typescript_interface<ai::AiPreferences>(),
           typescript_interface<ai::ProviderKeyStatus>(),
           typescript_interface<ai::OllamaModel>(),
           typescript_interface<ai::OllamaStatus>(),
           typescript_interface<library::LocalStudyArtifact>(),
           typescript_interface<cards::Card>(),
           typescript_interface<cards::ScheduledCard>(),
           typescript_interface<cards::CardStats>(),
           typescript_interface<cards::MadeCards>(),
           typescript_interface<cards::CardPair>(),
           typescript_interface<cards::CardPairs>(),
           typescript_interface<jobs::ImportFailure>(),
           typescript_interface<jobs::FolderImportSummary>(),
           typescript_interface<jobs::JobInfo>(),
           typescript_interface<library::RecognisedWord>(),
           typescript_interface<library::RecognisedPageWords>(),
           typescript_interface<library::RecognisedPageText>(),
           typescript_interface<ingest::OcrLanguageOption>(),
           typescript_interface<ingest::OcrLanguageSettings>(),
       }) {
    out += "\n" + one;
  }
  return out;
}

std::string typescript_service_table() {
  std::string out =
      "// Generated from the back end's AI service table at build time; do not edit.\n"
      "export const AI_SERVICES = [\n";
  for (const ai::AiService& service : ai::ai_services()) {
    // JSON strings are TypeScript strings.
    out += "  { id: " + nlohmann::json(service.id).dump() +
           ", label: " + nlohmann::json(service.label).dump() +
           ", defaultModel: " + nlohmann::json(service.default_model).dump() +
           ", needsKey: " + (service.needs_key ? "true" : "false") + " },\n";
  }
  out +=
      "] as const;\n\n"
      "export type AiServiceId = (typeof AI_SERVICES)[number][\"id\"];\n";
  return out;
}

}  // namespace orvane::commands

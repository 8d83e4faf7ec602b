// The page's typed view of the command table, generated at build time into
// frontend/src/generated/commands.ts, so that calling an unknown command or
// passing a wrong argument fails the page's type check.
#include <nlohmann/json.hpp>

#include "ai/services.h"
#include "commands/event_topics.h"
#include "commands/table.h"

namespace orvane::commands {
namespace {

std::string_view typescript_type(ArgType type) {
  switch (type) {
    case ArgType::kText:
      return "string";
    case ArgType::kOptionalText:
      return "string | null";
    case ArgType::kOptionalU64:
      return "number | null";
    case ArgType::kBoolean:
      return "boolean";
    case ArgType::kTextList:
      return "string[]";
  }
  return "never";
}

bool optional(ArgType type) {
  return type == ArgType::kOptionalText || type == ArgType::kOptionalU64;
}

}  // namespace

std::string typescript_command_map() {
  std::string out =
      "// Generated from the back end's command table at build time; do not edit.\n"
      "import type * as R from \"../records\";\n\n"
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
        out += optional(declared.type) ? "?: " : ": ";
        out += typescript_type(declared.type);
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
      "\n// The push channel's topics and their payloads (subscribe in ipc.ts).\nexport interface "
      "EventMap {\n";
  for (const EventTopic& topic : event_topics()) {
    out +=
        "  " + nlohmann::json(topic.topic).dump() + ": " + std::string(topic.payload_type) + ";\n";
  }
  out += "}\n\nexport type EventTopic = keyof EventMap;\n";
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

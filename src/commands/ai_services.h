// The platform services the AI and study commands hand to the gateway,
// taken from the context. A transport that did not fill one gets an error
// instead of a crash.
#pragma once

#include <string>

#include "ai/grounded_answer.h"
#include "commands/command.h"

namespace orvane::commands {

inline Result<ai::AiServices> ai_services(const CommandContext& context) {
  if (!context.credentials || !context.http || !context.endpoints) {
    return fail(std::string(kNotAvailable));
  }
  return ai::AiServices{*context.credentials, *context.http, *context.endpoints};
}

}  // namespace orvane::commands

// Feeds arbitrary bytes as a command name and JSON arguments to the argument
// decoder of every command. Bodies never run: only decoding is under test.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/commands/command_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto json = orvane::commands::parse_args_text("fuzz", input);
  if (!json) return 0;
  for (const auto& command : orvane::commands::command_table()) {
    auto decoded = orvane::commands::decode_args(command, *json);
    if (!decoded) continue;
    // Every declared key must be readable with its declared type.
    for (const auto& arg : command.args) {
      using enum orvane::commands::ArgType;
      switch (arg.type) {
        case kText:
          (void)decoded->text(arg.key);
          break;
        case kOptionalText:
          (void)decoded->optional_text(arg.key);
          break;
        case kOptionalU64:
          (void)decoded->optional_u64(arg.key);
          break;
        case kBoolean:
          (void)decoded->boolean(arg.key);
          break;
        case kTextList:
          (void)decoded->text_list(arg.key);
          break;
      }
    }
  }
  return 0;
}

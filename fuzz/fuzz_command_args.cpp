// Feeds arbitrary bytes as a command name and JSON arguments to the argument
// decoder of every command. Bodies never run: only decoding is under test.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto json = orvane::commands::parse_args_text("fuzz", input);
  if (!json) return 0;
  // Decoding fills each command's argument struct, reading every declared
  // key with its declared type.
  for (const auto& command : orvane::commands::command_table()) {
    (void)orvane::commands::decode_args(command, *json);
  }
  return 0;
}

// orvane-command-map COMMANDS.ts SERVICES.ts: writes the page's TypeScript
// command map and its copy of the AI service table, leaving a file untouched
// when its content is already current (so the page is not rebuilt for
// nothing).
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "commands/table.h"

namespace {

bool write_if_changed(const char* path, const std::string& content) {
  {
    std::ifstream current(path, std::ios::binary);
    const std::string existing{std::istreambuf_iterator<char>(current), {}};
    if (current && existing == content) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (out.flush()) return true;
  std::cerr << "orvane-command-map: cannot write " << path << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: orvane-command-map COMMANDS.ts SERVICES.ts\n";
    return 64;
  }
  const bool written = write_if_changed(argv[1], orvane::commands::typescript_command_map()) &&
                       write_if_changed(argv[2], orvane::commands::typescript_service_table());
  return written ? 0 : 1;
}

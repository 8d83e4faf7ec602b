// orvane-command-map DIR: writes the page's generated TypeScript into DIR —
// the command map (commands.ts), the records the commands answer
// (records.ts) and the AI service table (services.ts) — leaving a file
// untouched when its content is already current (so the page is not rebuilt
// for nothing).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "commands/table.h"

namespace {

bool write_if_changed(const std::filesystem::path& path, const std::string& content) {
  {
    std::ifstream current(path, std::ios::binary);
    const std::string existing{std::istreambuf_iterator<char>(current), {}};
    if (current && existing == content) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (out.flush()) return true;
  std::cerr << "orvane-command-map: cannot write " << path.string() << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvane-command-map DIR\n";
    return 64;
  }
  const std::filesystem::path dir = argv[1];
  using namespace orvane::commands;
  const bool written = write_if_changed(dir / "commands.ts", typescript_command_map()) &&
                       write_if_changed(dir / "records.ts", typescript_records()) &&
                       write_if_changed(dir / "services.ts", typescript_service_table());
  return written ? 0 : 1;
}

// orvane-command-map OUTPUT: writes the page's TypeScript command map,
// leaving the file untouched when its content is already current (so the
// page is not rebuilt for nothing).
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "commands/table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvane-command-map OUTPUT\n";
    return 64;
  }
  const std::string map = orvane::commands::typescript_command_map();
  {
    std::ifstream current(argv[1], std::ios::binary);
    const std::string existing{std::istreambuf_iterator<char>(current), {}};
    if (current && existing == map) return 0;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << map;
  if (!out.flush()) {
    std::cerr << "orvane-command-map: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

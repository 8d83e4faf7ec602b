// Turns fuzzer bytes into a document file for the archive readers. Input that
// starts with "PK" is written as it is (the archive itself is fuzzed);
// otherwise it is cut at every "\0\0" and the pieces become the entries
// named in `names`, in order, of a freshly built archive (the XML is fuzzed).
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::fuzzing {

inline std::string archive_file(const uint8_t* data, size_t size,
                                const std::vector<std::string>& names, const char* extension) {
  const std::string path = "/tmp/orvane-fuzz-" + std::to_string(::getpid()) + extension;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with("PK")) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
    return path;
  }
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  std::size_t start = 0;
  for (std::size_t i = 0; i < names.size() && start <= input.size(); ++i) {
    std::size_t end = input.find(std::string_view("\0\0", 2), start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view piece = input.substr(start, end - start);
    void* copy = std::malloc(piece.size() + 1);
    std::memcpy(copy, piece.data(), piece.size());
    zip_source_t* source = zip_source_buffer(archive, copy, piece.size(), 1);
    zip_file_add(archive, names[i].c_str(), source, ZIP_FL_ENC_UTF_8);
    start = end + 2;
  }
  zip_close(archive);
  return path;
}

}  // namespace orvane::fuzzing

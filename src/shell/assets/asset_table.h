// The embedded page: absolute paths ("/index.html", "/assets/index-x.js")
// with Brotli-compressed contents, served from memory by the desktop's app
// scheme and the test server. Nothing of the interface is read from disk.
//
// The table is generated at build time (asset_pack_main.cpp) into a separate
// library; transports receive it as an argument, so tests can pass their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace orvane::shell {

struct Asset {
  std::string_view path;
  std::size_t offset = 0;  // into the blob
  std::size_t compressed_size = 0;
  std::size_t size = 0;  // decompressed
};

class AssetTable {
 public:
  AssetTable(std::span<const Asset> entries, std::span<const std::uint8_t> blob)
      : entries_(entries), blob_(blob) {}

  // "/" means "/index.html". nullptr when there is no such asset.
  const Asset* find(std::string_view path) const;
  Result<std::string> contents(const Asset& asset) const;
  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
  std::span<const std::uint8_t> blob_;
};

// Compresses one file's bytes for the table (used by the packer and tests).
Result<std::string> brotli_compress(std::string_view bytes);

}  // namespace orvane::shell

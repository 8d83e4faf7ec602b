/*
 * Looks up embedded assets by path and decompresses each one's slice of the shared blob with
 * Brotli; it also compresses file bytes for building such a table. Lookup is a linear scan with
 * exact comparison, so paths are case-sensitive and never normalised.
 */
#include "shell/assets/asset_table.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace orvane::shell {

const Asset* AssetTable::find(std::string_view path) const {
  if (path == "/" || path.empty()) path = "/index.html";
  for (const Asset& asset : entries_) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string> AssetTable::contents(const Asset& asset) const {
  // The offset is checked against the size first, then compressed_size against what remains, so
  // the test cannot overflow the way offset + compressed_size could.
  if (asset.offset > blob_.size() || asset.compressed_size > blob_.size() - asset.offset) {
    return fail("The embedded asset " + std::string(asset.path) + " is damaged.");
  }
  // The buffer is sized to the recorded decompressed size; output that is shorter is caught by the
  // size comparison below.
  std::string out(asset.size, '\0');
  std::size_t out_size = out.size();
  const auto status =
      BrotliDecoderDecompress(asset.compressed_size, blob_.data() + asset.offset, &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) {
    return fail("The embedded asset " + std::string(asset.path) + " is damaged.");
  }
  return out;
}

Result<std::string> brotli_compress(std::string_view bytes) {
  // The 16 bytes are headroom on top of the encoder's worst-case bound; the string is trimmed to
  // the real size once compression succeeds.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &out_size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return fail("Brotli compression failed");
  }
  out.resize(out_size);
  return out;
}

}  // namespace orvane::shell

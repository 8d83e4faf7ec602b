// Feeds arbitrary bytes to what an update server controls: the manifest,
// the minisign signature inside it (checked against a fixed key, with a
// version taken from the input), a public-key text, and the version order.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/manifest.h"
#include "shell/updater/minisign.h"

namespace {

namespace up = orvane::updater;

// A key made once with `minisign -G -W` (public half only).
constexpr std::string_view kKey = "RWSH7uE6DRw4MUoPW4wCGmZkDXP8vqoRAoNftAnRlEIb5Wt5Zb8fe10t";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const up::PublicKey key = *up::parse_public_key(kKey);

  if (auto manifest = up::parse_manifest(input)) {
    // What parses must be a version the order can use.
    if (!up::parse_version(manifest->version)) __builtin_trap();
    if (auto signature = up::parse_signature(manifest->signature)) {
      // Random bytes cannot carry a valid Ed25519 signature by this key.
      if (up::verify_package(key, *signature, manifest->version, up::PackageHash{})) {
        __builtin_trap();
      }
    }
  }
  if (auto signature = up::parse_signature(input)) {
    (void)up::check_signature_envelope(key, *signature, "0.1.2");
  }
  (void)up::parse_public_key(input);
  const std::size_t cut = input.find('\n');
  if (cut != std::string_view::npos) {
    const auto a = up::parse_version(input.substr(0, cut));
    const auto b = up::parse_version(input.substr(cut + 1));
    if (a && b) {
      // The order is antisymmetric.
      const auto ab = up::compare_versions(*a, *b);
      const auto ba = up::compare_versions(*b, *a);
      if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) __builtin_trap();
    }
  }
  (void)up::is_permitted_url(input, true);
  return 0;
}

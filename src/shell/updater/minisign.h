// minisign public keys and signatures, checked with libsodium.
//
// Only prehashed signatures ("ED": Ed25519 over the BLAKE2b-512 hash of the
// file) are accepted; the legacy form ("Ed", Ed25519 over the whole file) is
// refused. A signature verifies when its key id is the trusted key's, the
// package hash is signed, the global signature covers the signature and its
// trusted comment, and the trusted comment names the offered version as a
// field "version:{version}" (fields are separated by tabs or spaces), e.g.
//
//   minisign -S -s publisher.key -m orvane-tutor-0.1.2.zip -t "version:0.1.2"
//
// so that a package signed for an older release cannot be offered as a newer
// one. The texts are outside input; parsing is safe on any bytes.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result.h"

namespace orvane::updater {

using KeyId = std::array<std::uint8_t, 8>;
using PackageHash = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
  std::array<char, 2> algorithm{};  // "ED" prehashed, "Ed" legacy
  KeyId key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// The base64 text of a public-key file (its comment line and key line), the
// file's text itself, or the bare key line.
Result<PublicKey> parse_public_key(std::string_view text);

// The text of a .minisig file (four lines), or the base64 of that text.
Result<Signature> parse_signature(std::string_view text);

// The checks that need no package: algorithm, key id, trusted comment and
// its version field. Lets the updater refuse before downloading anything.
Result<void> check_signature_envelope(const PublicKey& key, const Signature& signature,
                                      std::string_view version);

// Everything, with the package's BLAKE2b-512 hash.
Result<void> verify_package(const PublicKey& key, const Signature& signature,
                            std::string_view version, const PackageHash& hash);

// BLAKE2b-512 over data given in pieces.
class PackageHasher {
 public:
  PackageHasher();
  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data);
  PackageHash finish();

 private:
  crypto_generichash_state state_;
};

}  // namespace orvane::updater

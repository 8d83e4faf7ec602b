/*
 * Parses minisign public keys and signature files with libsodium and checks a package's signature
 * in two stages. parse_public_key and parse_signature turn text, or the base64 of that text, into
 * fixed-size arrays. check_signature_envelope then checks everything that needs no package, and
 * verify_package adds the Ed25519 check over the BLAKE2b-512 hash that PackageHasher builds from
 * the download in pieces. The parsers and checks first make sure sodium_init succeeded, and each
 * refusal of a package carries one shared message prefix.
 */
#include "shell/updater/minisign.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace orvane::updater {
namespace {

constexpr std::string_view kRefused = "The update package was refused: ";
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
// A key or signature file is a few hundred bytes; anything far larger is
// not one.
constexpr std::size_t kMaxTextBytes = 8192;

// Prepends the shared prefix, so callers and tests can tell a refused package from other failures.
std::string refused(std::string_view why) {
  return std::string(kRefused) + std::string(why);
}

// sodium_init runs once, on the first call, through the function-local static. Later calls return
// its stored outcome, so a failure stays a failure for the life of the process.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The buffer holds three bytes per four characters plus three spare; 56 characters give room for
// 45 bytes, more than the 42 they decode to. A character that is not base64 makes decoding stop
// before the end of the text, and that is refused rather than taken as a shorter result.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() > kMaxTextBytes) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Lines without their "\n" or "\r\n"; a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // For example, a CR LF b LF gives the lines a and b, while a LF LF b keeps an empty middle line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Steps past the newline. When no newline was found, end equals the size, and the min keeps
    // the step in range.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::memcpy(to.data(), from, N);
}

// Splits the comment at each space or tab and looks for a field equal to version:{version}. A
// field such as version:0.1.20 does not match 0.1.2, and a version appearing only inside another
// field does not count.
bool names_version(std::string_view comment, std::string_view version) {
  const std::string wanted = "version:" + std::string(version);
  while (!comment.empty()) {
    const std::size_t end = std::min(comment.find_first_of(" \t"), comment.size());
    if (comment.substr(0, end) == wanted) return true;
    comment.remove_prefix(std::min(end + 1, comment.size()));
  }
  return false;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return fail("The signature library could not be started.");
  const std::string_view bad = "The update signing key of this build is not a minisign public key.";
  text = trim(text);
  std::string file_text;
  // A bare key line is the base64 of 2 + 8 + 32 = 42 bytes, which is 56 characters. A longer text
  // that does not start with the untrusted comment is therefore taken as the base64 of the whole
  // key file and decoded before its lines are read.
  if (!text.starts_with(kUntrusted) && text.size() > 56) {
    const auto decoded = decode_base64(text);
    if (!decoded) return fail(std::string(bad));
    file_text.assign(decoded->begin(), decoded->end());
    text = trim(file_text);
  }
  const auto lines = lines_of(text);
  // The key line is the last one; the comment line before it is optional.
  if (lines.empty() || lines.size() > 2 ||
      (lines.size() == 2 && !lines[0].starts_with(kUntrusted))) {
    return fail(std::string(bad));
  }
  // The decoded key must be exactly two algorithm bytes, an eight-byte key id and the public key,
  // and it must start with Ed.
  const auto key = decode_base64(trim(lines.back()));
  if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || (*key)[0] != 'E' ||
      (*key)[1] != 'd') {
    return fail(std::string(bad));
  }
  PublicKey out;
  // Bytes 2 to 9 are the key id; the remaining 32 are the key.
  copy_into(out.key_id, key->data() + 2);
  copy_into(out.key, key->data() + 10);
  return out;
}

Result<Signature> parse_signature(std::string_view text) {
  if (!sodium_ready()) return fail("The signature library could not be started.");
  const std::string bad = refused("its signature is not a minisign signature.");
  // Checked before trimming or decoding, so an oversized text is refused without further work.
  if (text.size() > kMaxTextBytes) return fail(bad);
  text = trim(text);
  std::string file_text;
  // A text that does not open with the untrusted comment line is taken as the base64 of the whole
  // file. The decoded text is split as it is, and lines_of drops the final newline and any
  // carriage returns.
  if (!text.starts_with(kUntrusted)) {
    const auto decoded = decode_base64(text);
    if (!decoded) return fail(bad);
    file_text.assign(decoded->begin(), decoded->end());
    text = file_text;
  }
  const auto lines = lines_of(text);
  // The lines must be, in order, the untrusted comment, the signature, the trusted comment and the
  // global signature. Any extra or missing line fails the count.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail(bad);
  }
  const auto signature = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // The signature line must decode to algorithm, key id and a 64-byte signature, 74 bytes in all.
  // The global line must decode to a bare 64-byte signature.
  if (!signature || signature->size() != 2 + 8 + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return fail(bad);
  }
  Signature out;
  out.algorithm = {static_cast<char>((*signature)[0]), static_cast<char>((*signature)[1])};
  copy_into(out.key_id, signature->data() + 2);
  copy_into(out.signature, signature->data() + 10);
  // Only the text after the prefix is kept, because the global signature covers exactly that text.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(out.global_signature, global->data());
  return out;
}

Result<void> check_signature_envelope(const PublicKey& key, const Signature& signature,
                                      std::string_view version) {
  if (!sodium_ready()) return fail("The signature library could not be started.");
  const std::string_view algorithm(signature.algorithm.data(), signature.algorithm.size());
  // The legacy Ed form gets a refusal of its own; any other pair of bytes is an unknown algorithm.
  if (algorithm == "Ed") {
    return fail(refused("it is signed in minisign's legacy format, which is not accepted."));
  }
  if (algorithm != "ED") return fail(refused("its signature uses an unknown algorithm."));
  // A matching key id only picks the key. The global signature check below is what shows that the
  // trusted key made this signature.
  if (signature.key_id != key.key_id) {
    return fail(refused("it was signed with a different key than the one this build trusts."));
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment text, so
  // editing either one breaks it.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail(refused("the trusted comment of its signature does not verify."));
  }
  // The version is read only after the comment has verified, so an edited comment cannot name a
  // version.
  if (!names_version(signature.trusted_comment, version)) {
    return fail(refused("its signature is not for version " + std::string(version) + "."));
  }
  return {};
}

Result<void> verify_package(const PublicKey& key, const Signature& signature,
                            std::string_view version, const PackageHash& hash) {
  // The envelope is checked again here, so a caller that never called check_signature_envelope
  // still gets every check.
  if (auto envelope = check_signature_envelope(key, signature, version); !envelope) {
    return envelope;
  }
  // The prehashed signature covers the 64-byte BLAKE2b-512 hash, not the package bytes.
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0) {
    return fail(refused("its contents do not match its signature."));
  }
  return {};
}

PackageHasher::PackageHasher() {
  // Runs before the hash state is set up, so the library is started first; its result is not
  // checked here. The hash is unkeyed and 64 bytes long, as the prehashed signature needs.
  sodium_ready();
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void PackageHasher::update(std::span<const std::uint8_t> data) {
  crypto_generichash_update(&state_, data.data(), data.size());
}

void PackageHasher::update(std::string_view data) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(data.data()),
                            data.size());
}

// Writes the digest of everything passed to update, in the order it was given.
PackageHash PackageHasher::finish() {
  PackageHash hash{};
  crypto_generichash_final(&state_, hash.data(), hash.size());
  return hash;
}

}  // namespace orvane::updater

// Signatures made by the real minisign tool with key pairs made in the test.
#include "shell/updater/minisign.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/update_fixtures.h"

namespace orvane::updater {
namespace {

using test_support::MinisignKeys;
using test_support::TempFolder;

// Hashes the bytes the way the updater does, so verification also shows that splitting the input
// leaves the digest unchanged.
PackageHash hash_of(const std::string& bytes) {
  PackageHasher hasher;
  // In two pieces, as a download arrives.
  hasher.update(std::string_view(bytes).substr(0, bytes.size() / 2));
  hasher.update(std::string_view(bytes).substr(bytes.size() / 2));
  return hasher.finish();
}

// sodium_base64_ENCODED_LEN counts the terminating NUL that sodium_bin2base64 writes, so that last
// character is cut off after encoding.
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Replaces line n (0-based) of a signature file's text.
std::string with_line(const std::string& text, std::size_t n, const std::string& line) {
  // Only lines that end in a newline are collected, so the text must end with one. at throws when
  // n is out of range, which fails the test.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.at(n) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string line_of(const std::string& text, std::size_t n) {
  // Finds line n by skipping n newlines from the start; the last line may lack its newline.
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// Each test gets a fresh folder, key pair and package. SetUp writes a package named for version
// 0.1.2 and reads the public key in its base64 form, the form UpdaterConfig holds.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = folder_.path() / "orvane-tutor-0.1.2.zip";
    test_support::write_file(package_, contents_);
    auto key = parse_public_key(keys_.public_key_base64());
    ASSERT_TRUE(key) << key.error();
    key_ = *key;
  }

  // An empty contents argument means the package as written. Any other value is hashed in its
  // place, as if the package had changed after signing.
  Result<void> verify(const std::string& signature_text, const std::string& version = "0.1.2",
                      const std::string& contents = "") {
    auto signature = parse_signature(signature_text);
    if (!signature) return fail(signature.error());
    return verify_package(key_, *signature, version,
                          hash_of(contents.empty() ? contents_ : contents));
  }

  TempFolder folder_;
  MinisignKeys keys_;
  PublicKey key_;
  std::string contents_ = std::string(100'000, 'x') + "the program";
  std::filesystem::path package_;
};

// The version field on its own, among minisign's tab-separated fields, or among free words
// separated by spaces must all verify.
TEST_F(MinisignTest, AcceptsAPrehashedSignatureNamingTheVersion) {
  EXPECT_TRUE(verify(keys_.sign(package_, "version:0.1.2")));
  // minisign's own fields around ours, separated by tabs or spaces.
  const auto signature = keys_.sign(package_, "timestamp:1797180816\tversion:0.1.2\tfile:p.zip");
  EXPECT_TRUE(verify(signature));
  EXPECT_TRUE(verify(keys_.sign(package_, "release version:0.1.2 linux")));
  // The manifest may carry the file's text as base64, with CRLF line ends.
  std::string crlf;
  // Turns every LF into CRLF, and lines_of strips the CR again.
  for (char c : signature) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify(crlf));
  // The base64 of the whole file is the form a manifest's signature field may carry.
  EXPECT_TRUE(verify(base64(signature)));
}

TEST_F(MinisignTest, RefusesEachFaultWithItsReason) {
  MinisignKeys other;
  const std::string good = keys_.sign(package_, "version:0.1.2");
  // Another key's signature carrying this key's id: the id alone must not
  // be what is trusted.
  const std::string foreign = other.sign(package_, "version:0.1.2");
  // 74 bytes: two algorithm bytes, the eight-byte key id and the 64-byte signature.
  std::vector<unsigned char> raw(74);
  std::size_t length = 0;
  const std::string foreign_line = line_of(foreign, 1);
  ASSERT_EQ(sodium_base642bin(raw.data(), raw.size(), foreign_line.data(), foreign_line.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // Writes this key's id over the foreign one, so the id check passes and only the global
  // signature can catch the signature.
  std::copy(key_.key_id.begin(), key_.key_id.end(), raw.begin() + 2);
  const std::string borrowed_id =
      with_line(foreign, 1, base64(std::string(raw.begin(), raw.end())));

  struct Case {
    const char* name;
    std::string signature;
    std::string version;
    std::string contents;
    const char* reason;
  };
  // Each case stops at a different check, and its reason text shows which one. version:0.1.20
  // fails only the exact field match, and the edited trusted comment fails the global signature
  // before its version is read.
  const Case cases[] = {
      {"tampered package", good, "0.1.2", contents_ + "!", "do not match its signature"},
      {"other key", foreign, "0.1.2", "", "different key"},
      {"other key, this key's id", borrowed_id, "0.1.2", "", "does not verify"},
      {"legacy signature", keys_.sign(package_, "version:0.1.2", /*legacy=*/true), "0.1.2", "",
       "legacy format"},
      {"older release offered as newer", keys_.sign(package_, "version:0.1.1"), "0.1.2", "",
       "not for version 0.1.2"},
      {"version only as a prefix", keys_.sign(package_, "version:0.1.20"), "0.1.2", "",
       "not for version 0.1.2"},
      {"no version at all", keys_.sign(package_, "timestamp:1\tfile:p.zip"), "0.1.2", "",
       "not for version 0.1.2"},
      {"trusted comment edited",
       with_line(keys_.sign(package_, "version:0.1.1"), 2, "trusted comment: version:0.1.2"),
       "0.1.2", "", "trusted comment of its signature does not verify"},
  };
  for (const auto& c : cases) {
    const auto verified = verify(c.signature, c.version, c.contents);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_TRUE(verified.error().starts_with("The update package was refused: ")) << c.name;
    EXPECT_NE(verified.error().find(c.reason), std::string::npos)
        << c.name << ": " << verified.error();
  }
}

// The same key must come out of the base64 file, the decoded file, the bare key line, and the
// base64 with a trailing newline.
TEST_F(MinisignTest, ReadsThePublicKeyInEachFormAndRefusesOthers) {
  const std::string encoded = keys_.public_key_base64();
  std::string file(encoded.size(), '\0');
  std::size_t length = 0;
  ASSERT_EQ(
      sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), encoded.data(),
                        encoded.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
      0);
  file.resize(length);
  // 152 characters is longer than the 56 of a bare key line, so this form goes through whole-file
  // decoding.
  EXPECT_EQ(encoded.size(), 152u);
  for (const std::string& form : {encoded, file, line_of(file, 1), encoded + "\n"}) {
    const auto key = parse_public_key(form);
    ASSERT_TRUE(key) << form;
    EXPECT_EQ(key->key_id, key_.key_id);
    EXPECT_EQ(key->key, key_.key);
  }
  const std::string key_line = line_of(file, 1);
  // An empty text, non-base64 text, a truncated key line, a key line with its first characters
  // replaced, a lone comment line, a first line that is not the untrusted comment, and three lines
  // all get the same one message.
  for (const std::string& bad :
       {std::string(), std::string("not base64 at all"), key_line.substr(0, 40),
        "RW" + key_line.substr(4), line_of(file, 0), "comment\n" + key_line,
        file + key_line + "\n"}) {
    EXPECT_EQ(test_support::error_of(parse_public_key(bad)),
              "The update signing key of this build is not a minisign public key.")
        << bad;
  }
}

TEST_F(MinisignTest, RefusesTextsThatAreNotSignatures) {
  const std::string good = keys_.sign(package_, "version:0.1.2");
  // Each text fails one check: a single line, a bare signature line, a shortened signature, a
  // short global signature, a trusted comment without its prefix, a fifth line, and a text over
  // the 8192-byte limit.
  for (const std::string& bad :
       {std::string(), std::string("untrusted comment: x\n"), line_of(good, 1),
        with_line(good, 1, line_of(good, 1).substr(4)), with_line(good, 3, "AAAA"),
        with_line(good, 2, "comment: version:0.1.2"), good + "extra line\n",
        std::string(10000, 'A')}) {
    EXPECT_EQ(test_support::error_of(parse_signature(bad)),
              "The update package was refused: its signature is not a minisign signature.")
        << bad;
  }
}

}  // namespace
}  // namespace orvane::updater

// Test fixtures for the self-updater: real minisign key pairs and
// signatures (Debian's minisign tool), update packages written with libzip,
// and installation folders to update.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test_support {

// A fresh key pair in its own temporary folder, made with `minisign -G -W`.
class MinisignKeys {
 public:
  MinisignKeys();
  ~MinisignKeys();
  MinisignKeys(const MinisignKeys&) = delete;
  MinisignKeys& operator=(const MinisignKeys&) = delete;

  // The base64 text of the public-key file, as a build is configured with.
  std::string public_key_base64() const;
  // The text of the .minisig file for file (prehashed unless legacy).
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment,
                   bool legacy = false) const;

 private:
  std::filesystem::path dir_;
};

struct PackageEntry {
  std::string name{};
  std::string contents{};  // for a link: its target
  unsigned mode = 0644;    // unix permission bits
  bool link = false;
  bool folder = false;
};

// Writes entries, in order, with unix attributes, as a ZIP archive.
void write_package(const std::filesystem::path& path, const std::vector<PackageEntry>& entries);

// The entries of an installation of version: the marker, a bin/orvane-tutor
// script that writes "{version}" to the file named by $ORVANE_TEST_RESTARTED
// when started, a CLI stand-in and a resource file.
std::vector<PackageEntry> installation_entries(const std::string& version);

// Writes installation_entries(version) as a folder.
void make_installation(const std::filesystem::path& folder, const std::string& version);

// Every path below folder with its kind, mode and contents (or link target),
// to show that nothing changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

// A temporary folder removed with everything in it (permissions restored
// first, so a test may make parts of it read-only).
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The error text of a result, or "" when it holds a value.
template <class R>
std::string error_of(const R& result) {
  return result ? std::string() : std::string(result.error());
}

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvane::test_support

// Installing a verified package: the installation folder, a staging folder
// beside it, unpacking, and the swap.
//
// The program updates itself only when it lives in a folder of its own:
//
//   <folder>/.orvane-tutor-install        marks the folder as ours entirely
//   <folder>/bin/orvane-tutor             the program (the one running)
//   <folder>/bin/orvane-tutor-cli
//   <folder>/bin/orvane-tutor-pdftext
//   <folder>/share/orvane-tutor/...       resources
//
// A package is a ZIP archive of such a folder's contents. It is unpacked
// into a fresh folder beside the installed one, and the two are exchanged
// with one rename, so the installation is at every moment either wholly old
// or wholly new. Without the marker (a copy in /usr/bin or a build folder)
// the swap would replace far more than the program, so it is refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "result.h"

namespace orvane::updater {

inline constexpr const char* kInstallMarker = ".orvane-tutor-install";
inline constexpr const char* kProgramInFolder = "bin/orvane-tutor";

// The folder holding executable (<folder>/bin/orvane-tutor), when it is one
// the updater may replace.
Result<std::filesystem::path> installation_folder(const std::filesystem::path& executable);

// A folder created beside the installation for one update; removed with
// everything in it (the download, and after the swap the old version) when
// this is destroyed.
class Staging {
 public:
  // Fails with a clear text when the installation cannot be written by this
  // user; nothing has been changed then.
  static Result<Staging> create(const std::filesystem::path& installation);
  ~Staging();
  Staging(Staging&& other) noexcept;
  Staging& operator=(Staging&&) = delete;
  Staging(const Staging&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit Staging(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

struct UnpackLimits {
  std::uint64_t max_total_bytes = std::uint64_t{2} << 30;
  std::uint64_t max_entries = 50'000;
};

// Unpacks the archive at zip into destination, which must not exist yet.
// Entry names must be relative paths without "." or ".." parts. Symbolic
// links may only point downward (a relative target without ".." parts, so
// no chain of them can leave the folder) and are made after every file, so
// no file is ever written through one. File modes keep only the owner's
// execute bit (0755 or 0644).
Result<void> unpack_package(const std::filesystem::path& zip,
                            const std::filesystem::path& destination, const UnpackLimits& limits);

// Checks that unpacked holds an installation (marker and program).
Result<void> check_unpacked(const std::filesystem::path& unpacked);

// Exchanges the two folders (same parent) atomically; afterwards
// installation holds the new version and unpacked the old one.
Result<void> swap_folders(const std::filesystem::path& unpacked,
                          const std::filesystem::path& installation);

}  // namespace orvane::updater

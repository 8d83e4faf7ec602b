// The self-updater: asks the update endpoint whether a newer version exists,
// and downloads, verifies and installs it.
//
// Both operations block the calling thread for as long as the network and
// the disk take, so the desktop shell runs them on a thread of their own,
// never on the window's or the command thread. They keep no state between
// calls; the offer returned by check_for_update is what the install takes.
// A failure at any step leaves the installation as it was, and the running
// program goes on with its current version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "result.h"
#include "shell/updater/install.h"
#include "shell/updater/manifest.h"

namespace orvane::updater {

struct UpdaterConfig {
  // The URL template with {{target}}, {{arch}} and {{current_version}}.
  std::string endpoint;
  // The base64 text of the publisher's minisign public-key file; empty in a
  // build made without one.
  std::string public_key;
  std::string current_version;
  std::string target = "linux";
  std::string arch;
  // The running program; its installation folder is what gets replaced.
  std::filesystem::path executable;
  bool allow_loopback_http = false;
  std::uint64_t max_package_bytes = std::uint64_t{512} << 20;
  UnpackLimits unpack;
};

// The settings this program was built with, for the program at executable.
UpdaterConfig build_config(const std::filesystem::path& executable);

// "x86_64" or "aarch64": the processor this program was compiled for.
std::string build_arch();

struct UpdateOffer {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;  // the manifest's pub_date
  std::optional<std::string> body;  // the manifest's notes
  UpdateManifest manifest;
};

// nullopt: this version is the latest (204, or a manifest whose version is
// not above the running one).
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterConfig& config);

struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind = Kind::started;
  std::optional<std::uint64_t> content_length;  // started; absent when unknown
  std::uint64_t chunk_length = 0;               // progress
};
using DownloadEvents = std::function<void(const DownloadEvent&)>;

// Downloads the offered package (events in order: started, progress...,
// finished), verifies its signature, unpacks it beside the installation and
// swaps the two. Afterwards the installation folder holds the new version;
// starting the program again runs it.
Result<void> download_and_install(const UpdaterConfig& config, const UpdateOffer& offer,
                                  const DownloadEvents& events);

}  // namespace orvane::updater

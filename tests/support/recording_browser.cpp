/*
 * Installs a recording web browser for the whole test program and reads back its launches. A gtest
 * global environment creates a temporary folder and writes a shell script that stores its
 * arguments under calls/. It registers the script as the http and https handler through a .desktop
 * file and mimeapps.list, then points the XDG variables at that folder. The static
 * RecordingBrowser methods all work on that shared folder: launches polls calls/ and consumes the
 * records, hold and release add and remove a file the script waits on, and finished looks for the
 * marker the script leaves when it ends.
 */
#include "support/recording_browser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace orvane::test_support {
namespace {

namespace fs = std::filesystem;

// Set once by SetUp and read by every RecordingBrowser method.
fs::path g_folder;

class Environment final : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvane-browser-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    g_folder = pattern;
    fs::create_directories(g_folder / "data/applications");
    fs::create_directories(g_folder / "config");
    fs::create_directories(g_folder / "calls");
    // Records are written under a dot name and only then renamed, and readers skip dot names, so a
    // half-written record is never counted. The wait loop gives up after 200 × 0.1 s, that is 20
    // s, even while hold exists.
    const fs::path script = g_folder / "record.sh";
    // Each argument NUL-terminated; the file appears whole (rename).
    std::ofstream(script)
        << "#!/bin/sh\n"
           "dir=$(dirname \"$0\")\n"
           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$dir/calls/.$$\"\n"
           "mv \"$dir/calls/.$$\" \"$dir/calls/$$\"\n"
           "n=0\n"
           "while [ -e \"$dir/hold\" ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n+1)); done\n"
           "touch \"$dir/finished-$$\"\n";
    // owner_all gives the owner read, write and execute, which is enough for the launcher to run
    // the script.
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(g_folder / "data/applications/orvane-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recording browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(g_folder / "config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/http=orvane-test-browser.desktop\n"
           "x-scheme-handler/https=orvane-test-browser.desktop\n";
    // Both the HOME and DIRS variables point at the private folder, so handlers installed for the
    // system are not found. XDG_CURRENT_DESKTOP is unset so no desktop-specific mimeapps list
    // takes precedence.
    setenv("XDG_DATA_HOME", (g_folder / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (g_folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_folder / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (g_folder / "config").c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
  }
};

// Registering during static initialisation makes gtest run SetUp before any test, with no main
// that has to call it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// Counts complete records only; the temporary ".{pid}" files are skipped.
std::size_t recorded_count() {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(g_folder / "calls")) {
    if (!entry.path().filename().string().starts_with(".")) ++n;
  }
  return n;
}

}  // namespace

fs::path RecordingBrowser::folder() {
  return g_folder;
}

// Polls every 100 ms, at most 100 times, until at least expected records exist. It then reads and
// deletes every record present, which may be more than expected. Directory order is unspecified,
// so records do not come back in launch order. Each file is named by the script's pid, and
// splitting it on NUL gives the arguments back one by one.
std::vector<std::vector<std::string>> RecordingBrowser::launches(std::size_t expected,
                                                                 std::vector<std::string>* pids) {
  for (int i = 0; i < 100 && recorded_count() < expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::vector<std::vector<std::string>> all;
  for (const auto& entry : fs::directory_iterator(g_folder / "calls")) {
    if (entry.path().filename().string().starts_with(".")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    all.push_back(std::move(args));
    if (pids != nullptr) pids->push_back(entry.path().filename().string());
    fs::remove(entry.path());
  }
  return all;
}

void RecordingBrowser::hold() {
  std::ofstream(g_folder / "hold") << "";
}

void RecordingBrowser::release() {
  fs::remove(g_folder / "hold");
}

// True once the script with that pid has left its wait loop, whether release or the 20 s limit
// ended it.
bool RecordingBrowser::finished(const std::string& pid) {
  const fs::path marker = g_folder / ("finished-" + pid);
  return fs::exists(marker);
}

}  // namespace orvane::test_support

// Test fixture helpers: a fresh HOME per test, and a runner for the CLI.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test_support {

// A temporary home directory for one test; HOME points at it and USERPROFILE
// is unset while it lives. The directory is removed afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path library() const { return path_ / ".orvane-tutor"; }
  // Writes a file below the home directory and returns its path.
  std::filesystem::path write_file(const std::string& relative, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_profile_;
};

struct CliRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs build's orvane-tutor-cli with args (and stdin_text on its standard
// input) in the current environment.
CliRun run_cli(const std::vector<std::string>& args, const std::string& stdin_text = "");

}  // namespace orvane::test_support

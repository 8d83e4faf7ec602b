#include "ingest/extract/helper_run.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "ingest/extract/extract.h"

#ifndef ORVANE_LIBEXEC_DIR
#define ORVANE_LIBEXEC_DIR "/usr/local/libexec/orvane-tutor"
#endif

namespace orvane::ingest {
namespace {

constexpr const char* kHelperName = "orvane-tutor-pdftext";

// Frame headers (one per page of a long PDF) and warnings on top of the text.
constexpr std::size_t kOutputSlack = std::size_t{16} << 20;

std::filesystem::path running_executable_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::optional<std::filesystem::path> find_extraction_helper() {
  for (const auto& dir : {running_executable_dir(), std::filesystem::path(ORVANE_LIBEXEC_DIR)}) {
    if (dir.empty()) continue;
    const auto candidate = dir / kHelperName;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string helper_limits_text(const HelperOptions& options) {
  const std::uint64_t mib = options.memory_limit >> 20;
  const std::string memory =
      mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.time_limit).count();
  const std::string time = seconds % 60 == 0 ? std::to_string(seconds / 60) + " minutes"
                                             : std::to_string(seconds) + " seconds";
  return memory + " of memory and " + time;
}

Result<platform::ChildRun> run_extraction_helper(const HelperOptions& options,
                                                 std::string_view mode,
                                                 const std::filesystem::path& path) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(options.time_limit).count() + 1;
  // The helper compares its parent with this pid once its death signal is
  // set, so a program that died during the start cannot leave it running.
  return platform::run_child(options.program,
                             {std::string(mode), path.string(), std::to_string(seconds),
                              std::to_string(options.memory_limit), std::to_string(::getpid()),
                              std::to_string(options.max_text_bytes)},
                             options.time_limit, options.max_text_bytes + kOutputSlack);
}

}  // namespace orvane::ingest

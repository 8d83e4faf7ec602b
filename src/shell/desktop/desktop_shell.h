// The desktop program's shell: one GTK window with one web view showing the
// embedded page, the bridge to the command thread, the local-file scheme, the
// learner's web storage, process control (exit, restart) and the
// self-updater.
//
// Everything here runs on the GTK main thread except the commands.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/table.h"
#include "result.h"
#include "shell/assets/asset_table.h"
#include "shell/command_queue.h"
#include "shell/desktop/trace.h"

namespace orvane::shell {

using DesktopRunner = std::function<CommandOutcome(
    commands::CommandContext&, const std::string& name, const nlohmann::json& args)>;

struct DesktopOptions {
  // The executable as resolved at start-up: a restart starts this path, so
  // a newly installed version is the one that runs.
  std::filesystem::path executable;
  const AssetTable* assets = nullptr;
  // The command table; tools and tests may wrap it.
  DesktopRunner runner;
  // Extra scripts injected into the page (benchmark and test probes only).
  std::vector<std::string> user_scripts;
  // Called at the milestones of start-up and at each asset served and
  // command answered (the benchmark's probe; empty in the program).
  Trace trace;
};

// Runs until the window closes or the page asks to exit. The process should
// end right after it returns (a command may still be running).
Result<int> run_desktop(int argc, char** argv, DesktopOptions options);

}  // namespace orvane::shell

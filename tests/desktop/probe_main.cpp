// orvane-tutor-probe: the desktop shell exactly as orvane-tutor builds it,
// plus a script injected into the page and a few probe commands, so window
// tests and benchmarks can drive the real window, bridge, command thread and
// dialogs from inside the page.
//
//   orvane-tutor-probe SCRIPT.js
//
// Probe commands (raw JSON arguments; every other name goes to the table):
//   probe_report {line}    prints line to standard output
//   probe_sleep {ms}       holds the command thread
//   probe_pick_one         the real open dialog ("Documents" filter)
//   probe_pick_many        the same, several files
//   probe_pick_folder      the real folder chooser
//   probe_bytes {size}     a binary result of size bytes
//   probe_expose {path}    exposes a file to the local-file scheme
//   probe_read_file {path} a file's bytes as a binary result
//
// Standard output also carries "trace MS EVENT" lines (milliseconds since
// 1970): the process start as the kernel recorded it ("exec"), main, and
// the shell's milestones, for the start-up benchmark.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/file_dialogs.h"
#include "platform/read_file.h"
#include "platform/reader_scope.h"
#include "shell/assets/embedded_assets.h"
#include "shell/desktop/desktop_shell.h"

namespace {

using namespace orvane;
using commands::Json;
using commands::Reply;

double epoch_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// When the kernel started this process, from /proc (10 ms resolution).
double process_start_ms() {
  std::ifstream stat_file("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  const double start_ticks = std::stod(field);
  std::ifstream uptime_file("/proc/uptime");
  double uptime = 0;
  uptime_file >> uptime;
  return epoch_ms() - uptime * 1000 +
         start_ticks * 1000 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void trace(std::string_view event, double at = epoch_ms()) {
  std::cout << "trace " << static_cast<long long>(at) << " " << event << std::endl;
}

const platform::FileFilter kDocuments{"Documents", {"pdf", "docx", "txt", "md", "epub", "pptx"}};

Json paths_json(const std::vector<std::filesystem::path>& paths) {
  Json list = Json::array();
  for (const auto& path : paths) list.push_back(path.string());
  return list;
}

shell::CommandOutcome run_probe(commands::CommandContext& context, const std::string& name,
                                const nlohmann::json& args) {
  if (name == "probe_report") {
    std::cout << args.value("line", "") << std::endl;
    return Result<Reply>(Reply::of(nullptr));
  }
  if (name == "probe_sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 0)));
    return Result<Reply>(Reply::of("slept"));
  }
  if (name == "probe_pick_one") {
    auto picked = context.dialogs->pick_one(kDocuments);
    if (!picked) return Result<Reply>(fail(picked.error()));
    return Result<Reply>(Reply::of(*picked ? Json((*picked)->string()) : Json(nullptr)));
  }
  if (name == "probe_pick_many") {
    auto picked = context.dialogs->pick_many(kDocuments);
    if (!picked) return Result<Reply>(fail(picked.error()));
    return Result<Reply>(Reply::of(paths_json(*picked)));
  }
  if (name == "probe_pick_folder") {
    auto picked = context.dialogs->pick_folder();
    if (!picked) return Result<Reply>(fail(picked.error()));
    return Result<Reply>(Reply::of(*picked ? Json((*picked)->string()) : Json(nullptr)));
  }
  if (name == "probe_bytes") {
    std::vector<std::uint8_t> bytes(args.value("size", std::size_t{0}));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return Result<Reply>(Reply::of_bytes(std::move(bytes)));
  }
  if (name == "probe_read_file") {
    auto bytes = platform::read_file(args.value("path", ""));
    if (!bytes) return Result<Reply>(fail(bytes.error()));
    return Result<Reply>(Reply::of_bytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end())));
  }
  if (name == "probe_expose") {
    auto exposed = platform::expose_to_reader(*context.reader_scope, args.value("path", ""));
    if (!exposed) return Result<Reply>(fail(exposed.error()));
    return Result<Reply>(Reply::of("exposed"));
  }
  return commands::dispatch(context, name, args);
}

}  // namespace

int main(int argc, char** argv) {
  trace("exec", process_start_ms());
  trace("main");
  if (argc != 2) {
    std::cerr << "usage: orvane-tutor-probe SCRIPT.js\n";
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream script;
  script << in.rdbuf();
  if (!in) {
    std::cerr << "orvane-tutor-probe: cannot read " << argv[1] << "\n";
    return 64;
  }
  shell::DesktopOptions options;
  options.executable = std::filesystem::read_symlink("/proc/self/exe");
  options.assets = &shell::embedded_assets();
  options.runner = run_probe;
  options.user_scripts = {script.str()};
  options.trace = [](std::string_view event) { trace(event); };
  auto status = shell::run_desktop(1, argv, std::move(options));
  std::fflush(nullptr);
  if (!status) {
    std::cerr << "error while running Orvane Tutor desktop: " << status.error() << std::endl;
    _exit(101);
  }
  _exit(*status);
}

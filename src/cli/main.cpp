// orvane-tutor-cli: the command table without a window, for scripting, tests
// and benchmarks.
//
//   orvane-tutor-cli call COMMAND [JSON_ARGS] [--pick PATH]... [--save-as PATH]
//                         [--service NAME=BASE_URL]...
//   orvane-tutor-cli serve [--port N] [--service NAME=BASE_URL]... [--service-api URL]
//
// Exit status: 0 success, 1 command error, 2 not a command, 64 usage error.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/serve.h"
#include "platform/reader_scope.h"
#include "platform/scripted_dialogs.h"
#include "shell/assets/embedded_assets.h"
#include "shell/commands/command_table.h"

namespace {

using namespace orvane;

constexpr const char* kUsage =
    "usage: orvane-tutor-cli call COMMAND [JSON_ARGS|-|@FILE] [--pick PATH]... [--save-as PATH]\n"
    "                             [--service NAME=BASE_URL]...\n"
    "       orvane-tutor-cli serve [--port N] [--service NAME=BASE_URL]... [--service-api URL]\n";

int usage(const std::string& message) {
  std::cerr << "orvane-tutor-cli: " << message << "\n" << kUsage;
  return cli::kExitUsage;
}

int run_call(const std::vector<std::string>& args) {
  auto options = cli::parse_call_options(args);
  if (!options) return usage(options.error());

  auto json_args = commands::parse_args_text(options->command, options->args_json);
  if (!json_args && json_args.error().not_json) {
    return usage("JSON_ARGS is not valid JSON: " + json_args.error().message);
  }

  platform::ScriptedDialogs dialogs(options->picks, options->save_as);
  platform::AllowSet reader_scope;
  commands::CommandContext context{.dialogs = &dialogs, .reader_scope = &reader_scope};

  auto outcome = commands::dispatch(context, options->command,
                                    json_args ? *json_args : nlohmann::json::object());
  if (!outcome) {
    std::cerr << commands::unknown_command_text(options->command) << "\n";
    return cli::kExitUnknownCommand;
  }
  if (!json_args) {
    std::cerr << json_args.error().message << "\n";
    return cli::kExitCommandError;
  }
  if (!*outcome) {
    std::cerr << outcome->error() << "\n";
    return cli::kExitCommandError;
  }
  std::cout << (*outcome)->to_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            << "\n";
  return cli::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) return usage("missing subcommand");
  const std::string sub = argv[1];
  const std::vector<std::string> rest(argv + 2, argv + argc);
  if (sub == "call") return run_call(rest);
  if (sub == "serve") return cli::run_serve(rest, shell::embedded_assets());
  return usage("unknown subcommand " + sub);
}

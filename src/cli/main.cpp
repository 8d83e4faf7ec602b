// orvane-tutor-cli: the command table without a window, for scripting, tests
// and benchmarks.
//
//   orvane-tutor-cli call COMMAND [JSON_ARGS] [--pick PATH]... [--save-as PATH]
//                         [--service NAME=BASE_URL]...
//   orvane-tutor-cli serve [--port N] [--service NAME=BASE_URL]... [--service-api URL]
//
// Exit status: 0 success, 1 command error, 2 not a command, 64 usage error.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/serve.h"
#include "commands/table.h"
#include "jobs/job_runner.h"
#include "jobs/ocr_job.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/gio_url_opener.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/reader_scope.h"
#include "platform/scripted_dialogs.h"
#include "shell/assets/embedded_assets.h"
#ifdef ORVANE_TEST_COMMANDS
#include "commands/test_only/test_commands.h"
#endif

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

// Writes the reply as JSON and a line feed. Bytes are written as the array of
// numbers directly, without building a JSON value per byte.
void write_reply(const commands::Reply& reply) {
  std::string out;
  if (reply.bytes) {
    out.reserve(reply.bytes->size() * 4 + 3);
    out += '[';
    for (std::size_t i = 0; i < reply.bytes->size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string((*reply.bytes)[i]);
    }
    out += ']';
  } else {
    out = reply.json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stdout);
}

int run_call(const std::vector<std::string>& args) {
  auto options = cli::parse_call_options(args);
  if (!options) return usage(options.error());

  auto json_args = commands::parse_args_text(options->command, options->args_json);
  if (!json_args && json_args.error().not_json) {
    return usage("JSON_ARGS is not valid JSON: " + json_args.error().message);
  }

  const auto& table = commands::command_table();
  const bool known = std::any_of(table.begin(), table.end(), [&](const commands::Command& c) {
    return c.name == options->command;
  });
  if (!known) {
    std::cerr << commands::unknown_command_text(options->command) << "\n";
    return cli::kExitUnknownCommand;
  }
  if (!json_args) {
    std::cerr << json_args.error().message << "\n";
    return cli::kExitCommandError;
  }

  platform::ScriptedDialogs dialogs(options->picks, options->save_as);
  platform::AllowSet reader_scope;
  platform::SecretCredentialStore credentials;
  platform::CurlHttpClient http;
  const platform::ServiceEndpoints endpoints = cli::service_endpoints(options->services);
  platform::GioUrlOpener url_opener;
  jobs::JobRunner jobs(jobs::all_job_kinds(&http, &endpoints), nullptr);
  commands::CommandContext context = commands::for_call({.dialogs = &dialogs,
                                                         .reader_scope = &reader_scope,
                                                         .credentials = &credentials,
                                                         .http = &http,
                                                         .endpoints = &endpoints,
                                                         .url_opener = &url_opener,
                                                         .jobs = &jobs});

  auto outcome = commands::dispatch(context, options->command, *json_args);
  if (outcome) outcome = commands::settle(std::move(*outcome));
  // The work the command started is finished before the answer, so scripts
  // and tests see it done.
  jobs.wait_idle();
  if (!*outcome) {
    std::cerr << outcome->error() << "\n";
    return cli::kExitCommandError;
  }
  write_reply(**outcome);
  return cli::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) return usage("missing subcommand");
  const std::string sub = argv[1];
  const std::vector<std::string> rest(argv + 2, argv + argc);
  if (sub == "call") return run_call(rest);
#ifdef ORVANE_TEST_COMMANDS
  // The test build (orvane-tutor-cli-automation): `serve` also has the
  // test-only commands.
  if (sub == "serve") {
    return cli::run_serve(
        rest, shell::embedded_assets(),
        [](commands::CommandContext& context, const std::string& name, const nlohmann::json& args) {
          return commands::dispatch_with_test_commands(context, name, args);
        });
  }
#endif
  if (sub == "serve") return cli::run_serve(rest, shell::embedded_assets());
  return usage("unknown subcommand " + sub);
}

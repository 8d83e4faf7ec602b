// The HTTP transport of "orvane-tutor-cli serve": the embedded page and the
// command table on 127.0.0.1, for browser tests and for trying the page in
// any browser.
//
// Commands run on the same FIFO command thread as in the desktop program.
// HTTP requests from one page may arrive on several connections at once, so
// the page numbers its calls (X-Orvane-Sequence: SESSION:N) and the server
// hands them to the command thread in that order.
//
// The push channel: GET /__events (same token and Host rules as /__ipc) is a
// long-lived response of newline-delimited JSON events (see
// shell/event_queue.h), written by its own connection thread, never the
// command thread. POST /__control {"cancel": "SESSION:N"} cancels the
// numbered call of that page on arrival, while it runs or waits;
// {"control": "stop_study_stream", "args": {"streamId": ID}} stops a
// streamed answer, also on arrival.
// {"cancelJob": ID} cancels a background job the same way.
//
// Background jobs run on the server's job runner; bind() takes up the jobs
// an earlier run left unfinished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/event_streams.h"
#include "commands/table.h"
#include "jobs/job_runner.h"
#include "platform/linux/curl_http_client.h"
#include "platform/linux/gio_url_opener.h"
#include "platform/linux/secret_credential_store.h"
#include "platform/queued_dialogs.h"
#include "platform/reader_scope.h"
#include "platform/service_endpoints.h"
#include "result.h"
#include "shell/assets/asset_table.h"
#include "shell/call_registry.h"
#include "shell/command_queue.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace orvane::cli {

// The largest request body read. The largest legitimate one is a document's
// whole text sent back by ingest_local_document_text: a long book is a few
// MiB, and JSON escaping can double text made of line breaks and quotes; 512
// MiB leaves room for documents far beyond that. Bodies announced above it
// are refused (413) before they are read, and bodies sent in chunks are
// refused when they reach it.
inline constexpr std::uint64_t kMaxRequestBodyBytes = std::uint64_t{512} << 20;

struct PageServerOptions {
  std::optional<int> port;                 // system-chosen when absent
  std::optional<std::string> service_api;  // handed to the page and its policy
  platform::ServiceEndpoints endpoints;    // of the AI services
  std::uint64_t max_body_bytes = kMaxRequestBodyBytes;
};

// The error of a request body above max_body_bytes:
// "The request is larger than 512 MiB and was not read."
std::string request_too_large_text(std::uint64_t max_body_bytes);

using ContextRunner = std::function<shell::CommandOutcome(
    commands::CommandContext&, const std::string& name, const nlohmann::json& args)>;

class PageServer {
 public:
  // runner defaults to the command table.
  PageServer(const shell::AssetTable& assets, PageServerOptions options, ContextRunner runner = {});
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds 127.0.0.1; returns the port.
  Result<int> bind();
  // Serves until stop(); returns false when listening failed.
  bool listen();
  void stop();

  const std::string& token() const { return token_; }
  platform::AllowSet& reader_scope() { return reader_scope_; }

 private:
  class ArrivalOrder;
  void install_routes();
  // Checks the Host, the token and the announced body size from the headers
  // alone; false when it has filled res with the refusal.
  bool admit(const httplib::Request& req, httplib::Response& res) const;

  const shell::AssetTable& assets_;
  PageServerOptions options_;
  int port_ = 0;
  std::string token_;
  std::string policy_;
  platform::QueuedDialogs dialogs_;
  platform::AllowSet reader_scope_;
  platform::SecretCredentialStore credentials_;
  platform::CurlHttpClient http_;
  platform::GioUrlOpener url_opener_;
  commands::CommandContext context_;
  EventStreams streams_;
  // After the streams it reports to, so it ends first.
  std::unique_ptr<jobs::JobRunner> jobs_;
  shell::CallRegistry calls_;
  platform::StopRegistry stops_;
  std::unique_ptr<ArrivalOrder> order_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<shell::CommandQueue> queue_;
};

// A random token for one run (hex).
std::string random_token();

}  // namespace orvane::cli

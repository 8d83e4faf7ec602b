/*
 * Serves the embedded page and the command table over HTTP on 127.0.0.1. Every request first
 * passes admit(), on its headers alone, before routing and again when a client asks to continue.
 * An /__ipc call is parsed, held in its page's numbered order, queued on the command thread and
 * awaited through a promise. The handler then waits for the event streams to write what the call
 * emitted, and only then answers. /__events, /__control and /__dialogs share streams_, stops_,
 * calls_ and dialogs_ with running commands, while /__file and the asset route serve files and the
 * page, the latter with the token put into index.html.
 */
#include "cli/page_server.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <future>
#include <random>

#include "jobs/ocr_job.h"
#include "jobs/passage_embedding_job.h"
#include "jobs/passage_index_job.h"
#include "shell/app_identity.h"
#include "shell/bridge_message.h"
#include "shell/content_policy.h"
#include "shell/local_files.h"
#include "text/size_text.h"

namespace orvane::cli {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kFilePrefix = "/__file/";
constexpr std::string_view kEventsPath = "/__events";
constexpr std::string_view kControlPath = "/__control";

// Invalid UTF-8 in a string is written as a replacement character instead of making dump() throw
// inside a handler.
void send_json(httplib::Response& res, const Json& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

// Escapes the characters that could close the double-quoted attribute or open a tag, so the URL
// stays one attribute value: a"b<c becomes a&quot;b&lt;c.
std::string html_attribute(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Parses {"answers":[ANSWER, ...]}, each ANSWER a list of paths or null.
Result<std::vector<platform::DialogAnswer>> parse_dialog_answers(const std::string& body) {
  // Parsing without exceptions turns bad JSON into a discarded value.
  // {"answers":[["/a","/b"],null]} yields two answers: two paths, then nullopt. A single
  // non-string path fails the whole body.
  const auto parsed = Json::parse(body, nullptr, false);
  const char* shape = "Expected {\"answers\": [[\"/absolute/path\", ...] or null, ...]}.";
  if (parsed.is_discarded() || !parsed.is_object()) return fail(shape);
  const auto answers = parsed.find("answers");
  if (answers == parsed.end() || !answers->is_array()) return fail(shape);
  std::vector<platform::DialogAnswer> out;
  for (const auto& answer : *answers) {
    if (answer.is_null()) {
      out.emplace_back(std::nullopt);
      continue;
    }
    if (!answer.is_array()) return fail(shape);
    std::vector<std::filesystem::path> paths;
    for (const auto& path : answer) {
      if (!path.is_string()) return fail(shape);
      paths.emplace_back(path.get<std::string>());
    }
    out.emplace_back(std::move(paths));
  }
  return out;
}

// The HTTP status of the refusal and the text sent as its error.
struct BodyError {
  int status;
  std::string text;
};

// Reads a request body through httplib's reader, giving up at the cap; the
// Content-Length was already checked, so this stops only bodies sent in
// chunks or without a length.
std::expected<std::string, BodyError> read_body(const httplib::ContentReader& reader,
                                                std::uint64_t most) {
  std::string body;
  bool over = false;
  const bool complete = reader([&](const char* data, std::size_t size) {
    // Written as a subtraction: body never grows past most, so most - body.size() cannot wrap,
    // where body.size() + size could. With most 10, 8 bytes read and a 3-byte chunk, 3 > 2 stops
    // the read.
    if (size > most - body.size()) {
      over = true;
      return false;
    }
    body.append(data, size);
    return true;
  });
  // Returning false also makes the read incomplete, so over is checked first to answer 413 rather
  // than 400.
  if (over) return std::unexpected(BodyError{413, request_too_large_text(most)});
  if (!complete) return std::unexpected(BodyError{400, "The request body could not be read."});
  return body;
}

// Requests that carry a body are POSTs to these paths; any other request that
// announces one is refused before it is read.
bool takes_body(const httplib::Request& req) {
  return req.method == "POST" && (req.path.starts_with(shell::kIpcPrefix) ||
                                  req.path == "/__dialogs" || req.path == kControlPath);
}

// How often an idle event stream writes an empty line: a page that went away
// is noticed at a write.
constexpr auto kStreamHeartbeat = std::chrono::seconds(2);
// How long a command's answer waits for the event streams to write the
// events it emitted.
constexpr auto kEventsBeforeAnswer = std::chrono::seconds(2);

}  // namespace

// Holds each page's numbered calls until the ones before them have been
// handed to the command thread. A call whose predecessor never arrives (the
// page went away mid-send) waits at most a short while.
class PageServer::ArrivalOrder {
 public:
  // Waits until the session's next expected number reaches n. A session not seen yet expects 0,
  // and numbers at or below the expected one pass at once. If next is 3 and call 5 arrives, it
  // waits for 3 and 4 to leave. After two seconds it goes on regardless, since the wait's result
  // is ignored.
  void enter(const std::string& session, std::uint64_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [&] {
      const auto it = next_.find(session);
      const std::uint64_t next = it == next_.end() ? 0 : it->second;
      return n <= next;
    });
  }
  // max() keeps a late lower number, one that went on after a timeout, from moving the session's
  // expected number back.
  void leave(const std::string& session, std::uint64_t n) {
    {
      std::lock_guard lock(mutex_);
      auto& next = next_[session];
      next = std::max(next, n + 1);
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Per page session, the lowest call number not yet handed to the command thread.
  std::map<std::string, std::uint64_t> next_;
};

std::string request_too_large_text(std::uint64_t max_body_bytes) {
  return "The request is larger than " + text::size_text(max_body_bytes) + " and was not read.";
}

// 32 hex digits, each from the low four bits of a random_device value.
std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) token += kHex[device() % 16];
  return token;
}

PageServer::PageServer(const shell::AssetTable& assets, PageServerOptions options,
                       ContextRunner runner)
    : assets_(assets),
      options_(std::move(options)),
      token_(random_token()),
      context_{.dialogs = &dialogs_,
               .reader_scope = &reader_scope_,
               .credentials = &credentials_,
               .http = &http_,
               .endpoints = &options_.endpoints,
               .url_opener = &url_opener_,
               .jobs = nullptr},
      jobs_(std::make_unique<jobs::JobRunner>(jobs::all_job_kinds(&http_, &options_.endpoints),
                                              &streams_)),
      order_(std::make_unique<ArrivalOrder>()),
      server_(std::make_unique<httplib::Server>()) {
  // An empty runner means plain dispatch over the command table.
  if (!runner) {
    runner = [](commands::CommandContext& context, const std::string& name, const Json& args) {
      return commands::dispatch(context, name, args);
    };
  }
  queue_ = std::make_unique<shell::CommandQueue>(shell::CallRunner(
      [this, runner = std::move(runner)](const std::string& name, const Json& args,
                                         const platform::CancelFlag* cancel) {
        // Each call gets a context copied from the shared one, with the job runner, this server's
        // event streams and stop registry, and the call's own cancel flag; context_ itself keeps
        // jobs null.
        commands::CommandContext context = commands::for_call(context_);
        context.jobs = jobs_.get();
        context.call = {.events = &streams_, .cancel = cancel, .streams = &stops_};
        return runner(context, name, args);
      }));
}

PageServer::~PageServer() {
  stop();
  queue_.reset();  // finishes queued commands while the context still exists
}

// With a given port, bind_to_port's success maps to that port or -1; otherwise httplib picks a
// free one. port_ is then what admit() compares the Host against.
Result<int> PageServer::bind() {
  port_ = options_.port ? (server_->bind_to_port("127.0.0.1", *options_.port) ? *options_.port : -1)
                        : server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return fail("cannot listen on 127.0.0.1");
  // Both spellings are allowed to connect, because admit() accepts a Host of either.
  const std::string own = "http://127.0.0.1:" + std::to_string(port_);
  const std::string own_localhost = "http://localhost:" + std::to_string(port_);
  const std::string api = options_.service_api
                              ? shell::url_origin(*options_.service_api)
                              : shell::url_origin(std::string(shell::kServiceApiBase));
  policy_ =
      shell::content_security_policy({.local_files = {}, .connect = {own, own_localhost, api}});
  install_routes();
  // Jobs an earlier run left unfinished go on where they stopped; documents
  // stored before the relevance index existed get indexed.
  if (const auto library = commands::for_call({}).library_folder) {
    (void)jobs_->resume(*library);
    (void)jobs::queue_passage_indexing(*jobs_, *library);
    (void)jobs::queue_passage_embedding(*jobs_, *library);
  }
  return port_;
}

bool PageServer::listen() {
  return server_->listen_after_bind();
}

void PageServer::stop() {
  // Streamed answers and event streams are ended before the server stops, so no handler thread is
  // left waiting or writing.
  stops_.stop_all();
  streams_.close_all();  // the streams' threads would otherwise write on
  server_->stop();
}

bool PageServer::admit(const httplib::Request& req, httplib::Response& res) const {
  const std::string host = req.get_header_value("Host");
  const std::string port = ":" + std::to_string(port_);
  // The Host must carry the bound port: with port 8123, localhost:8123 passes but a bare localhost
  // gets 403.
  if (host != "127.0.0.1" + port && host != "localhost" + port) {
    res.status = 403;
    return false;
  }
  if (!res.has_header("Cache-Control")) {  // admitted once already after Expect: 100-continue
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
  }
  // Assets and /__file need no token, since the page must load before it can read one.
  const bool needs_token = req.path.starts_with(shell::kIpcPrefix) || req.path == "/__dialogs" ||
                           req.path == kEventsPath || req.path == kControlPath;
  if (needs_token && req.get_header_value("X-Orvane-Token") != token_) {
    res.status = 403;
    return false;
  }
  // Any Transfer-Encoding counts as a body of unknown length, left to read_body's cap.
  const bool chunked = req.has_header("Transfer-Encoding");
  const std::string length_header = req.get_header_value("Content-Length");
  std::uint64_t length = 0;
  if (!length_header.empty()) {
    const auto [end, ec] =
        std::from_chars(length_header.data(), length_header.data() + length_header.size(), length);
    // Content-Length must be all digits and fit 64 bits. 12abc or a value that overflows is
    // refused with 400.
    if (ec != std::errc() || end != length_header.data() + length_header.size()) {
      res.status = 400;
      return false;
    }
  }
  // A GET that announces even 1 byte is refused here, with 413 like a body over the cap.
  if (!takes_body(req) && (chunked || length > 0)) {
    send_json(res, {{"ok", false}, {"error", "This request takes no body."}}, 413);
    return false;
  }
  if (length > options_.max_body_bytes) {
    send_json(res, {{"ok", false}, {"error", request_too_large_text(options_.max_body_bytes)}},
              413);
    return false;
  }
  return true;
}

void PageServer::install_routes() {
  using httplib::Request;
  using httplib::Response;
  using Handled = httplib::Server::HandlerResponse;

  // Every request is checked on its headers alone, before its body is read:
  // refusing a 400 MB body for a missing token must not first read it. The
  // check runs again when the client asks to continue (Expect: 100-continue),
  // so such a client is refused before it sends the body at all.
  server_->set_pre_routing_handler([this](const Request& req, Response& res) {
    // Unhandled lets routing go on; Handled sends the refusal admit() put into res.
    return admit(req, res) ? Handled::Unhandled : Handled::Handled;
  });
  // 100 tells the client to send its body; otherwise the refusal status goes back and the body is
  // never sent.
  server_->set_expect_100_continue_handler(
      [this](const Request& req, Response& res) { return admit(req, res) ? 100 : res.status; });
  // One request per connection. A refused request's body is never read, and
  // on a kept-alive connection httplib would read it as the next request,
  // holding all of it in memory while it looks for the end of a request line.
  server_->set_keep_alive_max_count(1);

  server_->Post(R"(/__ipc/([^/]*))", [this](const Request& req, Response& res,
                                            const httplib::ContentReader& reader) {
    // The name is the path segment after /__ipc/ and may be empty; the command queue decides
    // whether it exists.
    const std::string name = req.matches[1];
    auto body = read_body(reader, options_.max_body_bytes);
    if (!body)
      return send_json(res, {{"ok", false}, {"error", body.error().text}}, body.error().status);
    // An empty body stands for no arguments. Argument errors are answered with status 200 and ok
    // false, like a command's own error.
    auto parsed = body->empty() ? std::expected<Json, commands::ArgsParseError>(Json::object())
                                : commands::parse_args_text(name, *body);
    if (!parsed) {
      const std::string error = parsed.error().not_json
                                    ? "The command arguments are not valid JSON."
                                    : parsed.error().message;
      return send_json(res, {{"ok", false}, {"error", error}});
    }
    Json args = std::move(*parsed);
    std::optional<std::pair<std::string, std::uint64_t>> sequence;
    const std::string seq_header = req.get_header_value("X-Orvane-Sequence");
    // Split at the last colon so a session may itself contain colons: abc:def:7 is session
    // abc:def, call 7. A header without a colon or with a non-number after it leaves the call
    // unnumbered: no ordering and no cancel.
    if (const auto colon = seq_header.rfind(':'); colon != std::string::npos) {
      try {
        sequence.emplace(seq_header.substr(0, colon), std::stoull(seq_header.substr(colon + 1)));
      } catch (const std::exception&) {
      }
    }
    std::promise<shell::CommandOutcome> promise;
    auto answer = promise.get_future();
    // A numbered call can be cancelled by its number (POST /__control).
    std::shared_ptr<const platform::CancelFlag> cancel;
    // Registered before the ordering wait, so a cancel sent while the call still waits in enter()
    // finds it.
    if (sequence) cancel = calls_.start(seq_header);
    // enter before submit and leave after it: the next number is released only once this call is
    // queued. The FIFO command thread then runs a page's calls in number order even when they
    // arrived on other connections.
    if (sequence) order_->enter(sequence->first, sequence->second);
    queue_->submit(
        name, std::move(args),
        [&promise](shell::CommandOutcome outcome) { promise.set_value(std::move(outcome)); },
        cancel);
    if (sequence) order_->leave(sequence->first, sequence->second);
    // The callback captures the promise by reference, and the handler does not return before this
    // get() receives the outcome.
    const auto outcome = answer.get();
    if (cancel) calls_.finish(seq_header, cancel);
    // The answer is sent even when a stream did not catch up within the wait.
    streams_.wait_written(kEventsBeforeAnswer);
    // An empty outcome is answered as an unknown command.
    if (!outcome) {
      return send_json(res, {{"ok", false}, {"error", commands::unknown_command_text(name)}});
    }
    if (!*outcome) {
      Json body = {{"ok", false}};
      body.update(Json(commands::error_to_json(outcome->error())));
      return send_json(res, body);
    }
    const auto& reply = **outcome;
    // Bytes go out raw as the body, not as JSON.
    if (reply.bytes) {
      res.set_content(reinterpret_cast<const char*>(reply.bytes->data()), reply.bytes->size(),
                      "application/octet-stream");
      return;
    }
    res.status = 200;
    // The value is spliced into the text rather than wrapped in a new Json, so the reply is not
    // copied into another value.
    res.set_content("{\"ok\":true,\"value\":" +
                        reply.json.dump(-1, ' ', false, Json::error_handler_t::replace) + "}",
                    "application/json");
  });

  server_->Post(std::string(kControlPath), [this](const Request&, Response& res,
                                                  const httplib::ContentReader& reader) {
    auto body = read_body(reader, options_.max_body_bytes);
    if (!body)
      return send_json(res, {{"ok", false}, {"error", body.error().text}}, body.error().status);
    // The three accepted forms are tried in order: a stream stop, cancelJob, then cancel. Anything
    // else, bad JSON included, reaches the 400 below.
    const auto message = Json::parse(*body, nullptr, false);
    if (const auto stream = shell::stream_stop_of(message)) {
      const bool found = stops_.stop(*stream);
      return send_json(res, {{"ok", true}, {"value", {{"stopped", found}}}});
    }
    if (message.is_object() && message.contains("cancelJob") && message["cancelJob"].is_string()) {
      const auto library = commands::for_call({}).library_folder;
      if (!library) return send_json(res, {{"ok", false}, {"error", library.error()}});
      auto found = jobs_->cancel(*library, message["cancelJob"].get<std::string>());
      if (!found) return send_json(res, {{"ok", false}, {"error", found.error()}});
      return send_json(res, {{"ok", true}, {"value", {{"cancelled", *found}}}});
    }
    if (!message.is_object() || !message.contains("cancel") || !message["cancel"].is_string()) {
      return send_json(res, {{"ok", false}, {"error", "Expected {\"cancel\": \"SESSION:N\"}."}},
                       400);
    }
    // An unknown or already finished number still answers ok, with cancelled false.
    const bool found = calls_.cancel(message["cancel"].get<std::string>());
    send_json(res, {{"ok", true}, {"value", {{"cancelled", found}}}});
  });

  // The event stream: its own connection thread waits for events and writes
  // them; a heartbeat line now and then finds a page that went away.
  server_->Get(std::string(kEventsPath), [this](const Request&, Response& res) {
    // One queue per open page. The provider runs on this connection's thread, each call waiting up
    // to one heartbeat for a batch.
    auto stream = streams_.open();
    res.set_chunked_content_provider(
        "application/x-ndjson",
        [stream](std::size_t, httplib::DataSink& sink) {
          const auto batch = stream->wait_take(kStreamHeartbeat);
          // A stream ended by close_all finishes its response cleanly instead of writing on.
          if (stream->closed()) {
            sink.done();
            return true;
          }
          // With no batch, a bare line feed is the heartbeat whose write shows whether the page is
          // still reading.
          const std::string text = batch ? shell::encode_batch_lines(*batch) : "\n";
          const bool written = sink.write(text.data(), text.size());
          // Called after every write attempt, whether it succeeded or failed. A false return ends
          // the response.
          stream->delivered();
          return written;
        },
        [this, stream](bool) { streams_.close(stream); });
  });

  server_->Post(
      "/__dialogs", [this](const Request&, Response& res, const httplib::ContentReader& reader) {
        auto body = read_body(reader, options_.max_body_bytes);
        if (!body)
          return send_json(res, {{"ok", false}, {"error", body.error().text}}, body.error().status);
        auto answers = parse_dialog_answers(*body);
        if (!answers) return send_json(res, {{"ok", false}, {"error", answers.error()}}, 400);
        // Answers queue up behind any not yet used; DELETE drops them all.
        dialogs_.append(std::move(*answers));
        send_json(res, {{"ok", true}});
      });
  server_->Delete("/__dialogs", [this](const Request&, Response& res) {
    dialogs_.clear();
    send_json(res, {{"ok", true}});
  });

  server_->Get(R"(/__file/.*)", [this](const Request& req, Response& res) {
    // Uses the raw target without its query, so the rules see the still-encoded rest:
    // /__file/a%20b?x=1 gives a%20b. A target whose raw form does not start with the prefix is
    // refused.
    std::string_view target = req.target;
    target = target.substr(0, target.find('?'));
    if (!target.starts_with(kFilePrefix)) {
      res.status = 403;
      return;
    }
    const shell::LocalFileRules rules{.allowed = &reader_scope_, .resource_dir = std::nullopt};
    const auto path = shell::allowed_local_file(rules, target.substr(kFilePrefix.size()));
    if (!path) {
      res.status = 403;
      return;
    }
    // Held by a shared_ptr, so the content provider keeps the file open after the handler returns.
    // A file that will not open or has no size gives 404.
    auto file = std::make_shared<std::ifstream>(*path, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    if (!*file || ec) {
      res.status = 404;
      return;
    }
    // The Host was checked before routing: it is this server's.
    res.set_header(
        "Content-Security-Policy",
        shell::local_file_policy("http://" + req.get_header_value("Host") + std::string(target)));
    res.set_content_provider(
        static_cast<std::size_t>(size), std::string(shell::local_file_type_for(*path)),
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          // Reads at most 1 MiB per call at the asked offset. A read of nothing, such as a file
          // that shrank, returns false and aborts the response.
          std::vector<char> buffer(std::min<std::size_t>(length, 1 << 20));
          file->seekg(static_cast<std::streamoff>(offset));
          file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
          const auto got = static_cast<std::size_t>(file->gcount());
          if (got == 0) return false;
          sink.write(buffer.data(), got);
          return true;
        });
  });

  server_->Get(R"(/.*)", [this](const Request& req, Response& res) {
    // Looked up by the decoded path. A listed asset whose contents cannot be had is a 500 carrying
    // that error text.
    const auto* asset = assets_.find(req.path);
    if (asset == nullptr) {
      res.status = 404;
      return;
    }
    auto body = assets_.contents(*asset);
    if (!body) {
      res.status = 500;
      res.set_content(body.error(), "text/plain; charset=utf-8");
      return;
    }
    if (asset->path == "/index.html") {
      std::string meta = "<meta name=\"orvane-bridge-token\" content=\"" + token_ + "\">";
      if (options_.service_api) {
        meta += "<meta name=\"orvane-service-api\" content=\"" +
                html_attribute(*options_.service_api) + "\">";
      }
      // The meta tags go right after the first <head> (6 characters). A page without one is served
      // without the token, so its bridge calls would be refused.
      if (const auto head = body->find("<head>"); head != std::string::npos) {
        body->insert(head + 6, meta);
      }
    }
    // Every asset carries the policy built in bind().
    res.set_header("Content-Security-Policy", policy_);
    res.set_content(std::move(*body), std::string(shell::mime_type_for(asset->path)));
  });
}

}  // namespace orvane::cli

#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <string_view>

namespace orvane::platform {
namespace {

#ifndef ORVANE_VERSION
#define ORVANE_VERSION "0"
#endif

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// curl_global_init is not safe to race with itself or with a first
// curl_easy_init on another thread; a function-local static runs it once.
CURLcode global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A line feed or carriage return in a value would end the header early and
// let the rest of the value pose as headers of its own.
bool is_valid_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

Result<HeaderList> header_list(const HttpRequest& request) {
  HeaderList owned;
  const auto append = [&](const std::string& line) {
    // The list keeps its head; only the first append creates it.
    curl_slist* head = curl_slist_append(owned.get(), line.c_str());
    if (head == nullptr) return false;
    if (!owned) owned.reset(head);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || !std::ranges::all_of(name, [](char c) {
          return is_token_char(static_cast<unsigned char>(c));
        })) {
      return fail("failed to parse header name");
    }
    if (!is_valid_header_value(value)) return fail("failed to parse header value");
    // "Name:" alone would make curl drop the header; "Name;" sends it empty.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
  }
  // curl would otherwise ask for 100-continue on larger bodies and wait a
  // second for an answer most services never send.
  if (!append("Expect:")) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  return owned;
}

struct Sink {
  std::string body;
  bool too_large = false;
};

extern "C" size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const size_t bytes = size * count;
  if (bytes > kMaxHttpReplyBytes - sink.body.size()) {
    sink.too_large = true;
    return 0;  // anything but `bytes` aborts the transfer
  }
  try {
    sink.body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return bytes;
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using Clock = std::chrono::steady_clock;

struct StreamSink {
  CURL* easy = nullptr;
  HttpStreamReceiver* receiver = nullptr;
  bool started = false;
  std::size_t received = 0;
  bool too_large = false;
  bool refused = false;
  Clock::time_point last_byte = Clock::now();

  void start() {
    if (started) return;
    started = true;
    long status = 0;
    char* type = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    receiver->start(status, type != nullptr ? std::string_view(type) : std::string_view());
  }
};

// Header bytes count as signs of life too: a service may take a while
// between its headers and its first piece of text.
extern "C" size_t stream_header(char*, size_t size, size_t count, void* user) {
  static_cast<StreamSink*>(user)->last_byte = Clock::now();
  return size * count;
}

extern "C" size_t stream_body(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<StreamSink*>(user);
  const size_t bytes = size * count;
  sink.last_byte = Clock::now();
  if (bytes > kMaxHttpReplyBytes - sink.received) {
    sink.too_large = true;
    return 0;
  }
  sink.received += bytes;
  sink.start();
  if (!sink.receiver->body(std::string_view(data, bytes))) {
    sink.refused = true;
    return 0;
  }
  return bytes;
}

// The easy handle inside a multi handle, with the stop's waker pointing at
// it; undone in reverse order, so the waker never touches a freed handle.
class MultiTransfer {
 public:
  MultiTransfer(CURL* easy, StopSignal* stop) : easy_(easy), stop_(stop) {}
  ~MultiTransfer() {
    if (stop_ != nullptr && armed_) stop_->set_waker({});
    if (added_) curl_multi_remove_handle(multi_.get(), easy_);
  }
  MultiTransfer(const MultiTransfer&) = delete;
  MultiTransfer& operator=(const MultiTransfer&) = delete;

  Result<CURLM*> open() {
    multi_.reset(curl_multi_init());
    if (!multi_) return fail("The HTTP client could not be started.");
    if (curl_multi_add_handle(multi_.get(), easy_) != CURLM_OK) {
      return fail("The HTTP client could not be started.");
    }
    added_ = true;
    if (stop_ != nullptr) {
      stop_->set_waker([multi = multi_.get()] { curl_multi_wakeup(multi); });
      armed_ = true;
    }
    return multi_.get();
  }

 private:
  CURL* easy_;
  StopSignal* stop_;
  MultiHandle multi_;
  bool added_ = false;
  bool armed_ = false;
};

}  // namespace

CurlHttpClient::CurlHttpClient(CurlHttpOptions options) : options_(std::move(options)) {}

std::chrono::milliseconds CurlHttpClient::limit(std::chrono::milliseconds asked) const {
  auto timeout = asked;
  if (options_.timeout_cap) timeout = std::min(timeout, *options_.timeout_cap);
  return std::max(timeout, std::chrono::milliseconds{1});
}

Result<void> CurlHttpClient::configure(CURL* h, const HttpRequest& request,
                                       curl_slist* headers) const {
  if (request.method != "GET" && request.method != "POST") {
    return fail("unsupported HTTP method " + request.method);
  }
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only the web: a base URL of file:// or another scheme must not read or
  // reach anything else.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A key header must never travel to the host a redirect names.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Timer signals would interrupt other threads of the program.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "OrvaneTutorDesktop/" ORVANE_VERSION);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // A Content-Length above the cap is refused before the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpReplyBytes));
  if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  return {};
}

Result<HttpResponse> CurlHttpClient::send(const HttpRequest& request) {
  // Checked before anything else, so a refused header never reaches a socket.
  auto headers = header_list(request);
  if (!headers) return fail(std::move(headers.error()));
  if (request.method != "GET" && request.method != "POST") {
    return fail("unsupported HTTP method " + request.method);
  }
  if (const CURLcode code = global_init(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  EasyHandle easy(curl_easy_init());
  if (!easy) return fail("The HTTP client could not be started.");
  CURL* h = easy.get();
  const auto timeout = limit(request.timeout);

  char error_buffer[CURL_ERROR_SIZE] = {};
  Sink sink;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  if (auto configured = configure(h, request, headers->get()); !configured) {
    return fail(std::move(configured.error()));
  }
  // The whole request, connection and reply included. No low-speed limit:
  // without streaming a service sends nothing while it writes its answer, so
  // a quiet minute is normal, and this limit already ends a trickle.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  const CURLcode code = curl_easy_perform(h);
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return fail(errc::kHttpReplyTooLarge, std::string(kReplyTooLargeError));
  if (code != CURLE_OK) {
    std::string text =
        error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) {
      const auto seconds = (timeout.count() + 999) / 1000;
      return fail(errc::kHttpTimedOut, std::move(text), {{"seconds", std::to_string(seconds)}});
    }
    return fail(std::move(text));
  }
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return response;
}

Result<StreamEnd> CurlHttpClient::stream(const HttpRequest& request, HttpStreamReceiver& receiver,
                                         StopSignal* stop) {
  auto headers = header_list(request);
  if (!headers) return fail(std::move(headers.error()));
  if (const CURLcode code = global_init(); code != CURLE_OK) return fail(curl_easy_strerror(code));
  EasyHandle easy(curl_easy_init());
  if (!easy) return fail("The HTTP client could not be started.");
  CURL* h = easy.get();
  const auto silence = limit(request.timeout);

  char error_buffer[CURL_ERROR_SIZE] = {};
  StreamSink sink{.easy = h, .receiver = &receiver};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  if (auto configured = configure(h, request, headers->get()); !configured) {
    return fail(std::move(configured.error()));
  }
  // No limit on the whole reply: a long answer keeps coming for minutes. The
  // loop below ends a silence instead.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(silence.count()));
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, stream_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, stream_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  MultiTransfer transfer(h, stop);
  auto opened = transfer.open();
  if (!opened) return fail(std::move(opened.error()));
  CURLM* multi = *opened;
  sink.last_byte = Clock::now();
  for (;;) {
    int running = 0;
    if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
      return fail(curl_multi_strerror(mc));
    }
    if (running == 0) break;
    if (stop != nullptr && stop->stopped()) return StreamEnd::kStopped;
    if (Clock::now() - sink.last_byte >= silence) {
      const auto seconds = (silence.count() + 999) / 1000;
      return fail(errc::kHttpTimedOut,
                  "The service sent nothing for " + std::to_string(seconds) + " seconds.",
                  {{"seconds", std::to_string(seconds)}});
    }
    receiver.tick();
    // Returns on network activity, a stop's wakeup or the tick.
    if (const CURLMcode mc =
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(kStreamTick.count()), nullptr);
        mc != CURLM_OK) {
      return fail(curl_multi_strerror(mc));
    }
  }
  CURLcode code = CURLE_OK;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) code = message->data.result;
  }
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return fail(errc::kHttpReplyTooLarge, std::string(kReplyTooLargeError));
  }
  if (sink.refused) return StreamEnd::kRefused;
  if (stop != nullptr && stop->stopped() && code != CURLE_OK) return StreamEnd::kStopped;
  if (code != CURLE_OK) {
    return fail(error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code));
  }
  sink.start();  // a reply without a body
  return StreamEnd::kComplete;
}

}  // namespace orvane::platform

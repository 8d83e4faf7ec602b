#include "platform/linux/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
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

}  // namespace

CurlHttpClient::CurlHttpClient(CurlHttpOptions options) : options_(std::move(options)) {}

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

  auto timeout = request.timeout;
  if (options_.timeout_cap) timeout = std::min(timeout, *options_.timeout_cap);
  timeout = std::max(timeout, std::chrono::milliseconds{1});

  char error_buffer[CURL_ERROR_SIZE] = {};
  Sink sink;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only the web: a base URL of file:// or another scheme must not read or
  // reach anything else.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A key header must never travel to the host a redirect names.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Timer signals would interrupt other threads of the program.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The whole request, connection and reply included. No low-speed limit:
  // without streaming a service sends nothing while it writes its answer, so
  // a quiet minute is normal, and this limit already ends a trickle.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "OrvaneTutorDesktop/" ORVANE_VERSION);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers->get());
  // A Content-Length above the cap is refused before the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxHttpReplyBytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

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

}  // namespace orvane::platform

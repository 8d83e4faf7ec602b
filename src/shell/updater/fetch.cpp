/*
 * Wraps libcurl for the updater's two transfers: fetch_text buffers a small answer into a string,
 * and download streams a package into a DownloadSink. Both take a handle from new_handle, which
 * fixes protocols, redirects, timeouts and the stall rule. Both stop a transfer by returning 0
 * from the write callback and leave the reason in a state object, where it takes precedence over
 * curl's own error.
 */
#include "shell/updater/fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "text/size_text.h"

namespace orvane::updater {
namespace {

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

constexpr long kConnectSeconds = 30;

std::string too_large(std::uint64_t max_bytes) {
  return "The update package is larger than the " + text::size_text(max_bytes) +
         " this program accepts.";
}
// A stalled transfer (under 1 KiB/s for a minute) is given up; a slow but
// moving one may take as long as it needs.
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 60;

// error_buffer must hold CURL_ERROR_SIZE bytes and outlive the transfer, since curl writes its
// message there during perform.
Result<Easy> new_handle(const std::string& url, const FetchOptions& options, char* error_buffer) {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  // Global initialisation runs once per process and its result is kept, so if it failed, every
  // later call fails the same way.
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return fail(curl_easy_strerror(init));
  Easy easy(curl_easy_init());
  if (!easy) return fail("out of memory");
  CURL* h = easy.get();
  // Plain http is allowed only with allow_loopback_http set. The same list bounds redirects, so a
  // redirect cannot move to another scheme.
  const char* protocols = options.allow_loopback_http ? "http,https" : "https";
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // Keeps curl from using signals for its timeouts; libcurl needs this when transfers run off the
  // main thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "orvane-tutor-updater");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  // Cleared so that curl_error can tell whether curl wrote a message.
  error_buffer[0] = '\0';
  return easy;
}

std::string curl_error(CURLcode code, const char* buffer) {
  return buffer[0] != '\0' ? std::string(buffer) : std::string(curl_easy_strerror(code));
}

struct TextState {
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

// The third argument is the byte count, since curl passes an item size of 1. Returning 0 makes
// curl abort the transfer with a write error.
std::size_t write_text(char* data, std::size_t, std::size_t size, void* user) {
  auto* state = static_cast<TextState*>(user);
  if (state->body.size() + size > state->max_bytes) {
    state->too_large = true;
    return 0;
  }
  state->body.append(data, size);
  return size;
}

struct DownloadState {
  CURL* handle = nullptr;
  DownloadSink* sink = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool started = false;
  std::optional<std::string> error;

  // Runs once, on the first chunk or after perform for an empty body, when the final response's
  // headers are known.
  bool start() {
    if (started) return true;
    started = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // Any status other than 200 fails, so an error page is never handed to the sink.
    if (status != 200) {
      error =
          "The update could not be downloaded: the server answered " + std::to_string(status) + ".";
      return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (sink->started) {
      // A length of -1 means the server announced none, and it is reported as nullopt.
      sink->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
    return true;
  }
};

std::size_t write_download(char* data, std::size_t, std::size_t size, void* user) {
  auto* state = static_cast<DownloadState*>(user);
  if (!state->start()) return 0;
  // The running total is checked on every chunk, which covers bodies whose announced length was
  // missing or wrong.
  if (state->received + size > state->max_bytes) {
    state->error = too_large(state->max_bytes);
    return 0;
  }
  state->received += size;
  // A failing sink leaves its message in the state and stops the transfer.
  auto taken = state->sink->chunk(std::span(reinterpret_cast<const std::uint8_t*>(data), size));
  if (!taken) {
    state->error = std::move(taken.error());
    return 0;
  }
  return size;
}

}  // namespace

Result<FetchedText> fetch_text(const std::string& url, std::size_t max_bytes,
                               const FetchOptions& options) {
  char error_buffer[CURL_ERROR_SIZE];
  auto easy = new_handle(url, options, error_buffer);
  if (!easy) return fail("The update server could not be reached: " + easy.error());
  TextState state;
  state.max_bytes = max_bytes;
  CURL* h = easy->get();
  // A 60 second limit applies to the whole text fetch; downloads have none and rely on the stall
  // rule.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_text);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  const CURLcode code = curl_easy_perform(h);
  // Checked before the curl code, which in this case reports only the aborted write.
  if (state.too_large) {
    return fail("The update server's answer is larger than " + std::to_string(max_bytes) +
                " bytes.");
  }
  if (code != CURLE_OK) {
    return fail("The update server could not be reached: " + curl_error(code, error_buffer));
  }
  FetchedText out;
  // Any status is returned with the body; judging it is left to the caller.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  out.body = std::move(state.body);
  return out;
}

Result<void> download(const std::string& url, std::uint64_t max_bytes, DownloadSink& sink,
                      const FetchOptions& options) {
  char error_buffer[CURL_ERROR_SIZE];
  auto easy = new_handle(url, options, error_buffer);
  if (!easy) return fail("The update could not be downloaded: " + easy.error());
  CURL* h = easy->get();
  DownloadState state;
  state.handle = h;
  state.sink = &sink;
  state.max_bytes = max_bytes;
  // Refuses an announced length above the cap before any byte arrives.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_download);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  const CURLcode code = curl_easy_perform(h);
  // A reason recorded by a callback (bad status, size or sink) wins over the curl code it caused.
  if (state.error) return fail(*state.error);
  if (code == CURLE_FILESIZE_EXCEEDED) {
    return fail(too_large(max_bytes));
  }
  if (code != CURLE_OK) {
    return fail("The update could not be downloaded: " + curl_error(code, error_buffer));
  }
  // An empty body never reached the write callback.
  if (!state.start()) return fail(*state.error);
  return {};
}

}  // namespace orvane::updater

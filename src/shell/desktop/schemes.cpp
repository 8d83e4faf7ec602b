/*
 * Answers requests for the window's two custom schemes on the main thread. register_schemes
 * installs on_app_request and on_file_request with the caller's SchemeState as their data. The app
 * handler serves a bridge blob when the path carries the blob prefix, and otherwise an embedded
 * asset under the page's policy. The file handler serves a local file only if the allow-set rules
 * accept its path. Every reply goes through finish, with a header map from headers_for that
 * forbids caching and type sniffing.
 */
#include "shell/desktop/schemes.h"

#include <libsoup/soup.h>

#include <filesystem>

#include "platform/linux/glib_ptr.h"
#include "shell/app_identity.h"

namespace orvane::shell {
namespace {

// Content-Type must go into the header map: once headers are set, WebKit
// ignores webkit_uri_scheme_response_set_content_type.
SoupMessageHeaders* headers_for(std::string_view content_type) {
  // The map is not freed here: each one built in this file is passed on to finish, which gives it
  // to the response.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  return headers;
}

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, guint status,
            SoupMessageHeaders* headers) {
  // The wrapper releases this function's reference to the response when finish returns.
  platform::glib::ObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_bytes(WebKitURISchemeRequest* request, GBytes* bytes, std::string_view content_type,
                  SoupMessageHeaders* headers = nullptr) {
  // Callers that add headers of their own, such as the asset's policy, pass a map; the others get
  // the plain one for content_type.
  if (headers == nullptr) headers = headers_for(content_type);
  platform::glib::ObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  finish(request, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes)), 200, headers);
  // Drops the reference the caller handed in; the memory stream keeps the bytes for as long as it
  // reads them.
  g_bytes_unref(bytes);
}

void finish_status(WebKitURISchemeRequest* request, guint status,
                   std::string_view allow_origin = {}) {
  // Error replies have an empty body. The origin header lets a cross-origin fetch from the page
  // read the status instead of seeing a network error.
  SoupMessageHeaders* headers = headers_for("text/plain; charset=utf-8");
  if (!allow_origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(allow_origin).c_str());
  }
  platform::glib::ObjectPtr<GInputStream> empty(g_memory_input_stream_new());
  finish(request, empty.get(), 0, status, headers);
}

void serve_blob(SchemeState& state, WebKitURISchemeRequest* request, const std::string& id) {
  auto blob = state.bridge->take_blob(id);
  // take_blob yields nothing for an unknown id, and that becomes a 404.
  if (!blob) return finish_status(request, 404);
  // Ownership of the vector moves to the GBytes. Its free function deletes the vector when the
  // last reference goes, so the data stays valid while the stream is read.
  auto* raw = blob.release();
  GBytes* bytes = g_bytes_new_with_free_func(
      raw->data(), raw->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, raw);
  finish_bytes(request, bytes, "application/octet-stream");
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& state = *static_cast<SchemeState*>(data);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  // For example, a path made of kBlobPrefix followed by "42" serves the blob with id "42": only
  // what follows the prefix is passed on.
  if (path.starts_with(kBlobPrefix))
    return serve_blob(state, request, path.substr(kBlobPrefix.size()));
  const Asset* asset = state.assets->find(path);
  if (asset == nullptr) return finish_status(request, 404);
  auto body = state.assets->contents(*asset);
  // An asset that is listed but cannot be read gives 500, which keeps it apart from the 404 for an
  // unknown path.
  if (!body) return finish_status(request, 500);
  const auto type = mime_type_for(asset->path);
  SoupMessageHeaders* headers = headers_for(type);
  soup_message_headers_append(headers, "Content-Security-Policy", state.policy.c_str());
  // The text moves to the heap so that the GBytes can own it without a copy, as in serve_blob.
  auto* text = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
  finish_bytes(request, bytes, type, headers);
  // Noted only after the response is handed over, so the trace marks an asset actually served.
  note(state.trace, "asset " + path);
}

void on_file_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& state = *static_cast<SchemeState*>(data);
  // Every answer of this scheme, errors included, names the app origin, so the page's cross-origin
  // fetches can read it.
  const std::string_view allow_origin = kAppOrigin;
  // Still percent-encoded: "/" followed by the encoded absolute path.
  std::string_view encoded = webkit_uri_scheme_request_get_path(request);
  // For example, "/%2Fhome%2Fdoc.pdf" becomes "%2Fhome%2Fdoc.pdf", which is handed to the rules as
  // it stands.
  if (encoded.starts_with('/')) encoded.remove_prefix(1);
  const auto path = allowed_local_file(state.files, encoded);
  // A refused path gets 403; a path that is allowed but cannot be sized or opened gets 404 below.
  if (!path) return finish_status(request, 403, allow_origin);
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  platform::glib::ObjectPtr<GFile> file(g_file_new_for_path(path->c_str()));
  // A failed size lookup skips the open, so a size error and an open error both end as 404. The
  // size is needed because the response is given its exact length.
  platform::glib::ObjectPtr<GFileInputStream> stream(
      ec ? nullptr : g_file_read(file.get(), nullptr, nullptr));
  if (!stream) return finish_status(request, 404, allow_origin);
  SoupMessageHeaders* headers = headers_for(local_file_type_for(*path));
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(allow_origin).c_str());
  soup_message_headers_append(
      headers, "Content-Security-Policy",
      local_file_policy(webkit_uri_scheme_request_get_uri(request)).c_str());
  finish(request, G_INPUT_STREAM(stream.get()), static_cast<gint64>(size), 200, headers);
}

}  // namespace

void register_schemes(WebKitWebContext* context, SchemeState* state) {
  // No destroy notify is given, so nothing frees state; this is why it must outlive the context.
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), on_app_request,
                                         state, nullptr);
  webkit_web_context_register_uri_scheme(context, std::string(kFileScheme).c_str(), on_file_request,
                                         state, nullptr);
  auto* security = webkit_web_context_get_security_manager(context);
  for (auto scheme : {kAppScheme, kFileScheme}) {
    const std::string name(scheme);
    // Marking the schemes secure keeps them from being treated as mixed content. Enabling CORS
    // lets the page fetch across the two schemes, relying on the origin headers set above.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

}  // namespace orvane::shell

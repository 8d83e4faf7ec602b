/*
 * Registers the bridge's message handlers in a script world of their own. It injects into that
 * world a relay script, with the app origin spliced in, which forwards the top window's own
 * postMessage requests to those handlers and posts their answers back. message_text reads a
 * handler's message as a string.
 */
#include "shell/desktop/bridge_relay.h"

#include <string>

#include "platform/linux/glib_ptr.h"
#include "shell/app_identity.h"

namespace orvane::shell {
namespace {

// ORIGIN is replaced with our page's origin. The handler names are a fixed
// list, so a request cannot name a property of messageHandlers that is not
// one of ours.
constexpr std::string_view kRelayScript = R"JS((() => {
  "use strict";
  const origin = ORIGIN;
  const handlers = window.webkit.messageHandlers;
  const names = ["orvane", "orvaneControl", "orvaneUpdater", "orvaneProcess"];
  if (window.top !== window || location.origin !== origin) return;
  const answer = (id, reply) => window.postMessage(Object.assign({ orvaneRelay: "reply", id }, reply), "/");
  // The shell evaluates this in the relay's world with one batch of pushed
  // events (JSON text); the page hears it as a message from its own window.
  window.orvaneRelayEvents = (batch) => window.postMessage({ orvaneRelay: "events", batch }, "/");
  window.addEventListener("message", (event) => {
    if (event.source !== window || event.origin !== origin) return;
    const data = event.data;
    if (data === null || typeof data !== "object" || data.orvaneRelay !== "request") return;
    if (typeof data.id !== "number" || !names.includes(data.handler)) return;
    handlers[data.handler].postMessage(data.body).then(
      (value) => answer(data.id, { ok: true, value }),
      (error) => answer(data.id, { ok: false, error: error instanceof Error ? error.message : String(error) }));
  });
})();
)JS";

}  // namespace

void register_bridge_handler(WebKitUserContentManager* manager, std::string_view handler) {
  // The handler and world names are copied into std::string for their NUL-terminated c_str().
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(handler).c_str(), std::string(kBridgeWorld).c_str());
}

void add_bridge_relay(WebKitUserContentManager* manager) {
  std::string script(kRelayScript);
  // Replaces the script's single ORIGIN (6 characters) with the app origin in double quotes, so
  // the relay starts with const origin = "…" as a JavaScript string literal.
  script.replace(script.find("ORIGIN"), 6, "\"" + std::string(kAppOrigin) + "\"");
  // Top frame only, at document start, in the bridge's world, so the relay is listening before any
  // page script runs.
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                       std::string(kBridgeWorld).c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  // The manager has taken the script, so this function's reference is dropped.
  webkit_user_script_unref(relay);
}

std::string message_text(JSCValue* value) {
  // A non-string message, or a null conversion result, reads as empty text.
  if (!jsc_value_is_string(value)) return {};
  platform::glib::CharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

}  // namespace orvane::shell

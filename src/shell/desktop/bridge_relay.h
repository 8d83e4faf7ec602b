// Where the page's message handlers live and how the page reaches them.
//
// WebKit exposes a script message handler to every frame of the script world
// it is registered in. The handlers ("orvane", "orvaneControl",
// "orvaneUpdater", "orvaneProcess") are therefore registered in a world of their own, which no
// document's script runs in, and a relay is injected into that world for the
// top frame only. The relay takes requests the page posts to its own window
// (event.source is the window itself and the origin is ours), hands them to
// the named handler and posts the answer back the same way. A frame — even
// one that ever ran a script — has no handler in its world and its messages
// to the top window come from another source, so they reach nothing.
//
// The wire, on window.postMessage with target origin "/":
//   {orvaneRelay: "request", id, handler, body}    page -> relay
//   {orvaneRelay: "reply", id, ok, value | error}   relay -> page
//   {orvaneRelay: "events", batch}                  relay -> page: pushed
//     events, a JSON array text (see page_events.h), handed to the relay by
//     the shell's evaluation of window.orvaneRelayEvents(batch) in its world
// Main thread only.
#pragma once

#include <webkit/webkit.h>

#include <string>
#include <string_view>

namespace orvane::shell {

// The script world the handlers are registered in.
inline constexpr std::string_view kBridgeWorld = "orvane-bridge";

// Registers handler in the bridge's world; its message signal is
// "script-message-with-reply-received::<handler>", as for any world.
void register_bridge_handler(WebKitUserContentManager* manager, std::string_view handler);

// A handler's message as text; anything but a string is the empty text
// (every handler takes strings, so that reads as an unknown message).
std::string message_text(JSCValue* value);

// Adds the relay for the top frame, run before any script of the page.
void add_bridge_relay(WebKitUserContentManager* manager);

}  // namespace orvane::shell

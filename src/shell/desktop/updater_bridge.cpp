/*
 * Connects the page's "orvaneUpdater" messages to the updater, with one worker thread at a time.
 * on_message parses the message, holds the reply and the JS context, and dispatches to check or
 * install. Each runs its slow work on worker_ and posts the result back with run_on_main, where
 * answer returns it and releases both. A check stores the offer under a fresh id, and install
 * accepts only that id, emitting download events to the page while it runs. busy_ refuses a second
 * job while one is running.
 */
#include "shell/desktop/updater_bridge.h"

#include <nlohmann/json.hpp>

#include "commands/event_topics.h"
#include "platform/linux/glib_ptr.h"
#include "shell/desktop/bridge_relay.h"
#include "shell/desktop/main_thread.h"

namespace orvane::shell {
namespace {

// Keys in the order written, as every record the page receives.
using Json = nlohmann::ordered_json;

// Returns the answer to the page and lets go of what on_message held.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, const Result<Json>& result) {
  // A success travels as JSON text inside a string, which the page parses; a failure becomes an
  // error message on the reply.
  if (result) {
    platform::glib::ObjectPtr<JSCValue> value(jsc_value_new_string(js, result->dump().c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  } else {
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
  }
  // These release the references taken in on_message, so each reply must be answered exactly once.
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
}

Json event_json(const updater::DownloadEvent& event) {
  using Kind = updater::DownloadEvent::Kind;
  switch (event.kind) {
    case Kind::started: {
      // For example, a start with a known length of 1024 gives
      // {"event":"Started","data":{"contentLength":1024}}; with no length, data is an empty
      // object.
      Json data = Json::object();
      if (event.content_length) data["contentLength"] = *event.content_length;
      return {{"event", "Started"}, {"data", data}};
    }
    case Kind::progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case Kind::finished:
      return {{"event", "Finished"}};
  }
  // Reached only for a kind outside the three cases.
  return nullptr;
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

UpdaterBridge::UpdaterBridge(updater::UpdaterConfig config) : config_(std::move(config)) {}

UpdaterBridge::~UpdaterBridge() {
  if (worker_.joinable()) worker_.join();
}

void UpdaterBridge::attach(WebKitUserContentManager* manager) {
  register_bridge_handler(manager, "orvaneUpdater");
  g_signal_connect(manager, "script-message-with-reply-received::orvaneUpdater",
                   G_CALLBACK(on_message), this);
}

gboolean UpdaterBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<UpdaterBridge*>(data);
  // A message that does not parse, is not an object or has no string action ends with an empty
  // action, and so gets the unknown-action answer.
  const Json message = Json::parse(message_text(value), nullptr, /*allow_exceptions=*/false);
  const std::string action = message.is_object() && message.value("action", Json()).is_string()
                                 ? message["action"].get<std::string>()
                                 : "";
  // Held until the answer is back on this thread.
  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  if (action == "check") {
    self->check(reply, js);
  } else if (action == "install" && message.value("id", Json()).is_number_unsigned()) {
    self->install(reply, js, message["id"].get<std::uint64_t>());
  } else {
    answer(reply, js, fail("Unknown updater action."));
  }
  // Returning TRUE says the reply will be answered, which here may happen later from the main
  // loop.
  return TRUE;
}

bool UpdaterBridge::start_worker() {
  // Only the caller that flips busy_ from false to true goes on; every other caller is refused.
  if (busy_.exchange(true)) return false;
  // A thread that has finished is still joinable. Joining it before worker_ is reassigned avoids
  // std::terminate from assigning over a joinable thread.
  if (worker_.joinable()) worker_.join();  // finished: busy_ was clear
  return true;
}

void UpdaterBridge::check(WebKitScriptMessageReply* reply, JSCContext* js) {
  if (!start_worker()) {
    answer(reply, js, fail("An update check or installation is already running."));
    return;
  }
  worker_ = std::thread([this, reply, js] {
    auto offer = updater::check_for_update(config_);
    busy_ = false;
    run_on_main([this, reply, js, offer = std::move(offer)]() mutable {
      if (!offer) return answer(reply, js, fail(offer.error()));
      if (!*offer) {
        // When no update is found, the stored offer is cleared, so a later install of an old id is
        // refused.
        offer_.reset();
        return answer(reply, js, Json{{"update", nullptr}});
      }
      offer_ = std::move(**offer);
      // Each offer gets a new id. For example, after two checks that give ids 1 and 2, an install
      // of id 1 is refused.
      ++offer_id_;
      answer(reply, js,
             Json{{"update",
                   {{"id", offer_id_},
                    {"version", offer_->version},
                    {"currentVersion", offer_->current_version},
                    {"date", optional_text(offer_->date)},
                    {"body", optional_text(offer_->body)}}}});
    });
  });
}

void UpdaterBridge::install(WebKitScriptMessageReply* reply, JSCContext* js, std::uint64_t id) {
  if (!offer_ || id != offer_id_) {
    answer(reply, js, fail("No update is available to install."));
    return;
  }
  if (!start_worker()) {
    answer(reply, js, fail("An update check or installation is already running."));
    return;
  }
  // The worker gets its own copy of the offer, so changes to offer_ on the main thread leave it
  // untouched.
  worker_ = std::thread([this, reply, js, offer = *offer_] {
    auto installed =
        updater::download_and_install(config_, offer, [&](const updater::DownloadEvent& event) {
          // This runs on the worker thread, so emit may wait for room in the page's queue.
          if (events_ != nullptr)
            events_->emit(commands::kUpdaterDownloadTopic, event_json(event).dump());
        });
    busy_ = false;
    run_on_main([this, reply, js, installed = std::move(installed)] {
      // A successful install clears the offer, so the same offer cannot be installed twice.
      if (installed) offer_.reset();
      // The page has every event of the download before the answer.
      if (events_ != nullptr) events_->flush();
      answer(reply, js, installed ? Result<Json>(Json(nullptr)) : fail(installed.error()));
    });
  });
}

}  // namespace orvane::shell

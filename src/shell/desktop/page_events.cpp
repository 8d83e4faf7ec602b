#include "shell/desktop/page_events.h"

#include <nlohmann/json.hpp>
#include <string>

#include "shell/desktop/bridge_relay.h"
#include "shell/desktop/main_thread.h"

namespace orvane::shell {
namespace {

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

}  // namespace

PageEvents::PageEvents() : queue_(kPendingBytes) {}

PageEvents::~PageEvents() {
  if (timer_ != 0) g_source_remove(timer_);
}

void PageEvents::emit(std::string_view topic, std::string payload_json) {
  // The main thread is the one that drains the queue: it never waits for
  // room.
  const auto patience = on_main_thread() ? std::chrono::milliseconds(0) : kPatience;
  if (queue_.push(PushEvent{std::string(topic), std::move(payload_json)}, patience)) {
    run_on_main([this] { schedule(); });
  }
}

void PageEvents::schedule() {
  if (timer_ != 0 || in_flight_ > 0) return;  // a delivery is due anyway
  const auto since = std::chrono::steady_clock::now() - last_delivery_;
  const auto wait = since >= kFrame ? std::chrono::milliseconds(0)
                                    : std::chrono::ceil<std::chrono::milliseconds>(kFrame - since);
  timer_ = g_timeout_add(
      static_cast<guint>(wait.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<PageEvents*>(data);
        self->timer_ = 0;
        self->deliver();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageEvents::flush() {
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  deliver();
}

void PageEvents::deliver() {
  const EventBatch batch = queue_.take();
  if (batch.empty() || view_ == nullptr) {
    queue_.delivered();
    return;
  }
  // The batch travels as one JSON text: the relay posts a string, which the
  // page parses once, rather than a structure copied event by event.
  const std::string text = encode_batch_array(batch);
  const std::string script =
      "window.orvaneRelayEvents && window.orvaneRelayEvents(" +
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  ++in_flight_;
  last_delivery_ = std::chrono::steady_clock::now();
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      std::string(kBridgeWorld).c_str(), nullptr, nullptr,
                                      on_evaluated, this);
}

void PageEvents::on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<PageEvents*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A page that is gone or reloading fails the evaluation; its events are
  // of no use to the next page.
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  --self->in_flight_;
  self->queue_.delivered();
  self->schedule();
}

}  // namespace orvane::shell

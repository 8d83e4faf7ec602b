#include "shell/desktop/bridge.h"

#include <chrono>

#include "platform/linux/glib_ptr.h"
#include "platform/memory.h"
#include "shell/app_identity.h"
#include "shell/bridge_message.h"
#include "shell/desktop/bridge_relay.h"
#include "shell/desktop/main_thread.h"

namespace orvane::shell {
namespace {

void reply_error(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

// The page fetches a result as soon as its answer arrives; this covers a page
// whose script is busy for a while before it gets there.
constexpr auto kBlobLifetime = std::chrono::seconds(15);
constexpr guint kSweepSeconds = 2;

}  // namespace

Bridge::Bridge(CommandRunner runner)
    : blobs_(kBlobLifetime), queue_(std::make_unique<CommandQueue>(std::move(runner))) {}

Bridge::~Bridge() {
  if (sweep_ != 0) g_source_remove(sweep_);
}

void Bridge::attach(WebKitUserContentManager* manager) {
  register_bridge_handler(manager, "orvane");
  g_signal_connect(manager, "script-message-with-reply-received::orvane", G_CALLBACK(on_message),
                   this);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  if (!jsc_value_is_string(value)) {
    reply_error(reply, "The command message is not a JSON string.");
    return TRUE;
  }
  platform::glib::CharPtr text(jsc_value_to_string(value));
  auto call = parse_bridge_call(text.get());
  if (call) note(self->trace_, "command sent " + call->command);
  if (!call) {
    reply_error(reply, call.error());
    return TRUE;
  }
  // Both stay alive until the answer is back on this thread.
  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  const std::uint64_t page = self->blobs_.page();
  self->queue_->submit(
      call->command, std::move(call->args),
      [self, reply, js, page, name = call->command](CommandOutcome outcome) mutable {
        run_on_main([self, reply, js, page, name = std::move(name),
                     outcome = std::move(outcome)]() mutable {
          self->answer(reply, js, name, page, std::move(outcome));
        });
      });
  return TRUE;
}

void Bridge::answer(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& name,
                    std::uint64_t page, CommandOutcome outcome) {
  if (!outcome) {
    reply_error(reply, commands::unknown_command_text(name));
  } else if (!*outcome && outcome->error().code.empty()) {
    reply_error(reply, outcome->error());
  } else {
    std::string envelope;
    if (!*outcome) {
      envelope = encode_bridge_error(outcome->error());
    } else if ((*outcome)->bytes) {
      // Refused when the page that asked is gone: its reply goes nowhere.
      const auto id = blobs_.put(page, std::move(*(*outcome)->bytes), BlobStore::Clock::now());
      envelope = encode_bridge_binary(std::string(kBlobPrefix) + id.value_or("gone"));
      watch_blobs();
    } else {
      envelope = encode_bridge_value((*outcome)->json);
    }
    platform::glib::ObjectPtr<JSCValue> result(jsc_value_new_string(js, envelope.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
  note(trace_, "command answered " + name);
}

std::unique_ptr<std::vector<std::uint8_t>> Bridge::take_blob(const std::string& id) {
  return blobs_.take(id);
}

void Bridge::page_gone() {
  if (blobs_.new_page() > 0) platform::return_free_memory();
}

void Bridge::watch_blobs() {
  if (sweep_ != 0 || blobs_.empty()) return;
  sweep_ = g_timeout_add_seconds(
      kSweepSeconds,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Bridge*>(data);
        if (self->blobs_.expire(BlobStore::Clock::now()) > 0) platform::return_free_memory();
        if (!self->blobs_.empty()) return G_SOURCE_CONTINUE;
        self->sweep_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace orvane::shell

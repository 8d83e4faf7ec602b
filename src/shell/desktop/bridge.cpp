#include "shell/desktop/bridge.h"

#include "shell/app_identity.h"
#include "shell/bridge_message.h"
#include "shell/desktop/gobject_ptr.h"
#include "shell/desktop/main_thread.h"

namespace orvane::shell {
namespace {

void reply_error(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

}  // namespace

Bridge::Bridge(CommandRunner runner) : queue_(std::make_unique<CommandQueue>(std::move(runner))) {}

Bridge::~Bridge() = default;

void Bridge::attach(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "orvane",
                                                                         nullptr);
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
  GCharPtr text(jsc_value_to_string(value));
  auto call = parse_bridge_call(text.get());
  if (!call) {
    reply_error(reply, call.error());
    return TRUE;
  }
  // Both stay alive until the answer is back on this thread.
  webkit_script_message_reply_ref(reply);
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  self->queue_->submit(call->command, std::move(call->args),
                       [self, reply, js, name = call->command](CommandOutcome outcome) mutable {
                         run_on_main([self, reply, js, name = std::move(name),
                                      outcome = std::move(outcome)]() mutable {
                           self->answer(reply, js, name, std::move(outcome));
                         });
                       });
  return TRUE;
}

void Bridge::answer(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& name,
                    CommandOutcome outcome) {
  if (!outcome) {
    reply_error(reply, commands::unknown_command_text(name));
  } else if (!*outcome) {
    reply_error(reply, outcome->error());
  } else {
    std::string envelope;
    if ((*outcome)->bytes) {
      const std::string id = std::to_string(++next_blob_);
      blobs_[id] = std::make_unique<std::vector<std::uint8_t>>(std::move(*(*outcome)->bytes));
      envelope = encode_bridge_binary(std::string(kBlobPrefix) + id);
    } else {
      envelope = encode_bridge_value((*outcome)->json);
    }
    GObjectPtr<JSCValue> result(jsc_value_new_string(js, envelope.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
}

std::unique_ptr<std::vector<std::uint8_t>> Bridge::take_blob(const std::string& id) {
  const auto found = blobs_.find(id);
  if (found == blobs_.end()) return nullptr;
  auto blob = std::move(found->second);
  blobs_.erase(found);
  return blob;
}

}  // namespace orvane::shell

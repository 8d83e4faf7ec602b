/*
 * Carries the page's script messages to the command queue and their answers back. on_message
 * parses a call, registers a numbered call's cancel flag under "page:call", and submits it to
 * queue_. The queue's completion hops to the main thread through run_on_main, where answer flushes
 * pushed events, builds an error or an envelope, and releases the reply and context that
 * on_message referenced. Binary results go into blobs_ for the page that asked, and watch_blobs
 * runs a sweep that expires them and stops once the store is empty. on_control handles stream
 * stops, job cancels and call cancels at once on the main thread.
 */
#include "shell/desktop/bridge.h"

#include <chrono>

#include "jobs/job_runner.h"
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
// The sweep timer fires every 2 seconds, and only while results wait in blobs_.
constexpr guint kSweepSeconds = 2;

// Page 3, call 7 gives "3:7".
std::string call_key(std::uint64_t page, std::uint64_t call) {
  return std::to_string(page) + ":" + std::to_string(call);
}

}  // namespace

Bridge::Bridge(CallRunner runner)
    : blobs_(kBlobLifetime), queue_(std::make_unique<CommandQueue>(std::move(runner))) {}

// The timer's callback dereferences this, so it is removed before the bridge goes away.
Bridge::~Bridge() {
  if (sweep_ != 0) g_source_remove(sweep_);
  streams_.stop_all();  // the queue waits for the streams' work before it goes
}

// Each handler lives in the bridge's world, and each signal gets this as user data, which the
// static callbacks cast back.
void Bridge::attach(WebKitUserContentManager* manager) {
  register_bridge_handler(manager, "orvane");
  g_signal_connect(manager, "script-message-with-reply-received::orvane", G_CALLBACK(on_message),
                   this);
  register_bridge_handler(manager, "orvaneControl");
  g_signal_connect(manager, "script-message-with-reply-received::orvaneControl",
                   G_CALLBACK(on_control), this);
}

// Tries the control shapes in order: stream stop, then job cancel, then call cancel. The first
// parser that accepts the message wins. Every path replies and returns TRUE.
gboolean Bridge::on_control(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  const std::string message = message_text(value);
  if (const auto stream = parse_stream_stop(message)) {
    const bool found = self->streams_.stop(*stream);
    note(self->trace_, "stream stopped");
    platform::glib::ObjectPtr<JSCValue> result(jsc_value_new_string(
        jsc_value_get_context(value), found ? R"({"stopped":true})" : R"({"stopped":false})"));
    webkit_script_message_reply_return_value(reply, result.get());
    return TRUE;
  }
  // With no job runner set, a job-cancel message falls through to the call-cancel parser.
  if (const auto job = parse_job_cancel(message); job && self->jobs_ != nullptr) {
    // Sets the job's flag and writes one row: short enough for this thread.
    const auto library = commands::for_call({}).library_folder;
    // With no library folder, or when cancel returns an error, the reply says cancelled is false.
    const auto found = library ? self->jobs_->cancel(*library, *job) : Result<bool>(false);
    platform::glib::ObjectPtr<JSCValue> result(
        jsc_value_new_string(jsc_value_get_context(value),
                             found && *found ? R"({"cancelled":true})" : R"({"cancelled":false})"));
    webkit_script_message_reply_return_value(reply, result.get());
    return TRUE;
  }
  const auto call = parse_bridge_cancel(message);
  if (!call) {
    reply_error(reply, "Unknown control message.");
    return TRUE;
  }
  // The key uses the current page number, so only calls started by this page load can match.
  const bool found = self->calls_.cancel(call_key(self->blobs_.page(), *call));
  note(self->trace_, "command cancelled");
  platform::glib::ObjectPtr<JSCValue> result(jsc_value_new_string(
      jsc_value_get_context(value), found ? R"({"cancelled":true})" : R"({"cancelled":false})"));
  webkit_script_message_reply_return_value(reply, result.get());
  return TRUE;
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  // A non-string message is refused before any parsing.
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
  // Both references are released in answer, on every branch.
  auto* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // The page number is captured now, so the result is filed under the page that asked even if a
  // reload happens before it finishes.
  const std::uint64_t page = self->blobs_.page();
  std::shared_ptr<const platform::CancelFlag> cancel;
  std::string key;
  // An unnumbered call gets no cancel flag and no registry entry; cancel stays null.
  if (call->call) {
    key = call_key(page, *call->call);
    cancel = self->calls_.start(key);
  }
  // The completion runs on the command thread. It hops to the main thread because calls_, blobs_
  // and the WebKit reply are main-thread only.
  self->queue_->submit(
      call->command, std::move(call->args),
      [self, reply, js, page, name = call->command, key, cancel](CommandOutcome outcome) mutable {
        run_on_main([self, reply, js, page, name = std::move(name), key = std::move(key),
                     cancel = std::move(cancel), outcome = std::move(outcome)]() mutable {
          // Releases the call's registry entry before the page hears the answer.
          if (cancel) self->calls_.finish(key, cancel);
          self->answer(reply, js, name, page, std::move(outcome));
        });
      },
      cancel);
  return TRUE;
}

void Bridge::answer(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& name,
                    std::uint64_t page, CommandOutcome outcome) {
  // The page hears the events the command pushed before its answer.
  if (events_ != nullptr) events_->flush();
  // There are four cases. No outcome means an unknown command and gives a plain error. An error
  // with an empty code gives a plain error message. An error with a code goes back as an encoded
  // error envelope. A success is encoded as binary or as a JSON value.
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
      // If put refused the result, the envelope still goes out, carrying the id "gone".
      envelope = encode_bridge_binary(std::string(kBlobPrefix) + id.value_or("gone"));
      watch_blobs();
    } else {
      envelope = encode_bridge_value((*outcome)->json);
    }
    platform::glib::ObjectPtr<JSCValue> result(jsc_value_new_string(js, envelope.c_str()));
    webkit_script_message_reply_return_value(reply, result.get());
  }
  // Matches the references taken in on_message, and runs whichever branch answered.
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
  note(trace_, "command answered " + name);
}

// The store is one-shot: the result is handed over once.
std::unique_ptr<std::vector<std::uint8_t>> Bridge::take_blob(const std::string& id) {
  return blobs_.take(id);
}

void Bridge::page_gone() {
  // Memory goes back to the system only when new_page reports a nonzero count.
  if (blobs_.new_page() > 0) platform::return_free_memory();
}

// A nonzero sweep_ means a timer already runs, so there is at most one. No timer starts for an
// empty store.
void Bridge::watch_blobs() {
  if (sweep_ != 0 || blobs_.empty()) return;
  sweep_ = g_timeout_add_seconds(
      kSweepSeconds,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Bridge*>(data);
        if (self->blobs_.expire(BlobStore::Clock::now()) > 0) platform::return_free_memory();
        if (!self->blobs_.empty()) return G_SOURCE_CONTINUE;
        // sweep_ is cleared before the source is removed, so a later watch_blobs starts a new
        // timer and the destructor does not remove a finished source.
        self->sweep_ = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace orvane::shell

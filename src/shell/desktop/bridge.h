// The desktop bridge: the page's invokeCommand over WebKit script messages.
//
// Each call arrives on the main thread as a JSON string, goes to the command
// thread's FIFO, and its answer comes back to the main thread to be returned
// to the page. Binary results wait in a one-shot store until the page fetches
// them from the app scheme (/__ipc/blob/ID), which hands them over as an
// ArrayBuffer without a JSON detour; results the page can no longer fetch are
// dropped (see BlobStore). Main thread only, except the queue.
//
// Control: the "orvaneControl" handler takes {"cancel": N} for the page's
// call numbered N and sets that call's cancel flag at once, on the main
// thread, whatever the command thread is busy with; {"control":
// "stop_study_stream", "args": {"streamId": ID}} stops a streamed answer the
// same way. An answer is returned
// only after the events its command pushed (see page_events.h).
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/blob_store.h"
#include "shell/call_registry.h"
#include "shell/command_queue.h"
#include "shell/desktop/page_events.h"
#include "shell/desktop/trace.h"

namespace orvane::jobs {
class JobRunner;
}  // namespace orvane::jobs

namespace orvane::shell {

class Bridge {
 public:
  explicit Bridge(CallRunner runner);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the "orvane" and "orvaneControl" message handlers on
  // manager, in the bridge's world (see bridge_relay.h).
  void attach(WebKitUserContentManager* manager);

  // Takes a binary result the page asked for; empty when unknown.
  std::unique_ptr<std::vector<std::uint8_t>> take_blob(const std::string& id);

  // A new page load replaced the one whose calls are pending or answered.
  void page_gone();

  // The streams this bridge's calls run, for their context.
  platform::StopRegistry& streams() { return streams_; }

  void set_trace(Trace trace) { trace_ = std::move(trace); }
  // Flushed before each answer; outlives the bridge.
  void set_events(PageEvents* events) { events_ = events; }
  // Cancelled through the control path; outlives the bridge.
  void set_jobs(jobs::JobRunner* jobs) { jobs_ = jobs; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_control(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void answer(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& name,
              std::uint64_t page, CommandOutcome outcome);
  void watch_blobs();

  BlobStore blobs_;
  CallRegistry calls_;  // by "PAGE:N", so a reloaded page's numbers are new
  platform::StopRegistry streams_;
  PageEvents* events_ = nullptr;
  jobs::JobRunner* jobs_ = nullptr;
  Trace trace_;
  guint sweep_ = 0;  // the expiry timer, running while results wait
  // Declared last: destroyed first, so no completion outlives the members.
  std::unique_ptr<CommandQueue> queue_;
};

}  // namespace orvane::shell

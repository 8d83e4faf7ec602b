// The page's road to the self-updater: the "orvaneUpdater" script-message
// handler.
//
// The page posts JSON strings: {"action":"check"} answers
// {"update":null} or {"update":{"id","version","currentVersion","date",
// "body"}}; {"action":"install","id":N} downloads and installs that offer,
// pushing each download event in order on the push channel's
// "updater.download" topic ({"event":"Started","data":{"contentLength"}},
// {"event":"Progress","data":{"chunkLength"}}, {"event":"Finished"}), and
// answers null once the new version is in place (the page then asks for a
// restart) or fails with the updater's text. The answer follows every event
// of its download.
//
// The offer's package address and signature stay here: the page names an
// offer only by its id. The work runs on a thread of its own, one operation
// at a time, so neither the window nor the command thread waits on the
// network; handlers and page calls happen on the main thread.
#pragma once

#include <webkit/webkit.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "shell/desktop/page_events.h"
#include "shell/updater/updater.h"

namespace orvane::shell {

class UpdaterBridge {
 public:
  explicit UpdaterBridge(updater::UpdaterConfig config);
  // Waits for a running operation.
  ~UpdaterBridge();
  UpdaterBridge(const UpdaterBridge&) = delete;
  UpdaterBridge& operator=(const UpdaterBridge&) = delete;

  // Registers the handler on manager.
  void attach(WebKitUserContentManager* manager);
  // Where the download's events go; outlives the updater.
  void set_events(PageEvents* events) { events_ = events; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void check(WebKitScriptMessageReply* reply, JSCContext* js);
  void install(WebKitScriptMessageReply* reply, JSCContext* js, std::uint64_t id);
  bool start_worker();

  updater::UpdaterConfig config_;
  PageEvents* events_ = nullptr;
  // Main thread only: the last offer the page was shown.
  std::optional<updater::UpdateOffer> offer_;
  std::uint64_t offer_id_ = 0;
  std::atomic<bool> busy_ = false;
  std::thread worker_;
};

}  // namespace orvane::shell

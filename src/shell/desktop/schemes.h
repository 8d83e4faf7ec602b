// The two URI schemes of the window: "orvane" serves the embedded page (and
// the bridge's binary results), "orvane-file" serves local documents under
// the allow-set rules. Handlers run on the main thread.
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "shell/assets/asset_table.h"
#include "shell/desktop/bridge.h"
#include "shell/desktop/trace.h"
#include "shell/local_files.h"

namespace orvane::shell {

struct SchemeState {
  const AssetTable* assets = nullptr;
  Bridge* bridge = nullptr;
  LocalFileRules files;
  std::string policy;  // Content-Security-Policy of the page
  Trace trace;
};

// Registers both schemes on context. state must outlive the context.
void register_schemes(WebKitWebContext* context, SchemeState* state);

}  // namespace orvane::shell

// The page built by Vite, compressed and linked into the program by the
// orvane_assets library (generated; see CMakeLists.txt).
#pragma once

#include "shell/assets/asset_table.h"

namespace orvane::shell {

const AssetTable& embedded_assets();

}  // namespace orvane::shell

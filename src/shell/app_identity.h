// The application's fixed identity and the names the shell gives its
// schemes. Fixed at build time; nothing here is configurable at run time.
#pragma once

#include <string_view>

namespace orvane::shell {

inline constexpr std::string_view kProductName = "Orvane Tutor";
// The version, from the project's one statement of it (CMakeLists.txt).
inline constexpr std::string_view kVersion = ORVANE_VERSION;
inline constexpr std::string_view kApplicationId = "com.orvane.tutor";
inline constexpr std::string_view kPackageName = "orvane-tutor-desktop";
inline constexpr std::string_view kPackageDescription = "Orvane Tutor desktop application";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Orvane Tutor";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 980;
inline constexpr int kWindowMinHeight = 640;

// The page and its assets: orvane://localhost/index.html.
inline constexpr std::string_view kAppScheme = "orvane";
inline constexpr std::string_view kAppOrigin = "orvane://localhost";
// Local documents: orvane-file://localhost/<percent-encoded absolute path>.
inline constexpr std::string_view kFileScheme = "orvane-file";
inline constexpr std::string_view kFileOrigin = "orvane-file://localhost";

// Same-origin paths of the bridge.
inline constexpr std::string_view kIpcPrefix = "/__ipc/";
inline constexpr std::string_view kBlobPrefix = "/__ipc/blob/";

// The online service API (sign-in only), a deployment value set by the build
// (ORVANE_SERVICE_API_BASE), the same one the page is built with.
inline constexpr std::string_view kServiceApiBase = ORVANE_SERVICE_API_BASE;

// The installed folder of read-only resources, relative to the executable's
// folder (<prefix>/bin -> <prefix>/share/orvane-tutor).
inline constexpr std::string_view kResourceDirFromBin = "../share/orvane-tutor";

}  // namespace orvane::shell

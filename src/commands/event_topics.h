// The topics of the push channel the page may subscribe to, each with its
// payload's TypeScript type, declared once: the page's typed map
// (`EventMap` in frontend/src/generated/commands.ts) is generated from this
// table beside the command map, and the emitters use the constants below.
#pragma once

#include <string_view>
#include <vector>

namespace orvane::commands {

struct EventTopic {
  std::string_view topic;
  // The payload's TypeScript type ("R." names a record type of
  // frontend/src/records.ts).
  std::string_view payload_type;
};

// The self-updater's download, in order: {"event":"Started","data":
// {"contentLength"?}}, {"event":"Progress","data":{"chunkLength"}}...,
// {"event":"Finished"}.
inline constexpr std::string_view kUpdaterDownloadTopic = "updater.download";

// A streamed study answer as the service writes it: {"streamId", "seq",
// "delta"}, seq counting from 0, delta the text since the event before.
inline constexpr std::string_view kStudyStreamTopic = "study.stream";

const std::vector<EventTopic>& event_topics();

}  // namespace orvane::commands

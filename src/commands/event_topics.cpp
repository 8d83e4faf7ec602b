/*
 * Holds the push channel's three topics, each with its payload's TypeScript type, in a table built
 * once on first call; the command-map generator turns it into EventMap.
 */
#include "commands/event_topics.h"

#include "jobs/job_runner.h"

namespace orvane::commands {

const std::vector<EventTopic>& event_topics() {
  static const std::vector<EventTopic> topics = {
      {kUpdaterDownloadTopic,
       R"({ event: "Started"; data: { contentLength?: number } } | )"
       R"({ event: "Progress"; data: { chunkLength: number } } | { event: "Finished" })"},
      {kStudyStreamTopic, "{ streamId: string; seq: number; delta: string }"},
      {jobs::kJobsTopic, "R.JobInfo"},
  };
  return topics;
}

}  // namespace orvane::commands

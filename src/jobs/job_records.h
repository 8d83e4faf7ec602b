// What the page and `list_jobs` see of a background job.
#pragma once

#include <cstdint>
#include <string>

#include "record.h"

namespace orvane::jobs {

struct JobInfo {
  std::string id;
  std::string kind;  // "ocr", "passage_index"
  std::string document_id;
  std::string state;        // "queued", "running", "done", "failed", "cancelled"
  std::uint32_t done = 0;   // units finished, those of earlier runs included
  std::uint32_t total = 0;  // units the job was queued for
  std::string message;      // the progress in words ("Recognising text: page 3 of 12")
  std::string error;        // why it failed, or which units failed; empty otherwise
  bool resumed = false;     // taken up again after the app stopped mid-job

  bool operator==(const JobInfo&) const = default;

  static constexpr std::string_view record_name = "JobInfo";
  static constexpr auto fields = std::tuple{
      field("id", &JobInfo::id),
      field("kind", &JobInfo::kind, R"("ocr" | "passage_index" | string)"),
      field("document_id", &JobInfo::document_id),
      field("state", &JobInfo::state, R"("queued" | "running" | "done" | "failed" | "cancelled")"),
      field("done", &JobInfo::done),
      field("total", &JobInfo::total),
      field("message", &JobInfo::message),
      field("error", &JobInfo::error),
      field("resumed", &JobInfo::resumed)};
};

}  // namespace orvane::jobs

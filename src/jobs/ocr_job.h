// The job kind "ocr": recognising the text of a PDF's scanned pages, one
// page per unit, each stored as soon as it is read; when the pages are done
// (or the job is cancelled) the document is parsed again, so its sections
// and passages include the recognised pages.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "jobs/job_runner.h"
#include "platform/http_client.h"
#include "platform/service_endpoints.h"

namespace orvane::jobs {

inline constexpr std::string_view kOcrJob = "ocr";

// helper: orvane-tutor-pdftext; none finds it next to the program.
std::unique_ptr<JobKind> make_ocr_job_kind(std::optional<std::filesystem::path> helper = {});

// Every kind of job the program runs. http and endpoints reach the
// learner's Ollama server for the semantic search job (without them that
// job fails); both must outlive the kinds.
std::vector<std::unique_ptr<JobKind>> all_job_kinds(
    platform::HttpClient* http = nullptr, const platform::ServiceEndpoints* endpoints = nullptr);

}  // namespace orvane::jobs

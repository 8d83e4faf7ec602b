// The job kind "ocr": recognising the text of a PDF's scanned pages, one
// page per unit, each stored as soon as it is read; when the pages are done
// (or the job is cancelled) the document is parsed again, so its sections
// and passages include the recognised pages.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "jobs/job_runner.h"

namespace orvane::jobs {

inline constexpr std::string_view kOcrJob = "ocr";

// helper: orvane-tutor-pdftext; none finds it next to the program.
std::unique_ptr<JobKind> make_ocr_job_kind(std::optional<std::filesystem::path> helper = {});

// Every kind of job the program runs.
std::vector<std::unique_ptr<JobKind>> all_job_kinds();

}  // namespace orvane::jobs

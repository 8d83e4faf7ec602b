// Recognising the text of one scanned PDF page in the helper program
// (orvane-tutor-pdftext ocr), one helper run per page so that each page has
// the limits to itself: a page that crashes the recogniser or passes a limit
// fails alone, with a text naming the page.
//
// The helper runs single-threaded (OMP_THREAD_LIMIT=1): the job runner
// starts one recogniser per core, and Tesseract's own threads would only
// fight the one beside them. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/extract/helper_run.h"
#include "library/recognised_pages.h"
#include "platform/push_channel.h"
#include "result.h"

namespace orvane::ingest {

// Tesseract's language data, unless TESSDATA_PREFIX names another folder.
std::filesystem::path tessdata_folder();

// The languages a page is read in, in Tesseract's form ("eng+deu"): English
// always, then those named (Tesseract codes such as "deu", "chi_sim"), each
// once. A language whose data is not installed in `tessdata` fails with a
// text naming the Debian package to install, never a silent English-only
// pass.
Result<std::string> ocr_languages(const std::vector<std::string>& wanted,
                                  const std::filesystem::path& tessdata);

// The setting that names further recognition languages ("deu+fra").
inline constexpr std::string_view kOcrLanguagesSetting = "ocr_languages";

struct RecognitionOptions {
  std::filesystem::path program;  // the helper
  std::string languages = "eng";
  std::chrono::milliseconds time_limit = std::chrono::seconds(180);
  // Address space of one page's helper: the page image at 300 DPI, the
  // recogniser and its language models.
  std::uint64_t memory_limit = std::uint64_t{2} << 30;
};

// The text, confidence and word boxes of page (from 1) of the PDF at path.
// A set cancel flag ends the helper at once and fails the page.
Result<library::RecognisedPage> recognise_page(const std::filesystem::path& path,
                                               std::uint32_t page,
                                               const RecognitionOptions& options,
                                               const platform::CancelFlag* cancel = nullptr);

}  // namespace orvane::ingest

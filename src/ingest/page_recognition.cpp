/*
 * Runs text recognition of one PDF page in a child helper program and turns its framed answer into
 * a RecognisedPage. ocr_languages checks and joins language codes into the "+" list that the
 * helper receives, and tessdata_folder gives where their data is looked for. Each failure is
 * reported as a message naming the page.
 */
#include "ingest/page_recognition.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ingest/extract/helper_protocol.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

namespace protocol = helper_protocol;

// The most a page's recognition may write: its text and word boxes.
constexpr std::size_t kMaxPageOutput = std::size_t{64} << 20;

std::string page_failed(std::uint32_t page, std::string_view why) {
  return "Text could not be recognised on page " + std::to_string(page) + ": " + std::string(why);
}

}  // namespace

// An unset or empty TESSDATA_PREFIX falls back to the fixed folder below.
std::filesystem::path tessdata_folder() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  if (prefix != nullptr && *prefix != '\0') return prefix;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

Result<std::string> ocr_languages(const std::vector<std::string>& wanted,
                                  const std::filesystem::path& tessdata) {
  // English is always first. An empty wanted list still gives "eng", provided its data is
  // installed.
  std::vector<std::string> languages{"eng"};
  for (const std::string& code : wanted) {
    // Codes are letters and underscores only ("chi_sim"): nothing else may
    // reach a file name.
    const bool plain = !code.empty() && std::ranges::all_of(code, [](char c) {
      return (c >= 'a' && c <= 'z') || c == '_';
    });
    if (!plain) return fail("\"" + code + "\" is not a text recognition language.");
    if (std::ranges::find(languages, code) == languages.end()) languages.push_back(code);
  }
  std::string joined;
  for (const std::string& code : languages) {
    if (!std::filesystem::exists(tessdata / (code + ".traineddata"))) {
      std::string package = "tesseract-ocr-" + code;
      // Turns "chi_sim" into the package name "tesseract-ocr-chi-sim".
      std::ranges::replace(package, '_', '-');
      return fail("Text recognition in \"" + code + "\" needs its language data: install the " +
                  package + " package.");
    }
    if (!joined.empty()) joined += '+';
    joined += code;
  }
  return joined;
}

Result<library::RecognisedPage> recognise_page(const std::filesystem::path& path,
                                               std::uint32_t page,
                                               const RecognitionOptions& options,
                                               const platform::CancelFlag* cancel) {
  // Truncates to whole seconds and adds one: a 1500 ms limit passes "2" to the helper, while
  // run_child still enforces the exact time_limit.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(options.time_limit).count() + 1;
  auto run = platform::run_child(
      options.program,
      {"ocr", path.string(), std::to_string(seconds), std::to_string(options.memory_limit),
       std::to_string(::getpid()), std::to_string(kMaxDocumentTextBytes), std::to_string(page),
       options.languages},
      options.time_limit, kMaxPageOutput, platform::ChildControl{{"OMP_THREAD_LIMIT=1"}, cancel});
  if (!run)
    return fail(page_failed(page, "the recogniser could not be started (" + run.error() + ")."));
  if (run->cancelled) return fail(page_failed(page, "cancelled."));
  std::size_t pos = 0;
  // Only the first frame is read. An error frame for the whole run is passed on as its own text,
  // repaired to valid UTF-8.
  const auto frame = protocol::next_frame(run->output, pos);
  if (frame && frame->kind == protocol::FrameKind::kWholeError) {
    return fail(text::repair_utf8(frame->text));
  }
  // A missing frame, a frame of another kind, or an answer for a different page is reported as a
  // breakdown or a passed limit. The memory is shown in MiB and the time truncated to seconds.
  if (!frame || frame->kind != protocol::FrameKind::kRecognised || frame->number != page) {
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(options.time_limit).count();
    return fail(page_failed(page, "the recogniser broke down or passed its limits of " +
                                      std::to_string(options.memory_limit >> 20) +
                                      " MiB of memory and " + std::to_string(limit) + " seconds."));
  }
  // Parsing with exceptions off yields a discarded value for bad JSON, which fails the is_object
  // check rather than throwing.
  const auto json = nlohmann::json::parse(frame->text, nullptr, false);
  if (!json.is_object() || !json.contains("text") || !json["text"].is_string()) {
    return fail(page_failed(page, "the recogniser's answer could not be read."));
  }
  library::RecognisedPage result;
  result.text = text::repair_utf8(json["text"].get<std::string>());
  result.confidence = json.value("confidence", 0);
  result.dpi = json.value("dpi", 300);
  // The replace handler substitutes invalid UTF-8 in the word boxes instead of throwing. An answer
  // without "words" stores an empty array.
  result.words_json =
      json.contains("words")
          ? json["words"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          : "[]";
  return result;
}

}  // namespace orvane::ingest

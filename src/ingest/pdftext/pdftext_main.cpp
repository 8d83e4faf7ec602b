// orvane-tutor-pdftext MODE PATH [SECONDS BYTES [PARENT [TEXT_BYTES]]]: the
// text of one document file, written to standard output as the frames of
// ingest/extract/helper_protocol.h.
//
// MODE "pages" runs MuPDF page by page, "whole" runs Poppler on the whole
// file; "docx", "pptx" and "epub" run the archive readers. The program
// starts one run per document so that a file that crashes, exhausts memory
// or hangs a library only ends this process; SECONDS and BYTES cap its CPU
// time and address space. PARENT is the pid of the program that started it:
// the helper ends with it (PR_SET_PDEATHSIG), and ends at once when it is
// already gone. TEXT_BYTES is the most text the document may yield (by
// default the program's cap).
//
// orvane-tutor-pdftext ocr PATH SECONDS BYTES PARENT TEXT_BYTES PAGE LANGUAGES
// recognises the text of one page (LANGUAGES in Tesseract's form, "eng+deu"),
// so that every page has the limits to itself. The program starts it with
// OMP_THREAD_LIMIT=1: one recogniser per core, and Tesseract's OpenMP
// threads would only contend with the recogniser beside it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>
#include <string>

#include "ingest/extract/document_readers.h"
#include "ingest/extract/extract.h"
#include "ingest/extract/helper_protocol.h"
#include "ingest/pdftext/ocr_page.h"
#include "ingest/pdftext/pdf_stages.h"

namespace {

namespace ingest = orvane::ingest;
namespace protocol = ingest::helper_protocol;

// The largest page image recognised at full resolution: an A3 page at 300
// DPI is about 17 million pixels; a larger one is read at a lower
// resolution, so that it stays within the helper's memory.
constexpr std::uint64_t kMaxOcrPixels = 36'000'000;

void write_frame(protocol::FrameKind kind, std::uint32_t number, std::string_view text) {
  const std::string header = protocol::frame_header(kind, number, text.size());
  if (std::fwrite(header.data(), 1, header.size(), stdout) != header.size() ||
      (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())) {
    std::_Exit(1);  // the reader is gone
  }
}

// Writes the last frame of a run and ends it.
[[noreturn]] void finish(protocol::FrameKind kind, std::string_view text,
                         std::uint32_t number = 0) {
  write_frame(kind, number, text);
  std::_Exit(std::fflush(stdout) == 0 ? 0 : 1);
}

// A parse that its program no longer waits for is wasted work at best: the
// kernel ends this process when the thread that started it ends. The signal
// only covers a parent alive when it is set, so a parent that died before
// is caught by comparing with the pid it passed.
void die_with_parent(const char* parent) {
  if (parent == nullptr) return;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) std::_Exit(1);
  const long expected = std::strtol(parent, nullptr, 10);
  if (expected > 0 && ::getppid() != static_cast<pid_t>(expected)) std::_Exit(1);
}

void apply_limits(const char* seconds, const char* bytes) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (seconds != nullptr) {
    const rlim_t cpu = std::strtoull(seconds, nullptr, 10);
    if (cpu > 0) {
      const rlimit limit{cpu, cpu + 1};
      setrlimit(RLIMIT_CPU, &limit);
    }
  }
#if !defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of shadow memory up front, so an
  // address-space cap only applies to ordinary builds.
  if (bytes != nullptr) {
    const rlim_t space = std::strtoull(bytes, nullptr, 10);
    if (space > 0) {
      const rlimit limit{space, space};
      setrlimit(RLIMIT_AS, &limit);
    }
  }
#else
  (void)bytes;
#endif
}

// MuPDF, page by page; stops with the cap's refusal once the pages together
// pass what one document may hold.
void run_pages(const char* path, std::uint64_t max_text) {
  std::uint64_t total = 0;
  const int count = orvane::pdftext::mupdf_page_texts(
      path, [&total, max_text](int n, std::string_view text, bool has_image) {
        total += text.size();
        if (total > max_text) {
          finish(protocol::FrameKind::kWholeError, ingest::document_text_too_large(max_text));
        }
        write_frame(protocol::FrameKind::kPage, static_cast<std::uint32_t>(n), text);
        if (has_image)
          write_frame(protocol::FrameKind::kPageImage, static_cast<std::uint32_t>(n), {});
      });
  finish(protocol::FrameKind::kPagesDone, {}, static_cast<std::uint32_t>(count));
}

// One page through MuPDF and Tesseract. Recognition runs at a lower
// priority, so the window stays smooth while pages are read on every core.
void run_ocr(const char* path, const char* page, const char* languages) {
  (void)::setpriority(PRIO_PROCESS, 0, 10);
  const long number = std::strtol(page, nullptr, 10);
  if (number < 1) finish(protocol::FrameKind::kWholeError, "Not a page number.");
  const auto result = orvane::pdftext::recognise_pdf_page({.path = path,
                                                           .page = static_cast<int>(number),
                                                           .languages = languages,
                                                           .dpi = 300,
                                                           .max_pixels = kMaxOcrPixels});
  if (!result.ok) finish(protocol::FrameKind::kWholeError, result.error);
  const nlohmann::json out = {{"text", result.text},
                              {"confidence", result.confidence},
                              {"dpi", result.dpi},
                              {"words", nlohmann::json::parse(result.words_json)},
                              {"note", result.note}};
  finish(protocol::FrameKind::kRecognised,
         out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
         static_cast<std::uint32_t>(number));
}

void run_whole(const char* path, std::uint64_t max_text) {
  const auto whole = orvane::pdftext::poppler_whole_text(path);
  using Status = orvane::pdftext::WholeText::Status;
  if (whole.status == Status::kText && whole.text.size() > max_text) {
    finish(protocol::FrameKind::kWholeError, ingest::document_text_too_large(max_text));
  }
  const auto kind = whole.status == Status::kText    ? protocol::FrameKind::kWholeText
                    : whole.status == Status::kError ? protocol::FrameKind::kWholeError
                                                     : protocol::FrameKind::kWholeAborted;
  finish(kind, whole.text);
}

void run_archive(const std::string& mode, const char* path, std::uint64_t max_text) {
  const auto read = mode == "docx"   ? &ingest::read_docx_text
                    : mode == "pptx" ? &ingest::read_pptx_text
                                     : &ingest::read_epub_text;
  auto extracted = read(path, max_text);
  if (!extracted) finish(protocol::FrameKind::kWholeError, extracted.error());
  for (const std::string& warning : extracted->warnings) {
    write_frame(protocol::FrameKind::kWarning, 0, warning);
  }
  if (auto fits = ingest::check_text_size(extracted->text.size(), max_text); !fits) {
    finish(protocol::FrameKind::kWholeError, fits.error());
  }
  finish(protocol::FrameKind::kWholeText, extracted->text);
}

}  // namespace

int main(int argc, char** argv) {
  const bool ocr = argc > 1 && std::strcmp(argv[1], "ocr") == 0;
  if (ocr ? argc != 9 : (argc != 3 && argc != 5 && argc != 6 && argc != 7)) {
    std::fprintf(stderr,
                 "usage: orvane-tutor-pdftext pages|whole|docx|pptx|epub PATH "
                 "[SECONDS BYTES [PARENT [TEXT_BYTES]]]\n"
                 "       orvane-tutor-pdftext ocr PATH SECONDS BYTES PARENT TEXT_BYTES PAGE "
                 "LANGUAGES\n");
    return 64;
  }
  die_with_parent(argc >= 6 ? argv[5] : nullptr);
  const std::uint64_t max_text =
      argc == 7 ? std::strtoull(argv[6], nullptr, 10) : ingest::kMaxDocumentTextBytes;
  apply_limits(argc >= 5 ? argv[3] : nullptr, argc >= 5 ? argv[4] : nullptr);
  static char out_buffer[1 << 20];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

  const std::string mode = argv[1];
  const char* path = argv[2];
  try {
    if (mode == "pages") run_pages(path, max_text);
    if (ocr) run_ocr(path, argv[7], argv[8]);
    if (mode == "whole") run_whole(path, max_text);
    if (mode == "docx" || mode == "pptx" || mode == "epub") run_archive(mode, path, max_text);
  } catch (const std::bad_alloc&) {
    // The address-space cap: no closing frame, so the program reports the
    // limits this run passed.
    std::_Exit(1);
  }
  std::fprintf(stderr, "orvane-tutor-pdftext: unknown mode %s\n", mode.c_str());
  return 64;
}

// orvane-tutor-pdftext MODE PATH [SECONDS BYTES]: the PDF text of one file,
// written to standard output as the frames of ingest/extract/pdf_protocol.h.
// MODE "pages" runs MuPDF page by page, "whole" runs Poppler on the whole
// file. The program starts one run per document so that a PDF that crashes
// or hangs a library only ends this process; SECONDS and BYTES cap its CPU
// time and address space.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ingest/extract/pdf_protocol.h"
#include "ingest/pdftext/pdf_stages.h"

namespace {

namespace protocol = orvane::ingest::pdf_protocol;

void write_frame(protocol::FrameKind kind, std::uint32_t number, std::string_view text) {
  const std::string header = protocol::frame_header(kind, number, text.size());
  if (std::fwrite(header.data(), 1, header.size(), stdout) != header.size() ||
      (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())) {
    std::_Exit(1);  // the reader is gone
  }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: orvane-tutor-pdftext pages|whole PATH [SECONDS BYTES]\n");
    return 64;
  }
  apply_limits(argc == 5 ? argv[3] : nullptr, argc == 5 ? argv[4] : nullptr);
  static char out_buffer[1 << 20];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);

  const std::string mode = argv[1];
  const char* path = argv[2];
  if (mode == "pages") {
    orvane::pdftext::mupdf_page_texts(path, [](int n, std::string_view text) {
      write_frame(protocol::FrameKind::kPage, static_cast<std::uint32_t>(n), text);
    });
    write_frame(protocol::FrameKind::kPagesDone, 0, {});
  } else if (mode == "whole") {
    const auto whole = orvane::pdftext::poppler_whole_text(path);
    using Status = orvane::pdftext::WholeText::Status;
    const auto kind = whole.status == Status::kText    ? protocol::FrameKind::kWholeText
                      : whole.status == Status::kError ? protocol::FrameKind::kWholeError
                                                       : protocol::FrameKind::kWholeAborted;
    write_frame(kind, 0, whole.text);
  } else {
    std::fprintf(stderr, "orvane-tutor-pdftext: unknown mode %s\n", mode.c_str());
    return 64;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

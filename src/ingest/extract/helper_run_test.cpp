// The bounds of extraction that no single reader owns: the text cap of one
// document, whichever side notices it, and a helper that does not outlive
// the program that started it.
#include "ingest/extract/helper_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "ingest/extract/document_readers.h"
#include "ingest/extract/extract.h"
#include "ingest/extract/pdf_reader.h"
#include "support/pdf_builder.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace orvane::ingest {
namespace {

using test_support::write_zip;

// The state letter of /proc/PID/stat ('S' sleeping, 'Z' zombie, ...); none
// once the process is gone.
std::optional<char> process_state(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  return line[close + 2];
}

Result<std::string> text_of(Result<ExtractedText> extracted) {
  if (!extracted) return fail(extracted.error());
  return std::move(extracted->text);
}

class ExtractionBounds : public ::testing::Test {
 protected:
  test_support::TempHome home_;
};

// Every format stops at the cap, in the helper; a helper that writes past
// it anyway is stopped by the program, which never holds more than that.
// The helper is given a cap of 64 KiB so the fixtures stay small.
TEST_F(ExtractionBounds, RefusesDocumentsWhoseTextPassesTheCap) {
  const auto helper = find_extraction_helper();
  ASSERT_TRUE(helper);
  const HelperOptions options{.program = *helper, .max_text_bytes = 64 << 10};
  const std::string refusal = document_text_too_large(64 << 10);
  EXPECT_EQ(document_text_too_large(1 << 20),
            "The text of this document is larger than 1 MiB, the most one document may hold. The "
            "reader can still open it.");

  const auto words = [](std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "words ";
    return text;
  };
  std::string spine;
  for (int i = 0; i < 40; ++i) spine += R"(<itemref idref="c"/>)";
  const auto epub = home_.path() / "repeat.epub";
  write_zip(epub, {{"c.opf", R"(<package><manifest><item id="c" href="c.xhtml"/></manifest>)"
                             "<spine>" +
                                 spine + "</spine></package>"},
                   {"c.xhtml", "<html><body><p>" + words(4 << 10) + "</p></body></html>"}});
  const auto docx = home_.path() / "long.docx";
  write_zip(
      docx,
      {{"word/document.xml",
        test_support::docx_document("<w:p><w:r><w:t>" + words(128 << 10) + "</w:t></w:r></w:p>")}});
  const auto pptx = home_.path() / "long.pptx";
  const std::string slide =
      "<p:sld><a:p><a:r><a:t>" + words(40 << 10) + "</a:t></a:r></a:p></p:sld>";
  write_zip(pptx, {{"ppt/slides/slide1.xml", slide}, {"ppt/slides/slide2.xml", slide}});
  std::vector<test_support::PdfPage> pages(3, {.text = words(30 << 10)});
  const auto pdf = home_.write_file("long.pdf", test_support::make_pdf(pages));
  const auto flood = home_.write_file("flood.sh", "#!/bin/sh\nexec yes\n");
  ::chmod(flood.c_str(), 0755);

  const struct {
    const char* name;
    Result<std::string> text;
  } cases[] = {
      {"EPUB spine repeating one chapter",
       text_of(read_archive_text(epub, "epub", "EPUB", options))},
      {"DOCX", text_of(read_archive_text(docx, "docx", "DOCX", options))},
      {"PPTX", text_of(read_archive_text(pptx, "pptx", "PPTX", options))},
      {"PDF pages", read_pdf_text(pdf, options)},
      {"helper writing without end",
       read_pdf_text(pdf, HelperOptions{.program = flood, .max_text_bytes = 64 << 10})},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.text) << c.name;
    EXPECT_EQ(c.text.error(), refusal) << c.name;
  }

  // Plain text is read by the program itself, to the real cap: a sparse
  // file one byte past it is refused before it is read.
  const auto text = home_.write_file("huge.txt", "");
  ASSERT_EQ(::truncate(text.c_str(), static_cast<off_t>(kMaxDocumentTextBytes + 1)), 0);
  EXPECT_EQ(extract_document_text(text).error(), document_text_too_large());
}

// The helper is started by a stand-in program that is then killed with
// SIGKILL, as a learner's program may be; the helper, blocked opening a
// FIFO that nobody writes, must end with it instead of running on.
TEST_F(ExtractionBounds, HelperEndsWithTheProgramThatStartedIt) {
  const auto helper = find_extraction_helper();
  ASSERT_TRUE(helper);
  const auto fifo = home_.path() / "never-written.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const std::string program = helper->string();
  const std::string path = fifo.string();
  const pid_t stand_in = ::fork();
  ASSERT_GE(stand_in, 0);
  if (stand_in == 0) {
    // Only async-signal-safe calls between fork and exec.
    char parent[16] = {};
    char* digit = parent + sizeof parent - 1;
    for (pid_t pid = ::getpid(); pid > 0; pid /= 10) *--digit = static_cast<char>('0' + pid % 10);
    const pid_t child = ::fork();
    if (child == 0) {
      const char* argv[] = {program.c_str(), "pages", path.c_str(), "60", "0", digit, nullptr};
      ::execv(program.c_str(), const_cast<char* const*>(argv));
      ::_exit(127);
    }
    (void)!::write(report[1], &child, sizeof child);
    for (;;) ::pause();
  }
  ::close(report[1]);
  // Whatever an assertion below ends, the stand-in does not stay behind.
  const std::unique_ptr<void, void (*)(void*)> reap(
      reinterpret_cast<void*>(static_cast<std::intptr_t>(stand_in)), [](void* pid) {
        const auto id = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(pid));
        ::kill(id, SIGKILL);
        ::waitpid(id, nullptr, 0);
      });
  pid_t helper_pid = 0;
  ASSERT_EQ(::read(report[0], &helper_pid, sizeof helper_pid),
            static_cast<ssize_t>(sizeof helper_pid));
  ::close(report[0]);

  // Wait until the stand-in's child has become the helper, blocked in its
  // open of the FIFO.
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    std::error_code error;
    const auto exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(helper_pid) + "/exe", error);
    if (!error && exe == *helper && process_state(helper_pid) == 'S') break;
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  ::kill(stand_in, SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  // Ended: gone, or a zombie its new parent has not reaped yet.
  for (auto state = process_state(helper_pid); state && *state != 'Z';
       state = process_state(helper_pid)) {
    ASSERT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(5))
        << "the helper outlived its program";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace
}  // namespace orvane::ingest

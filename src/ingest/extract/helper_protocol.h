// What the extraction helper (orvane-tutor-pdftext) writes to its standard
// output: a sequence of frames, each a kind byte, a 32-bit number and a
// 64-bit length in native byte order, then that many bytes of text. Helper
// and program are built together, so the layout needs no versioning.
//
// "pages" mode (PDF, MuPDF): one kPage frame per page whose text could be
// extracted (number = page number from 1, in ascending order), followed by
// a kPageImage frame (no text) when that page draws an image, then
// kPagesDone with the document's number of pages (0 when it could not be
// opened at all); or, when the pages pass the document text cap,
// kWholeError with the refusal.
// "ocr" mode (one PDF page, MuPDF and Tesseract): exactly one kRecognised
// frame (number = the page, text = JSON {"text", "confidence", "dpi",
// "words", "note"}) or one kWholeError frame naming the page.
// "whole" mode (PDF, Poppler): exactly one kWholeText, kWholeError or
// kWholeAborted frame.
// "docx", "pptx", "epub" modes: a kWarning frame for every part left out,
// then exactly one kWholeText or kWholeError frame.
// A run that ends without its closing frame broke down.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::ingest::helper_protocol {

enum class FrameKind : char {
  kPage = 'P',
  kPagesDone = 'D',
  kWholeText = 'T',
  kWholeError = 'E',
  kWholeAborted = 'A',
  kWarning = 'W',
  kRecognised = 'R',
  kPageImage = 'I',
};

inline constexpr std::size_t kHeaderBytes = 1 + 4 + 8;

struct Frame {
  FrameKind kind;
  std::uint32_t number;
  std::string_view text;
};

inline std::string frame_header(FrameKind kind, std::uint32_t number, std::uint64_t length) {
  std::string header(kHeaderBytes, '\0');
  header[0] = static_cast<char>(kind);
  std::memcpy(header.data() + 1, &number, 4);
  std::memcpy(header.data() + 5, &length, 8);
  return header;
}

// Reads the frame at pos and moves pos past it; none when the bytes end
// inside the frame.
inline std::optional<Frame> next_frame(std::string_view bytes, std::size_t& pos) {
  if (bytes.size() - pos < kHeaderBytes) return std::nullopt;
  Frame frame{static_cast<FrameKind>(bytes[pos]), 0, {}};
  std::uint64_t length = 0;
  std::memcpy(&frame.number, bytes.data() + pos + 1, 4);
  std::memcpy(&length, bytes.data() + pos + 5, 8);
  if (length > bytes.size() - pos - kHeaderBytes) return std::nullopt;
  frame.text = bytes.substr(pos + kHeaderBytes, length);
  pos += kHeaderBytes + length;
  return frame;
}

}  // namespace orvane::ingest::helper_protocol

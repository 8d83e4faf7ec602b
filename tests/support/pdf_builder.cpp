/*
 * Builds small PDF files as strings for tests. make_pdf fills four fixed objects (catalog, page
 * tree, font and a 2×2 grey image), then adds a page object and a content stream for each page. It
 * hands the list to make_pdf_from_objects, which numbers the objects from 1 and records each one's
 * byte offset. Those offsets feed the cross-reference table, the trailer and startxref.
 */
#include "support/pdf_builder.h"

#include <cstdio>

namespace orvane::test_support {
namespace {

// Backslash-escapes parentheses and backslashes so the text can sit inside a PDF literal string:
// a(b) becomes a\(b\).
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// /Length counts only data's bytes; the newlines around the data belong to the stream keywords.
std::string stream_object(const std::string& dictionary, const std::string& data) {
  return "<<" + dictionary + " /Length " + std::to_string(data.size()) + ">>\nstream\n" + data +
         "\nendstream";
}

}  // namespace

std::string make_pdf(const std::vector<PdfPage>& pages) {
  // Objects 1 catalog, 2 page tree, 3 font, 4 image; then a page and its
  // content stream per page.
  std::vector<std::string> objects(4);
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  // WinAnsi: a text's bytes above 127 are Latin-1 letters (ä is 0xE4).
  objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  objects[3] = stream_object(
      " /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string("\x20\x80\xc0\xff", 4));
  std::string kids;
  for (const PdfPage& page : pages) {
    // Numbering starts at 1, so objects.size() + 1 is the next free number. The first page is 5
    // with content stream 6, and the second page is 7 with stream 8.
    const std::size_t page_id = objects.size() + 1;
    std::string content;
    // Every page lists both the font and the image among its resources; only this content decides
    // what is drawn. A page with no text and no image gets an empty stream.
    if (page.image) content += "q 200 0 0 200 50 400 cm /Im1 Do Q\n";
    if (!page.text.empty())
      content += "BT /F1 14 Tf 72 700 Td (" + escaped(page.text) + ") Tj ET\n";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
        "<< /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> /Contents " +
        std::to_string(page_id + 1) + " 0 R >>");
    objects.push_back(stream_object("", content));
    kids += std::to_string(page_id) + " 0 R ";
  }
  // Filled in last because the kids list is known only once every page has a number. With no pages
  // it becomes an empty Kids array and /Count 0.
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return make_pdf_from_objects(objects);
}

std::string make_pdf_from_objects(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // offsets[i] is where "i+1 0 obj" begins; the xref table needs it.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // The table has objects.size() + 1 entries, because entry 0 is the head of the free list.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    // Each entry is exactly 20 bytes: a 10-digit zero-padded offset, a space, generation 00000, a
    // space, 'n', a space and a newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace orvane::test_support

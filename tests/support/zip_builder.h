// Builds small ZIP archives (DOCX, PPTX, EPUB) for tests with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test_support {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// Writes the entries, in this order, as a deflated archive at path.
void write_zip(const std::filesystem::path& path, const ZipEntries& entries);

// A DOCX holding only word/document.xml with body inside <w:body>.
std::string docx_document(const std::string& body);

}  // namespace orvane::test_support

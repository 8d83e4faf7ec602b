#include "ingest/extract/xml_encoding.h"

#include <unicode/ucnv.h>

#include "text/unicode.h"

namespace orvane::ingest {
namespace {

// The encoding named by the declaration at the start of an XML text written
// in an ASCII-compatible encoding, as written; empty when there is none.
std::string declared_encoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  const auto key = declaration.find("encoding");
  if (key == std::string_view::npos) return {};
  std::size_t pos = key + 8;
  while (pos < declaration.size() &&
         (declaration[pos] == ' ' || declaration[pos] == '=' || declaration[pos] == '\t' ||
          declaration[pos] == '\r' || declaration[pos] == '\n')) {
    ++pos;
  }
  if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\'')) return {};
  const char quote = declaration[pos];
  const auto end = declaration.find(quote, pos + 1);
  if (end == std::string_view::npos) return {};
  return std::string(declaration.substr(pos + 1, end - pos - 1));
}

// The encoding a byte-order mark or the first characters of a UTF-16 text
// show; empty for everything ASCII-compatible.
const char* sniffed_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return "UTF-16";
  if (bytes.starts_with(std::string_view("<\0?\0", 4))) return "UTF-16LE";
  if (bytes.starts_with(std::string_view("\0<\0?", 4))) return "UTF-16BE";
  return nullptr;
}

Result<std::string> convert(std::string_view bytes, const std::string& encoding) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_convert("UTF-8", encoding.c_str(), nullptr, 0, bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return fail("The XML encoding " + encoding + " cannot be read (" + u_errorName(status) + ")");
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  status = U_ZERO_ERROR;
  ucnv_convert("UTF-8", encoding.c_str(), text.data(), length, bytes.data(),
               static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) {
    return fail("The XML encoding " + encoding + " cannot be read (" + u_errorName(status) + ")");
  }
  // The converter keeps a byte-order mark of a UTF-16LE/BE text as U+FEFF.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

bool names_utf8(const std::string& encoding) {
  const std::string lower = text::ascii_lower(encoding);
  return lower == "utf-8" || lower == "utf8";
}

}  // namespace

Result<std::string> xml_to_utf8(std::string bytes) {
  std::string encoding;
  if (const char* sniffed = sniffed_encoding(bytes)) {
    encoding = sniffed;
  } else if (!bytes.starts_with("\xEF\xBB\xBF")) {
    encoding = declared_encoding(bytes);
  }
  if (!encoding.empty() && !names_utf8(encoding)) {
    // ICU counts in int32_t, and one byte may become three of UTF-8; the
    // archive's entry cap stays below that.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 3)) {
      return fail("The XML part is too large to convert from " + encoding);
    }
    return convert(bytes, encoding);
  }
  if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace orvane::ingest

// The text of an XML part as UTF-8, whatever encoding it was stored in.
//
// XML names its encoding by a byte-order mark or by the encoding of its
// declaration; parts in UTF-16, ISO-8859-1 or Windows-1252 are ordinary in
// documents written by older tools. ICU's converters do the conversion.
// Pure; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace orvane::ingest {

// bytes as UTF-8: unchanged when they are UTF-8 already (by a UTF-8
// byte-order mark, by a declaration naming UTF-8, or by having no
// declaration and no other mark), otherwise converted from the encoding the
// mark or the declaration names. Fails when that encoding is unknown, or
// when UTF-8 bytes are not valid ("stream did not contain valid UTF-8").
Result<std::string> xml_to_utf8(std::string bytes);

}  // namespace orvane::ingest

// The records the open commands answer: a chosen file and the library
// document registered for it.
#pragma once

#include <string>

#include "library/records.h"

namespace orvane::ingest {

struct PickedFile {
  std::string path;  // invalid UTF-8 in the chosen path replaced by U+FFFD
  std::string name;  // last path component, or "document"

  static constexpr std::string_view record_name = "PickedFile";
  static constexpr auto fields =
      std::tuple{field("path", &PickedFile::path), field("name", &PickedFile::name)};
};

struct OpenedDocument {
  PickedFile file;
  library::LocalDocument library_record;

  static constexpr std::string_view record_name = "OpenedDocument";
  static constexpr auto fields =
      std::tuple{field("file", &OpenedDocument::file),
                 field("library_record", &OpenedDocument::library_record)};
};

}  // namespace orvane::ingest

// The cards as a tab-separated text that common flashcard programs import:
// one line per card with its front, its back and its document's title as a
// tag (empty for a card without a document).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/records.h"
#include "result.h"

namespace orvane::cards {

inline constexpr std::string_view kCardExportDefaultName = "orvane-tutor-cards.txt";
inline constexpr std::string_view kNoCardsToExport = "No cards to export.";

struct ExportedCard {
  std::string front;
  std::string back;
  std::string tag;
};

// One field: line breaks (CR LF, CR or LF) become "<br>", tabs become
// spaces, and &, < and > their entities, since the importer reads the
// fields as HTML ("a < b" would otherwise open a tag).
std::string tsv_field(std::string_view text);

// A tag holds no white space in the importing programs: runs of it become
// "_".
std::string tsv_tag(std::string_view title);

// "#separator:tab", "#html:true", "#tags column:3", then one line per card,
// each ending in a line feed.
std::string cards_tsv(const std::vector<ExportedCard>& cards);

// The text for the cards of one document, or of all, oldest first; fails
// with kNoCardsToExport when there are none.
Result<std::string> export_cards_tsv(const std::filesystem::path& directory,
                                     const std::optional<std::string>& document_id);

}  // namespace orvane::cards

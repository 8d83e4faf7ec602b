/*
 * Turns stored cards into the tab-separated text the header describes. export_cards_tsv reads each
 * matching card's front, back and document title from the library database, oldest first, and
 * passes them to cards_tsv. cards_tsv writes the three header lines and then one line per card.
 * Every column goes through tsv_field, so no value can break a line or a column. The tag column
 * first goes through tsv_tag, so the title holds no white space.
 */
#include "cards/card_export.h"

#include "library/database.h"
#include "text/unicode.h"

namespace orvane::cards {

std::string tsv_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // A CR directly followed by LF is one break. Skipping the LF turns "a\r\nb" into "a<br>b"
      // rather than "a<br><br>b".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "<br>";
    } else if (c == '\n') {
      out += "<br>";
    } else if (c == '\t') {
      out += ' ';
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string tsv_tag(std::string_view title) {
  std::string out;
  bool in_space = false;
  std::size_t i = 0;
  // Trimming first means leading or trailing white space never yields a "_" at either end. Inner
  // runs collapse to one "_", so "Cell Biology  (2nd ed.)" becomes "Cell_Biology_(2nd_ed.)".
  const std::string_view trimmed = text::trim(title);
  while (i < trimmed.size()) {
    const std::size_t start = i;
    const std::int32_t c = text::next_code_point(trimmed, i);
    // next_code_point moves i past the bytes it read. A negative result is never taken as white
    // space, so those bytes are copied as they stand.
    if (c >= 0 && text::is_white_space(static_cast<char32_t>(c))) {
      if (!in_space) out += '_';
      in_space = true;
    } else {
      out.append(trimmed.substr(start, i - start));
      in_space = false;
    }
  }
  return out;
}

std::string cards_tsv(const std::vector<ExportedCard>& cards) {
  // The header lines tell the importer the separator, that fields hold HTML
  // (the <br> line breaks) and which column holds the tags.
  std::string out = "#separator:tab\n#html:true\n#tags column:3\n";
  for (const ExportedCard& card : cards) {
    out += tsv_field(card.front);
    out += '\t';
    out += tsv_field(card.back);
    out += '\t';
    // The tag also goes through tsv_field, so &, < and > in a document title are escaped like any
    // other field.
    out += tsv_field(tsv_tag(card.tag));
    out += '\n';
  }
  return out;
}

Result<std::string> export_cards_tsv(const std::filesystem::path& directory,
                                     const std::optional<std::string>& document_id) {
  auto db = library::open_library_database(directory);
  if (!db) return fail(db.error());
  // ?1 is bound once and tested twice. A null id matches every card, including cards with no
  // document, and the LEFT JOIN with COALESCE gives those an empty tag. rowid orders cards that
  // share a created_at.
  auto stmt = db->prepare(
      "SELECT c.front, c.back, COALESCE(d.title, '') FROM local_cards c "
      "LEFT JOIN local_documents d ON d.id = c.document_id "
      "WHERE (?1 IS NULL OR c.document_id = ?1) ORDER BY c.created_at, c.rowid");
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, document_id);
  std::vector<ExportedCard> cards;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    cards.push_back({stmt->text(0), stmt->text(1), stmt->text(2)});
  }
  // An empty result is an error rather than a header-only text. This covers both an unknown
  // document id and a library without cards.
  if (cards.empty()) return fail(std::string(kNoCardsToExport));
  return cards_tsv(cards);
}

}  // namespace orvane::cards

#include "library/passage_tokenizer.h"

#include <gtest/gtest.h>

namespace orvane::library {
namespace {

// An FTS5 table on the tokenizer alone, with its content kept by FTS5, so
// that a delete re-tokenizes what was written.
Database tokenizer_table() {
  auto db = Database::open(":memory:");
  EXPECT_TRUE(db);
  EXPECT_TRUE(register_passage_tokenizer(*db));
  EXPECT_TRUE(db->exec("CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'orvane_words')"));
  return std::move(*db);
}

TEST(PassageTokenizer, WritesAndDeletesLeaveTheIndexConsistent) {
  // Texts as the index's source writes them, and texts no source writes:
  // an unknown language, a verbatim mark on text that is no term of ours
  // (a NUL inside a term once failed FTS5's check; found by the fuzzer).
  const std::string cases[] = {
      with_language("de", "Die Häuser sind alt."),
      with_language("zh", "我们使用数据库存储信息"),
      with_language("xx", "unknown language"),
      std::string("\x1F=\x1F\0\xfe", 5),
      std::string("\x1F=\x1F") + "two words",
      "\x1Funclosed mark",
      "",
  };
  for (const std::string& text : cases) {
    Database db = tokenizer_table();
    auto insert = db.prepare("INSERT INTO t (rowid, x) VALUES (1, ?1)");
    ASSERT_TRUE(insert && insert->bind(1, std::string_view(text)).run());
    auto removed = db.exec("DELETE FROM t WHERE rowid = 1");
    ASSERT_TRUE(removed) << removed.error();
    auto checked = db.exec("INSERT INTO t (t, rank) VALUES ('integrity-check', 0)");
    EXPECT_TRUE(checked) << (checked ? std::string() : checked.error().text());
  }
}

TEST(PassageTokenizer, QueryTermsMatchTheWordsTheyCameFrom) {
  Database db = tokenizer_table();
  ASSERT_TRUE(
      db.exec("INSERT INTO t (rowid, x) VALUES (1, char(31) || 'de' || char(31) || "
              "'Die Dächer der Häuser'), (2, char(31) || 'en' || char(31) || "
              "'\"quoted\" roofs')"));
  struct Case {
    std::vector<std::string> terms;
    std::int64_t rowid;  // 0: nothing
  };
  const Case cases[] = {{{"dach"}, 1}, {{"haus", "nothing"}, 1}, {{"roof"}, 2}, {{"quot"}, 2},
                        {{"a\"b"}, 0}, {{"dächer"}, 0}};
  for (const Case& c : cases) {
    auto match = db.prepare("SELECT rowid FROM t WHERE t MATCH ?1");
    ASSERT_TRUE(match);
    const std::string expression = any_term_expression(c.terms);
    match->bind(1, std::string_view(expression));
    auto row = match->step();
    ASSERT_TRUE(row) << expression << ": " << row.error();
    EXPECT_EQ(*row ? match->int64(0) : 0, c.rowid) << c.terms.front();
  }
}

}  // namespace
}  // namespace orvane::library

// A test fixture that calls commands through the command table against a real
// library in a fresh HOME, with scripted dialogs and an inspectable reader
// scope.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "commands/table.h"
#include "library/database.h"
#include "platform/reader_scope.h"
#include "platform/scripted_dialogs.h"
#include "support/temp_home.h"

namespace orvane::test_support {

using Json = nlohmann::ordered_json;

// Refuses the paths it is given; allows the rest (remembering them).
class RefusingScope final : public platform::ReaderScope {
 public:
  explicit RefusingScope(std::set<std::string> refused) : refused_(std::move(refused)) {}
  Result<void> allow_file(const std::string& path) override {
    if (refused_.contains(path)) return fail("path is outside the allowed scope");
    allowed.push_back(path);
    return {};
  }
  std::vector<std::string> allowed;

 private:
  std::set<std::string> refused_;
};

class LibraryTest : public ::testing::Test {
 protected:
  // Runs a command with the given dialog picks; the reply's JSON or the
  // error text.
  Result<Json> run(std::string_view name, const nlohmann::json& args = nlohmann::json::object(),
                   std::vector<std::filesystem::path> picks = {},
                   platform::ReaderScope* scope = nullptr) {
    platform::ScriptedDialogs dialogs(std::move(picks), std::nullopt);
    commands::CommandContext context =
        commands::for_call({.dialogs = &dialogs, .reader_scope = scope ? scope : &scope_});
    auto outcome = commands::dispatch(context, name, args);
    if (!outcome) return fail("not a command");
    if (!*outcome) return fail(outcome->error());
    return (*outcome)->to_json();
  }

  Json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object(),
          std::vector<std::filesystem::path> picks = {}) {
    auto result = run(name, args, std::move(picks));
    EXPECT_TRUE(result) << name << ": " << result.error();
    return result ? *result : Json();
  }

  std::string error(std::string_view name, const nlohmann::json& args = nlohmann::json::object(),
                    std::vector<std::filesystem::path> picks = {}) {
    auto result = run(name, args, std::move(picks));
    EXPECT_FALSE(result) << name << " unexpectedly succeeded";
    return result ? std::string() : result.error();
  }

  // Writes a file in the home directory and registers it; the document id.
  std::string add(const std::string& name, const std::string& contents) {
    const auto path = home_.write_file(name, contents);
    return ok("open_local_document", nlohmann::json::object(), {path})["library_record"]["id"]
        .get<std::string>();
  }

  nlohmann::json by_id(const std::string& id) { return {{"documentId", id}}; }

  library::Database db() {
    auto opened = library::open_library_database(home_.library());
    EXPECT_TRUE(opened) << opened.error();
    return std::move(*opened);
  }

  void exec(const std::string& sql) {
    auto database = db();
    auto done = database.exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error();
  }

  std::int64_t count(const std::string& sql) {
    auto database = db();
    auto stmt = database.prepare(sql);
    EXPECT_TRUE(stmt) << stmt.error();
    EXPECT_TRUE(stmt->step_row());
    return stmt->int64(0);
  }

  TempHome home_;
  platform::AllowSet scope_;
};

}  // namespace orvane::test_support

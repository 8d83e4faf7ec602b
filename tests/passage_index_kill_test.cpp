// The relevance index is written in the same transaction as the passages,
// so a parse killed at any moment leaves both as they were or both new: the
// index then passes FTS5's own check against the passages and answers as a
// rebuild from scratch does.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "library/database.h"
#include "library/passage_index.h"
#include "retrieval/relevance_ranking.h"
#include "support/temp_home.h"

extern char** environ;

namespace orvane {
namespace {

using test_support::TempHome;

// A text long enough that parsing it takes a good part of a second (the
// kills below are timed from how long a parse of it takes on this build).
std::string long_text(int seed) {
  static constexpr std::string_view kWords[] = {
      "engine", "valve",  "pressure", "häuser", "数据库", "piston", "cooling",
      "fuel",   "gasket", "bearing",  "torque", "brake",  "clutch", "sensor"};
  std::string text;
  for (int paragraph = 0; text.size() < 2'000'000; ++paragraph) {
    text += "Section " + std::to_string(paragraph) + "\n\n";
    for (int word = 0; word < 180; ++word) {
      text += kWords[(paragraph * 7 + word * (seed + 3)) % std::size(kWords)];
      text += word % 15 == 14 ? ".\n" : " ";
    }
    text += "\n\n";
  }
  return text;
}

pid_t start_cli(const std::vector<std::string>& args) {
  std::vector<std::string> all{ORVANE_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, ORVANE_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

std::vector<std::string> answer_ids(const std::filesystem::path& library) {
  std::vector<std::string> ids;
  for (std::string_view query : {"engine pressure", "Häuser", "数据库 sensor", "torque brake"}) {
    auto found = retrieval::rank_passages(library, std::nullopt, query, 20,
                                          retrieval::PassageRanking::kRelevance);
    EXPECT_TRUE(found) << (found ? std::string() : found.error().text());
    if (!found) continue;
    for (const auto& passage : *found) {
      ids.push_back(passage.chunk_id + ":" + std::to_string(passage.score));
    }
  }
  return ids;
}

TEST(PassageIndexKill, AParseKilledMidwayLeavesAConsistentIndex) {
  TempHome home;
  std::vector<std::string> documents;
  for (int seed = 0; seed < 2; ++seed) {
    const auto file = home.write_file("book" + std::to_string(seed) + ".txt", long_text(seed));
    auto opened = test_support::run_cli({"call", "open_local_document", "--pick", file.string()});
    ASSERT_EQ(opened.exit_code, 0) << opened.err;
    documents.push_back(nlohmann::json::parse(opened.out)["library_record"]["id"]);
  }
  // The first document is parsed in full, and timed; the second, as long, is
  // killed at moments spread over a parse as long (a sanitizer build parses
  // several times slower), a parse that replaces the passages of one before.
  const auto start = std::chrono::steady_clock::now();
  auto parsed = test_support::run_cli(
      {"call", "parse_local_document", nlohmann::json{{"documentId", documents[0]}}.dump()});
  ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
  const auto parse_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();

  int killed_midway = 0;
  for (const int percent : {5, 20, 40, 60, 80, 95}) {
    const auto delay_ms = parse_ms * percent / 100;
    const pid_t child = start_cli(
        {"call", "parse_local_document", nlohmann::json{{"documentId", documents[1]}}.dump()});
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) ++killed_midway;

    auto db = library::open_library_database(home.library());
    ASSERT_TRUE(db) << db.error();
    auto checked = library::check_passage_index(*db);
    ASSERT_TRUE(checked) << "killed after " << delay_ms << " ms: " << checked.error();
    const auto before = answer_ids(home.library());
    ASSERT_TRUE(library::rebuild_passage_index(*db));
    EXPECT_EQ(answer_ids(home.library()), before) << "killed after " << delay_ms << " ms";
  }
  // Most kills land before the parse ends, or the test proves nothing.
  EXPECT_GE(killed_midway, 3);
}

}  // namespace
}  // namespace orvane

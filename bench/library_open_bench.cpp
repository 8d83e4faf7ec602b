// What one command's library open costs: resolve + open + schema batch +
// version upsert + close, next to the same open with the schema batch skipped,
// and the whole init_local_library command (open plus six counting queries).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/table.h"
#include "library/database.h"

namespace {

using namespace orvane;

std::filesystem::path make_home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  setenv("HOME", pattern.c_str(), 1);
  unsetenv("USERPROFILE");
  return pattern;
}

// All iterations share one context and one home, so only the first call creates the library; the
// rest time the open of an existing one.
void BM_InitLocalLibrary(benchmark::State& state) {
  const auto home = make_home();
  commands::CommandContext context = commands::for_call({});
  for (auto _ : state) {
    auto reply = commands::dispatch(context, "init_local_library", nlohmann::json::object());
    if (!reply || !*reply) state.SkipWithError("init_local_library failed");
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_InitLocalLibrary)->Iterations(1000)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OpenLibraryDatabase(benchmark::State& state) {
  const auto home = make_home();
  for (auto _ : state) {
    auto dir = library::resolve_library_directory();
    auto db = library::open_library_database(*dir);
    if (!db) state.SkipWithError("open failed");
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_OpenLibraryDatabase)->Iterations(1000)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OpenWithoutSchemaBatch(benchmark::State& state) {
  // One full open before the loop creates the schema, including local_settings, which the loop
  // below writes without running the schema batch.
  const auto home = make_home();
  (void)library::open_library_database(*library::resolve_library_directory());
  for (auto _ : state) {
    auto dir = library::resolve_library_directory();
    auto db = library::Database::open(library::database_path(*dir));
    // The busy timeout and foreign_keys are settings of each SQLite connection, so every fresh
    // handle must set them again.
    sqlite3_busy_timeout(db->handle(), 5000);
    (void)db->exec("PRAGMA foreign_keys = ON");
    auto now = library::now_seconds();
    // The upsert keeps a single schema_version row and overwrites its value and time on each
    // iteration instead of adding rows.
    auto stmt = db->prepare(
        "INSERT INTO local_settings (key, value, updated_at) VALUES ('schema_version', ?1, ?2) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at");
    (void)stmt->bind(1, std::string_view("3")).bind(2, *now).run();
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_OpenWithoutSchemaBatch)->Iterations(1000)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

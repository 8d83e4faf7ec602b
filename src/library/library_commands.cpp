// init_local_library: creates the library on first use and reports its status.
#include "library/database.h"
#include "library/library_status.h"
#include "shell/commands/command_bodies.h"

namespace orvane::commands {

Result<Reply> init_local_library(CommandContext&, const CommandArgs&) {
  auto directory = library::resolve_library_directory();
  if (!directory) return fail(directory.error());
  auto db = library::open_library_database(*directory);
  if (!db) return fail(db.error());
  auto status = library::read_library_status(*db, *directory);
  if (!status) return fail(status.error());
  return Reply::of(library::to_json(*status));
}

}  // namespace orvane::commands

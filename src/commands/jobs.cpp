// Background jobs: the list the page shows, and cancelling one. The page
// cancels through the control path of its transport (never behind the
// command thread); this command does the same for `call` and scripts.
#include <algorithm>

#include "commands/table.h"
#include "jobs/job_runner.h"
#include "jobs/job_store.h"

namespace orvane::commands {
namespace {

struct JobIdArgs {
  std::string job_id;
  static constexpr auto fields = std::tuple{arg("jobId", &JobIdArgs::job_id)};
};

// The jobs on record, with what this program knows beyond the record (that
// a running job was resumed, and the jobs it runs that are kept nowhere).
Result<Reply> list_jobs(CommandContext& context, const NoArgs&) {
  return with_library(context, [&](const std::filesystem::path& directory) {
    auto stored = jobs::list_stored_jobs(directory);
    if (!stored) return stored;
    if (context.jobs != nullptr) {
      for (const auto& running : context.jobs->active()) {
        const auto same = std::ranges::find(*stored, running.id, &jobs::JobInfo::id);
        if (same != stored->end()) {
          *same = running;
        } else {
          // Work on no one document (a folder import) is not on record.
          stored->insert(stored->begin(), running);
        }
      }
    }
    return stored;
  });
}

Result<Reply> cancel_job(CommandContext& context, const JobIdArgs& args) {
  return with_library(context, [&](const std::filesystem::path& directory) -> Result<bool> {
    if (context.jobs != nullptr) return context.jobs->cancel(directory, args.job_id);
    return jobs::cancel_stored_job(directory, args.job_id, context.now() / 1000);
  });
}

}  // namespace

std::vector<Command> job_commands() {
  return {
      row<list_jobs>("list_jobs", "R.JobInfo[]"),
      row<cancel_job>("cancel_job", "boolean"),
  };
}

}  // namespace orvane::commands

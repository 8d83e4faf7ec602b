#include "jobs/folder_import_job.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "ingest/file_import.h"
#include "ingest/import.h"
#include "library/database.h"
#include "text/unicode.h"

namespace orvane::jobs {
namespace {

// Files read side by side wait here for the writer, at most this many, so a
// writer behind a slow disk holds up the readers rather than memory.
constexpr std::size_t kMostWaiting = 8;

class FolderImportJob final : public JobKind {
 public:
  FolderImportJob(const std::filesystem::path& folder, ingest::FolderListing listing,
                  std::function<std::int64_t()> now)
      : entries_(std::move(listing.documents)), now_(std::move(now)) {
    summary_.folder = text::repair_utf8(folder.native());
    for (auto& problem : listing.problems) {
      summary_.failed.push_back({std::move(problem.relative), std::move(problem.reason)});
    }
    if (!entries_.empty()) current_ = entries_.front().name;
  }

  ~FolderImportJob() override { stop_writer(); }

  std::string_view name() const override { return kFolderImportJob; }

  // What the library holds is read once, here: a file then needs no query
  // of its own to be found unchanged.
  Result<void> check(const JobTarget& target) override {
    auto db = library::open_library_database(target.library);
    if (!db) return fail(db.error());
    auto recorded = ingest::load_recorded_files(*db);
    if (!recorded) return fail(recorded.error());
    recorded_ = std::move(*recorded);
    return {};
  }

  Result<std::vector<std::uint32_t>> pending(const JobTarget&,
                                             const std::vector<std::uint32_t>& units) override {
    return units;
  }

  Result<bool> run_unit(const JobTarget& target, std::uint32_t unit,
                        const platform::CancelFlag& cancel) override {
    const ingest::FolderEntry& entry = entries_.at(unit);
    {
      std::lock_guard lock(mutex_);
      current_ = entry.name;
      cancel_ = &cancel;
    }
    // Whatever a reader throws is this file's failure, not the job's.
    Result<std::optional<ingest::PreparedFile>> prepared;
    try {
      prepared = prepare_one(entry, cancel);
    } catch (...) {
      prepared = fail(std::string(ingest::kAnalysisFailed));
    }
    if (!prepared) {
      std::lock_guard lock(mutex_);
      summary_.failed.push_back({entry.relative, prepared.error()});
    } else if (*prepared) {
      hand_to_writer(target, {entry.relative, std::move(**prepared)}, cancel);
    }
    return true;
  }

  // Every file read is stored (or dropped after a cancel) before the
  // summary is final.
  Result<void> finish(const JobTarget&) override {
    stop_writer();
    return {};
  }

  std::string progress_text(std::uint32_t done, std::uint32_t total, bool) const override {
    std::lock_guard lock(mutex_);
    return "Importing " + std::to_string(std::min(done + 1, total)) + " of " +
           std::to_string(total) + ": " + current_;
  }

  void describe(JobInfo& info) const override {
    std::lock_guard lock(mutex_);
    info.summary = summary_;
    if (info.state == "queued" || info.state == "running") {
      info.summary->current = current_;
      return;
    }
    // Failures listed in the order of the walk, whichever worker hit them.
    std::ranges::stable_sort(info.summary->failed, {}, &ImportFailure::file);
    info.message =
        (info.state == "cancelled" ? "Import cancelled. " : "") + summary_text(*info.summary);
  }

 private:
  struct Waiting {
    std::string relative;
    ingest::PreparedFile file;
  };

  // The file read and split; none when it is in the library as it is (or
  // the import was cancelled).
  Result<std::optional<ingest::PreparedFile>> prepare_one(const ingest::FolderEntry& entry,
                                                          const platform::CancelFlag& cancel) {
    if (cancel.cancelled()) return std::nullopt;
    auto stamp = ingest::stamp_file(entry.path);
    if (!stamp) return fail("The file could not be read: " + stamp.error());
    const std::string path_text = ingest::describe_picked_file(entry.path).path;
    std::string document_id;
    if (const auto it = recorded_.find(path_text); it != recorded_.end()) {
      if (ingest::is_current(it->second, *stamp)) {
        std::lock_guard lock(mutex_);
        ++summary_.skipped;
        return std::nullopt;
      }
      document_id = it->second.document_id;
    } else {
      document_id = library::new_record_id("local", now_ms());
    }
    auto prepared = ingest::prepare_file(entry.path, std::move(document_id), *stamp);
    if (!prepared) return fail(prepared.error());
    return std::optional<ingest::PreparedFile>(std::move(*prepared));
  }

  void hand_to_writer(const JobTarget& target, Waiting waiting,
                      const platform::CancelFlag& cancel) {
    std::unique_lock lock(mutex_);
    // A cancel is seen within a moment even though nothing signals it here.
    while (waiting_.size() >= kMostWaiting && !cancel.cancelled()) {
      room_.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (cancel.cancelled()) return;
    waiting_.push_back(std::move(waiting));
    if (!writer_.joinable()) {
      writer_ = std::thread([this, library = target.library] { write(library); });
    }
    arrived_.notify_one();
  }

  // The one writer: takes whatever has arrived and stores it in one
  // transaction, until finish() closes the queue.
  void write(const std::filesystem::path& library) {
    std::unique_lock lock(mutex_);
    for (;;) {
      arrived_.wait(lock, [&] { return !waiting_.empty() || closing_; });
      if (waiting_.empty()) return;
      std::vector<Waiting> batch(std::make_move_iterator(waiting_.begin()),
                                 std::make_move_iterator(waiting_.end()));
      waiting_.clear();
      room_.notify_all();
      // Nothing is stored after a cancel; what was stored before stays.
      if (cancel_ != nullptr && cancel_->cancelled()) continue;
      lock.unlock();
      std::vector<ingest::PreparedFile> files;
      for (auto& waiting : batch) files.push_back(std::move(waiting.file));
      auto outcomes = ingest::store_prepared_files(library, std::move(files), now_ms());
      lock.lock();
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (outcomes[i]) {
          ++summary_.imported;
        } else {
          summary_.failed.push_back({batch[i].relative, outcomes[i].error()});
        }
      }
    }
  }

  void stop_writer() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    arrived_.notify_all();
    if (writer_.joinable()) writer_.join();
  }

  std::int64_t now_ms() const {
    return now_ ? now_()
                : std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  }

  const std::vector<ingest::FolderEntry> entries_;
  const std::function<std::int64_t()> now_;
  std::map<std::string, ingest::RecordedFile, std::less<>> recorded_;  // read-only after check()
  mutable std::mutex mutex_;
  std::condition_variable arrived_;  // a file waits for the writer, or the queue closed
  std::condition_variable room_;     // the writer took the waiting files
  std::deque<Waiting> waiting_;
  bool closing_ = false;
  const platform::CancelFlag* cancel_ = nullptr;  // the job's, alive as long as it runs
  std::string current_;                           // the file started last, named in the progress
  FolderImportSummary summary_;
  std::thread writer_;
};

}  // namespace

std::unique_ptr<JobKind> make_folder_import_job(const std::filesystem::path& folder,
                                                ingest::FolderListing listing,
                                                std::function<std::int64_t()> now) {
  return std::make_unique<FolderImportJob>(folder, std::move(listing), std::move(now));
}

std::string summary_text(const FolderImportSummary& summary) {
  std::string text = "Imported " + std::to_string(summary.imported) + ", skipped " +
                     std::to_string(summary.skipped) + " (already in the library), failed " +
                     std::to_string(summary.failed.size()) + ".";
  for (const auto& failure : summary.failed) text += "\n" + failure.file + ": " + failure.reason;
  return text;
}

}  // namespace orvane::jobs

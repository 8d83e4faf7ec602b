/*
 * Lists the documents under a chosen folder. list_folder_documents checks the folder, resolves its
 * real path and hands that path to a Walker. The Walker reads each folder's names, closes the
 * folder, sorts the names bytewise and visits them depth first. One set of device and inode pairs
 * is shared by the whole walk, so a folder or file reached twice through links is taken once and
 * link loops end. Links are followed only when their target resolves inside the root. Unreadable
 * folders and unusable files become problems in the listing instead of failing the walk.
 */
#include "ingest/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "ingest/import.h"
#include "library/formats.h"
#include "platform/os_error.h"
#include "text/unicode.h"

namespace orvane::ingest {
namespace {

using FileKey = std::pair<dev_t, ino_t>;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The path with every link resolved, or empty when it cannot be resolved
// (a dangling link).
std::string resolved(const std::filesystem::path& path) {
  // realpath with a null buffer allocates its result, which std::free releases.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool below(std::string_view path, std::string_view root) {
  // Every absolute path lies below the root folder "/".
  if (root == "/") return true;
  // The character after the prefix must be '/', so /data/ab is not below /data.
  return path == root ||
         (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

class Walker {
 public:
  explicit Walker(std::string root) : root_(std::move(root)) {}

  void walk(const std::filesystem::path& dir, const std::string& relative) {
    DirHandle handle(::opendir(dir.c_str()));
    if (!handle) {
      listing_.problems.push_back(
          {shown(relative.empty() ? "." : relative),
           "This folder could not be read: " + platform::os_error_text(errno)});
      return;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end of the folder and on error; resetting errno to 0
    // beforehand tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(handle.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // The names read before the error are still visited.
    if (errno != 0) {
      listing_.problems.push_back(
          {shown(relative.empty() ? "." : relative),
           "This folder could not be read to its end: " + platform::os_error_text(errno)});
    }
    handle.reset();  // one open folder at a time, however deep the tree
    // Sorted bytewise so the listing order does not depend on the file system's own order.
    std::ranges::sort(names);
    for (const std::string& name : names) {
      visit(dir / name, relative.empty() ? name : relative + "/" + name, name);
    }
  }

  // True only the first time a given device and inode pair is met.
  bool enter(const struct stat& info) { return seen_.insert({info.st_dev, info.st_ino}).second; }

  FolderListing take() { return std::move(listing_); }

 private:
  static std::string shown(const std::string& relative) { return text::repair_utf8(relative); }

  void visit(const std::filesystem::path& path, const std::string& relative,
             const std::string& name) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return;  // gone since the folder was read
    if (S_ISLNK(link.st_mode)) {
      // Followed only while it stays inside the chosen folder.
      const std::string target = resolved(path);
      // Dangling links and links whose target lies outside the root are skipped without recording
      // a problem.
      if (target.empty() || !below(target, root_)) return;
    }
    struct stat info {};
    // stat follows links, so the target's type and identity decide what happens next.
    if (::stat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
      // Hidden folders are skipped; hidden files are not.
      if (name.starts_with('.')) return;
      if (!enter(info)) return;  // a loop, or a folder reached before
      walk(path, relative);
      return;
    }
    if (!S_ISREG(info.st_mode) || library::find_document_format(path) == nullptr) return;
    // A file reached again through a link or a hard link is listed once, under the first name met
    // in sorted order.
    if (!seen_.insert({info.st_dev, info.st_ino}).second) return;
    if (auto usable = check_picked_file(path); !usable) {
      listing_.problems.push_back({shown(relative), usable.error()});
      return;
    }
    listing_.documents.push_back({path, name, relative});
  }

  std::string root_;
  std::set<FileKey> seen_;
  FolderListing listing_;
};

}  // namespace

Result<FolderListing> list_folder_documents(const std::filesystem::path& folder) {
  const std::string shown = text::repair_utf8(folder.native());
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return fail("Unable to add the folder " + shown + ": " + platform::os_error_text(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    return fail("Unable to add the folder " + shown + ": it is not a folder.");
  }
  // Resolved link targets are compared with the root, so the root must be resolved too.
  std::string root = resolved(folder);
  if (root.empty()) {
    return fail("Unable to add the folder " + shown + ": " + platform::os_error_text(errno));
  }
  // Opened once up front so an unreadable top folder fails the whole call instead of becoming a
  // problem entry.
  DirHandle probe(::opendir(folder.c_str()));
  if (!probe) {
    return fail("Unable to add the folder " + shown + ": " + platform::os_error_text(errno));
  }
  probe.reset();
  Walker walker(std::move(root));
  // Marks the root as seen, so a link back to it is never entered.
  walker.enter(info);
  walker.walk(folder, "");
  return walker.take();
}

}  // namespace orvane::ingest

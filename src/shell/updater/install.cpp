/*
 * Turns a downloaded ZIP package into a new installation and puts it in place of the old one.
 * installation_folder accepts only a running program that sits in a bin folder whose parent holds
 * the marker. Staging::create makes a scratch folder beside that installation, and the folder is
 * removed when the Staging is destroyed. unpack_package classifies and checks each entry through
 * describe, and an Unpacker writes files and folders as they come but holds links back until the
 * end. check_unpacked then confirms the result is an installation, and swap_folders exchanges it
 * with the old folder, or uses two renames where exchange is unsupported.
 */
#include "shell/updater/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"
#include "text/size_text.h"

namespace orvane::updater {
namespace fs = std::filesystem;
namespace {

std::string os_error(int error) {
  return std::strerror(error);
}

// Every package fault carries this one prefix, which callers and tests use to tell it from other
// failures.
std::string bad_package(std::string_view why) {
  return "The update package cannot be installed: " + std::string(why);
}

// "a/b/c" or "a/b/" (a folder): non-empty parts, none "." or "..", no
// backslash (a Windows separator would name a different file here).
bool is_safe_relative(std::string_view name, bool allow_trailing_slash) {
  // A leading slash would make the path absolute, and an empty name names nothing.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos) {
    return false;
  }
  // Only one trailing slash is dropped, so "a//" becomes "a/" and then fails on its empty last
  // part.
  if (allow_trailing_slash && name.ends_with('/')) name.remove_suffix(1);
  while (true) {
    // Example: "bin/x" yields "bin", then "x" with end equal to the remaining size, so it is
    // accepted; "bin//x" yields an empty second part and is refused.
    const std::size_t end = std::min(name.find('/'), name.size());
    const std::string_view part = name.substr(0, end);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == name.size()) return true;
    name.remove_prefix(end + 1);
  }
}

// Deleters let unique_ptr release the libzip handles on every early return; zip_discard closes the
// archive without writing anything back.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

enum class EntryKind { file, folder, link };

struct Entry {
  zip_uint64_t index = 0;
  std::string name;
  EntryKind kind = EntryKind::file;
  bool executable = false;
};

// Reads one entry's raw name and Unix mode, decides its kind, and refuses names that would leave
// the destination, so nothing is written for a bad entry.
Result<Entry> describe(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  if (raw == nullptr) return fail(bad_package(zip_strerror(archive)));
  Entry entry{.index = index, .name = raw};
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
    return fail(bad_package(zip_strerror(archive)));
  }
  // Archives made on Unix keep st_mode in the upper 16 bits of the external attributes, so 0100755
  // arrives as 0100755 << 16; for any other system the mode stays 0.
  const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
  // A trailing slash makes a folder whatever the mode says.
  if (entry.name.ends_with('/') || S_ISDIR(mode)) {
    entry.kind = EntryKind::folder;
  } else if (S_ISLNK(mode)) {
    entry.kind = EntryKind::link;
  } else if (mode != 0 && !S_ISREG(mode)) {
    return fail(bad_package("the entry " + entry.name + " is not a file, folder or link."));
  }
  // Only the owner's execute bit is kept; write_file turns it into 0755 or 0644, so setuid and
  // group or world write bits never reach the disk.
  entry.executable = (mode & S_IXUSR) != 0;
  // Only folders may end in a slash; a file or link named "x/" is refused.
  if (!is_safe_relative(entry.name, entry.kind == EntryKind::folder)) {
    return fail(bad_package("the entry name \"" + entry.name + "\" leaves its folder."));
  }
  return entry;
}

// Writes the entries into destination_ and keeps one running byte count across every file, so the
// size limit applies to the whole package.
class Unpacker {
 public:
  Unpacker(zip_t* archive, fs::path destination, UnpackLimits limits)
      : archive_(archive), destination_(std::move(destination)), limits_(limits) {}

  Result<void> write_folder(const Entry& entry) {
    std::error_code ec;
    // An already existing folder is not an error here, so a folder entry may repeat or follow
    // files inside it.
    fs::create_directories(destination_ / entry.name, ec);
    if (ec) return fail(bad_package(entry.name + ": " + ec.message()));
    return {};
  }

  Result<void> write_file(const Entry& entry) {
    const fs::path target = destination_ / entry.name;
    std::error_code ec;
    // Parents are created because an archive need not list a folder before the files in it.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(bad_package(entry.name + ": " + ec.message()));
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive_, entry.index, 0));
    if (!file) return fail(bad_package(entry.name + ": " + zip_strerror(archive_)));
    // O_EXCL: an entry named twice, or a name clashing with a folder, fails
    // rather than overwriting what an earlier entry wrote.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          entry.executable ? 0755 : 0644);
    if (fd < 0) return fail(bad_package(entry.name + ": " + os_error(errno)));
    const platform::UniqueFd owned(fd);
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) return fail(bad_package(entry.name + ": " + zip_file_strerror(file.get())));
      if (n == 0) break;
      // The count uses the bytes actually decompressed, not the sizes the archive declares.
      // Example: with a 1000-byte limit, two 600-byte files stop partway through the second.
      total_ += static_cast<std::uint64_t>(n);
      if (total_ > limits_.max_total_bytes) {
        return fail(bad_package("it unpacks to more than " +
                                text::size_text(limits_.max_total_bytes) + "."));
      }
      // write may accept fewer bytes than asked, so the loop resumes at done; EINTR is retried.
      for (zip_int64_t done = 0; done < n;) {
        const ssize_t wrote = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (wrote < 0 && errno == EINTR) continue;
        // A write that returns 0 is treated as a failure so the loop cannot spin forever.
        if (wrote <= 0) return fail(bad_package(entry.name + ": " + os_error(errno)));
        done += wrote;
      }
    }
    // The new version must be on disk before the swap makes it the only one.
    if (::fsync(fd) != 0) return fail(bad_package(entry.name + ": " + os_error(errno)));
    return {};
  }

  // A link's target is its entry's contents, read in a single read of at most PATH_MAX bytes.
  Result<void> write_link(const Entry& entry) {
    std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive_, entry.index, 0));
    if (!file) return fail(bad_package(entry.name + ": " + zip_strerror(archive_)));
    char target[PATH_MAX];
    const zip_int64_t n = zip_fread(file.get(), target, sizeof target);
    if (n < 0) return fail(bad_package(entry.name + ": " + zip_file_strerror(file.get())));
    const std::string_view to(target, static_cast<std::size_t>(n));
    // A read that fills the whole buffer may be truncated and is refused; an embedded NUL would
    // cut the target short at c_str(); a target must be relative and free of "." and "..".
    if (n == static_cast<zip_int64_t>(sizeof target) || to.find('\0') != std::string_view::npos ||
        !is_safe_relative(to, false)) {
      return fail(bad_package("the link " + entry.name + " points outside its folder."));
    }
    const fs::path where = destination_ / entry.name;
    std::error_code ec;
    fs::create_directories(where.parent_path(), ec);
    if (ec) return fail(bad_package(entry.name + ": " + ec.message()));
    // symlink fails when the name already exists, so a link cannot replace a file or folder
    // written earlier.
    if (::symlink(std::string(to).c_str(), where.c_str()) != 0) {
      return fail(bad_package(entry.name + ": " + os_error(errno)));
    }
    return {};
  }

 private:
  // Borrowed from unpack_package, which owns and closes the archive.
  zip_t* archive_;
  fs::path destination_;
  UnpackLimits limits_;
  // Decompressed bytes so far, summed across all files.
  std::uint64_t total_ = 0;
};

}  // namespace

// Example: /opt/o/bin/orvane-tutor gives /opt/o, and only if its parent folder is named "bin" and
// /opt/o holds the marker.
Result<fs::path> installation_folder(const fs::path& executable) {
  const fs::path folder = executable.parent_path().parent_path();
  std::error_code ec;
  if (executable.parent_path().filename() != "bin" ||
      !fs::is_regular_file(folder / kInstallMarker, ec)) {
    return fail(
        "This copy of Orvane Tutor is not installed in a folder of its own, so it cannot "
        "update itself. Update it the way it was installed.");
  }
  return folder;
}

Result<Staging> Staging::create(const fs::path& installation) {
  const fs::path parent = installation.parent_path();
  // Both the folder (its old contents are removed afterwards) and its parent
  // (where the new one is made and the two are exchanged) must be ours to
  // change; access() answers for this user.
  for (const fs::path& needed : {parent, installation}) {
    if (::access(needed.c_str(), W_OK) != 0) {
      return fail("The update cannot be installed: " + needed.string() +
                  " cannot be changed by this user (" + os_error(errno) +
                  "). Ask an administrator to update Orvane Tutor, or install it in a "
                  "folder of your own.");
    }
  }
  // Example: for /home/u/orvane-tutor the pattern is /home/u/.orvane-tutor-update-XXXXXX; mkdtemp
  // replaces the X's in place. Keeping it in the same parent lets the later rename stay on one
  // file system.
  std::string pattern = (parent / ("." + installation.filename().string() + "-update-XXXXXX"));
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail("The update cannot be installed: " + parent.string() + ": " + os_error(errno));
  }
  return Staging(fs::path(pattern));
}

// The moved-from object is left with an empty path, so its destructor removes nothing.
Staging::Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, {})) {}

// Removal errors are ignored, so destruction never throws.
Staging::~Staging() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Result<void> unpack_package(const fs::path& zip, const fs::path& destination,
                            const UnpackLimits& limits) {
  int error = 0;
  // ZIP_CHECKCONS asks libzip to check the archive's consistency when opening it.
  std::unique_ptr<zip_t, ZipDiscard> archive(
      zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    // zip_open reports only an error code, which is turned into libzip's text here.
    zip_error_t details;
    zip_error_init_with_code(&details, error);
    std::string text = bad_package(zip_error_strerror(&details));
    zip_error_fini(&details);
    return fail(std::move(text));
  }
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // A negative count (a libzip error) is refused along with an archive holding too many entries.
  if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries) {
    return fail(
        bad_package("it holds more than " + std::to_string(limits.max_entries) + " entries."));
  }
  std::error_code ec;
  // create_directory returns false when the folder already exists; that is refused so entries
  // never mix with earlier contents. The parent must already exist.
  if (!fs::create_directory(destination, ec) || ec) {
    return fail(bad_package(destination.string() + ": " +
                            (ec ? ec.message() : std::string("already exists"))));
  }
  Unpacker unpacker(archive.get(), destination, limits);
  std::vector<Entry> links;
  for (zip_int64_t i = 0; i < count; ++i) {
    auto entry = describe(archive.get(), static_cast<zip_uint64_t>(i));
    if (!entry) return fail(entry.error());
    Result<void> written;
    switch (entry->kind) {
      case EntryKind::folder:
        written = unpacker.write_folder(*entry);
        break;
      case EntryKind::file:
        written = unpacker.write_file(*entry);
        break;
      case EntryKind::link:
        // Links wait until every file and folder is written, so no later entry's path can pass
        // through one.
        links.push_back(std::move(*entry));
        break;
    }
    if (!written) return written;
  }
  // Example: "lib" -> "bin" followed by "lib/x" first makes lib as a real folder for the file, and
  // the link then fails with "File exists".
  for (const Entry& link : links) {
    if (auto written = unpacker.write_link(link); !written) return written;
  }
  return {};
}

Result<void> check_unpacked(const fs::path& unpacked) {
  std::error_code ec;
  // symlink_status does not follow links, so a link named bin/orvane-tutor is not accepted as the
  // program.
  const auto program = fs::symlink_status(unpacked / kProgramInFolder, ec);
  if (!fs::is_regular_file(unpacked / kInstallMarker, ec) || !fs::is_regular_file(program) ||
      ::access((unpacked / kProgramInFolder).c_str(), X_OK) != 0) {
    return fail(bad_package(std::string("it does not hold ") + kProgramInFolder + " and " +
                            kInstallMarker + "."));
  }
  return {};
}

// With RENAME_EXCHANGE both paths stay present throughout; afterwards unpacked names the old
// version.
Result<void> swap_folders(const fs::path& unpacked, const fs::path& installation) {
  if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, installation.c_str(), RENAME_EXCHANGE) ==
      0) {
    return {};
  }
  // EINVAL comes from a file system without exchange support and ENOSYS from a kernel without
  // renameat2; every other error is reported as it is.
  if (errno != EINVAL && errno != ENOSYS) {
    return fail("The update cannot be installed: " + installation.string() + ": " +
                os_error(errno));
  }
  // A file system without exchange: two renames, putting the old version
  // back if the second fails.
  const fs::path aside = unpacked.parent_path() / "previous";
  if (::rename(installation.c_str(), aside.c_str()) != 0) {
    return fail("The update cannot be installed: " + installation.string() + ": " +
                os_error(errno));
  }
  if (::rename(unpacked.c_str(), installation.c_str()) != 0) {
    // errno is saved because the restoring rename may overwrite it; that rename's own result is
    // ignored.
    const int error = errno;
    ::rename(aside.c_str(), installation.c_str());
    return fail("The update cannot be installed: " + installation.string() + ": " +
                os_error(error));
  }
  return {};
}

}  // namespace orvane::updater

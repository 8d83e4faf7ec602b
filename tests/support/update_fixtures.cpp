/*
 * Builds the material for self-updater tests. It makes minisign key pairs and signatures by
 * running the minisign program, and writes ZIP packages with libzip that carry unix modes in their
 * external attributes. It also writes installation folders and takes snapshots that compare a
 * folder before and after. Key folders and temporary folders come from mkdtemp, and their
 * destructors delete them with remove_tree after giving permissions back. read_file and write_file
 * are the byte-level helpers the other functions use.
 */
#include "support/update_fixtures.h"

#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvane::test_support {
namespace fs = std::filesystem;
namespace {

fs::path make_temp(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Puts the minisign path in front of args and runs it to completion. stdin and stdout go to
// /dev/null while stderr is inherited. A failure to start, an abnormal end or a non-zero exit each
// throw.
void run_minisign(std::vector<std::string> args) {
  args.insert(args.begin(), ORVANE_MINISIGN_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start minisign");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("minisign failed");
}

// Only folders are given owner permissions back, since deleting an entry needs write and search
// permission on its folder. Symlinks are skipped so nothing outside the tree changes. Each folder
// is fixed when it is visited, before the iterator descends into it.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  // A test may have taken write permission away; give it back so the
  // folder can go.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

}  // namespace

// -G generates a key pair and -W stores it without a password, so later signing needs no input. -p
// and -s put both key files in dir_.
MinisignKeys::MinisignKeys() : dir_(make_temp("orvane-keys")) {
  run_minisign({"-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
}

MinisignKeys::~MinisignKeys() {
  remove_tree(dir_);
}

// Encodes the whole key.pub text, its comment line included, as standard padded base64.
// sodium_base64_ENCODED_LEN counts a terminating NUL, so the string is cut back to the characters
// actually written.
std::string MinisignKeys::public_key_base64() const {
  const std::string text = read_file(dir_ / "key.pub");
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Each call overwrites dir_/last.minisig and returns its text. -t sets the trusted comment, and -l
// asks for the legacy, non-prehashed form.
std::string MinisignKeys::sign(const fs::path& file, const std::string& trusted_comment,
                               bool legacy) const {
  const fs::path signature = dir_ / "last.minisig";
  std::vector<std::string> args{"-S",           "-s", (dir_ / "key.sec").string(), "-m",
                                file.string(),  "-x", signature.string(),          "-t",
                                trusted_comment};
  if (legacy) args.push_back("-l");
  run_minisign(args);
  return read_file(signature);
}

// ZIP_TRUNCATE replaces any archive already at path. Entries are added in the given order, so a
// test controls which one comes first.
void write_package(const fs::path& path, const std::vector<PackageEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const auto& entry : entries) {
    zip_int64_t index = -1;
    if (entry.folder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip frees the copy once it has read it; an empty entry needs none
      // (libzip would not free a zero-length buffer).
      void* copy = nullptr;
      if (!entry.contents.empty()) {
        copy = std::malloc(entry.contents.size());
        std::memcpy(copy, entry.contents.data(), entry.contents.size());
      }
      // The final 1 makes libzip free copy itself.
      zip_source_t* source = zip_source_buffer(archive, copy, entry.contents.size(), 1);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      // A source the archive did not accept still belongs to the caller and is freed here.
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) {
      zip_discard(archive);
      throw std::runtime_error("cannot add " + entry.name);
    }
    // A mode that carries its own file type (a FIFO, say) keeps it.
    const unsigned type = (entry.mode & S_IFMT) != 0 ? 0
                          : entry.link               ? S_IFLNK
                          : entry.folder             ? S_IFDIR
                                                     : S_IFREG;
    // Unix ZIP attributes keep st_mode in the upper 16 bits: a regular file with mode 0755 stores
    // (S_IFREG | 0755) << 16, and a link uses S_IFLNK instead.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     (type | entry.mode) << 16);
  }
  // Sources are read only when zip_close writes the archive. After a failed close the archive is
  // still open, so zip_discard releases it.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string());
  }
}

// Entries keep mode 0644 unless one is given, and the marker file is empty. printf '%s' writes the
// version with no trailing newline, so the restart file holds exactly "{version}".
std::vector<PackageEntry> installation_entries(const std::string& version) {
  return {
      {.name = ".orvane-tutor-install", .contents = ""},
      {.name = "bin/orvane-tutor",
       .contents = "#!/bin/sh\nprintf '%s' '" + version + "' > \"$ORVANE_TEST_RESTARTED\"\n",
       .mode = 0755},
      {.name = "bin/orvane-tutor-cli", .contents = "cli " + version, .mode = 0755},
      {.name = "share/orvane-tutor/about.txt", .contents = "Orvane Tutor " + version},
  };
}

// Writes each entry as a plain file, then sets its permissions to exactly entry.mode, for example
// 0755 on both bin files.
void make_installation(const fs::path& folder, const std::string& version) {
  for (const auto& entry : installation_entries(version)) {
    write_file(folder / entry.name, entry.contents);
    fs::permissions(folder / entry.name, static_cast<fs::perms>(entry.mode));
  }
}

// Keys are paths relative to folder, and std::map keeps them sorted so two snapshots compare
// directly. A value is the octal permission bits, then "link {target}", "folder" or "file
// {contents}": a 0644 file holding x maps to "644 file x". symlink_status makes a link show as a
// link rather than as its target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const auto relative = fs::relative(item.path(), folder).string();
    const auto status = item.symlink_status();
    std::ostringstream line;
    line << std::oct << static_cast<unsigned>(status.permissions()) << ' ';
    if (fs::is_symlink(status)) {
      line << "link " << fs::read_symlink(item.path()).string();
    } else if (fs::is_directory(status)) {
      line << "folder";
    } else {
      line << "file " << read_file(item.path());
    }
    out[relative] = line.str();
  }
  return out;
}

TempFolder::TempFolder() : path_(make_temp("orvane-update")) {}

TempFolder::~TempFolder() {
  remove_tree(path_);
}

// Reads the whole file in binary; throws if it cannot be opened.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders and truncates any existing file. Throws if the stream failed.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace orvane::test_support

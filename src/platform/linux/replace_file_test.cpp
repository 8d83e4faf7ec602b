/*
 * Tests replace_file inside a temporary home folder: the exact bytes and mode of a new or replaced
 * file, failures that leave the earlier file whole with no temporary file beside it, and writing
 * through a symbolic link. names_in lists a folder in sorted order, so a leftover temporary shows
 * up as an extra name, and mode_of keeps only the permission bits.
 */
#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/read_file.h"
#include "support/temp_home.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  orvane::test_support::TempHome home_;
};

TEST_F(ReplaceFileTest, CreatesOrReplacesWithExactlyTheText) {
  const fs::path target = home_.path() / "out.md";
  // umask can only be read by setting it, so it is set to 0022 and restored at once. A new file
  // must get 0666 with the mask's bits cleared, for example 0644 under 0022.
  const mode_t mask = ::umask(0022);
  ::umask(mask);

  ASSERT_TRUE(replace_file(target, "first\n"));
  EXPECT_EQ(read_file(target).value(), "first\n");
  EXPECT_EQ(mode_of(target), 0666 & ~mask);

  // A longer file replaced by a shorter one leaves nothing of the old tail,
  // and the learner's own permission bits stay.
  ASSERT_TRUE(replace_file(target, std::string(50'000, 'x')));
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  // Three bytes with a NUL in the middle replace 50,000: the read-back must be exactly those
  // three, and the 0600 mode set just above must carry over to the new file.
  ASSERT_TRUE(replace_file(target, std::string("a\0b", 3)));
  EXPECT_EQ(read_file(target).value(), std::string("a\0b", 3));
  EXPECT_EQ(mode_of(target), 0600u);
  // Only out.md is left, so no temporary file stayed beside it.
  EXPECT_EQ(names_in(home_.path()), (std::vector<std::string>{"out.md"}));
}

TEST_F(ReplaceFileTest, FailuresLeaveTheEarlierFileWhole) {
  struct Case {
    std::string name;
    fs::path target;
    std::string expected_error;
  };
  const fs::path folder = home_.path() / "folder";
  fs::create_directories(folder / "a-directory");
  home_.write_file("folder/keep.md", "earlier export\n");
  // A missing folder fails when the temporary file is created, before anything is written. A
  // folder as the target fails at the rename with EISDIR.
  const Case cases[] = {
      {"folder removed", home_.path() / "gone" / "out.md",
       "No such file or directory (os error 2)"},
      {"target is a folder", folder / "a-directory", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    auto written = replace_file(c.target, "new text");
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(written.error(), c.expected_error) << c.name;
  }
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"a-directory", "keep.md"}));
  EXPECT_TRUE(fs::is_empty(folder / "a-directory"));

  // A full disk, made with the file-size limit: the write fails part-way, the
  // earlier file keeps its text and the partial one is gone.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring SIGXFSZ turns going past the size limit into a failed write with EFBIG instead of a
  // killed test process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // A 64 KiB limit against a text of 1,000,000 bytes makes the write stop part-way.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto written = replace_file(folder / "keep.md", std::string(1'000'000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(folder / "keep.md").value(), "earlier export\n");
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"a-directory", "keep.md"}));
}

TEST_F(ReplaceFileTest, FollowsASymbolicLink) {
  const fs::path real = home_.write_file("real/study.md", "old");
  const fs::path link = home_.path() / "link.md";
  fs::create_symlink(real, link);
  // The target is replaced through the link: the link stays a link and the real file gets the new
  // text.
  ASSERT_TRUE(replace_file(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(real).value(), "new");
}

}  // namespace
}  // namespace orvane::platform

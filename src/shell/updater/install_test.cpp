// Unpacking update packages written with libzip, including hostile ones.
#include "shell/updater/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/update_fixtures.h"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using test_support::PackageEntry;
using test_support::TempFolder;

// Each test writes package.zip into a fresh temporary folder and unpacks it to "new" beside it.
// Because unpack_package needs a missing destination, tests that unpack again remove out_ first.
class UnpackTest : public ::testing::Test {
 protected:
  Result<void> unpack(const std::vector<PackageEntry>& entries, UnpackLimits limits = {}) {
    test_support::write_package(zip_, entries);
    return unpack_package(zip_, out_, limits);
  }
  TempFolder folder_;
  fs::path zip_ = folder_.path() / "package.zip";
  fs::path out_ = folder_.path() / "new";
};

// Checks that modes are reduced to the owner's execute bit: 04777 becomes 0755 and 0666 becomes
// 0644. The link "share/about" -> "orvane-tutor/about.txt" resolves relative to share/, so reading
// through it must give the fixture's about text for 0.1.2.
TEST_F(UnpackTest, WritesFilesFoldersAndDownwardLinksWithSafeModes) {
  auto entries = test_support::installation_entries("0.1.2");
  entries.push_back({.name = "share/empty/", .mode = 0755, .folder = true});
  entries.push_back({.name = "bin/setuid-helper", .contents = "x", .mode = 04777});
  entries.push_back({.name = "share/orvane-tutor/shared.txt", .contents = "x", .mode = 0666});
  entries.push_back({.name = "share/about", .contents = "orvane-tutor/about.txt", .link = true});
  const auto unpacked = unpack(entries);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_TRUE(check_unpacked(out_));
  // lstat reports a link's own mode rather than its target's; the 07777 mask keeps the setuid,
  // setgid and sticky bits, so a surviving setuid bit would show.
  const auto mode = [&](const char* name) {
    struct stat info {};
    lstat((out_ / name).c_str(), &info);
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode("bin/orvane-tutor"), 0755u);
  EXPECT_EQ(mode("bin/setuid-helper"), 0755u);
  EXPECT_EQ(mode("share/orvane-tutor/about.txt"), 0644u);
  EXPECT_EQ(mode("share/orvane-tutor/shared.txt"), 0644u);
  EXPECT_TRUE(fs::is_directory(out_ / "share/empty"));
  EXPECT_TRUE(fs::is_symlink(out_ / "share/about"));
  EXPECT_EQ(test_support::read_file(out_ / "share/about"), "Orvane Tutor 0.1.2");
}

TEST_F(UnpackTest, RefusesEntriesThatWouldLeaveTheFolderOrOverwrite) {
  const PackageEntry ok{.name = "bin/orvane-tutor", .contents = "#!/bin/sh\n", .mode = 0755};
  struct Case {
    const char* name;
    std::vector<PackageEntry> entries;
    const char* reason;
  };
  // "file through a link" fails because the link is held back: lib/x makes lib a real folder, and
  // then the link named lib cannot be created. "file inside a file" fails when a parent to be
  // created is an existing file. "device" uses 010644, a FIFO with 0644.
  const Case cases[] = {
      {"parent", {ok, {.name = "../escaped", .contents = "x"}}, "leaves its folder"},
      {"parent inside", {{.name = "bin/../../escaped", .contents = "x"}}, "leaves its folder"},
      {"absolute", {{.name = "/tmp/escaped", .contents = "x"}}, "leaves its folder"},
      {"dot", {{.name = "./bin/x", .contents = "x"}}, "leaves its folder"},
      {"empty part", {{.name = "bin//x", .contents = "x"}}, "leaves its folder"},
      {"backslash", {{.name = "bin\\..\\..\\x", .contents = "x"}}, "leaves its folder"},
      {"absolute link",
       {ok, {.name = "etc", .contents = "/etc", .link = true}},
       "points outside its folder"},
      {"upward link",
       {ok, {.name = "up", .contents = "../..", .link = true}},
       "points outside its folder"},
      // "s" -> "." then "t" -> "s/.." would reach the parent although the
      // text of "s/.." stays inside.
      {"link through a link",
       {{.name = "s", .contents = ".", .link = true},
        {.name = "t", .contents = "s/..", .link = true}},
       "points outside its folder"},
      {"file through a link",
       {{.name = "lib", .contents = "bin", .link = true}, {.name = "lib/x", .contents = "x"}},
       "lib: File exists"},
      {"file inside a file",
       {ok, {.name = "bin/orvane-tutor/x", .contents = "x"}},
       "bin/orvane-tutor/x: "},
      {"device", {{.name = "fifo", .contents = "", .mode = 010644}}, "not a file, folder or link"},
  };
  for (const auto& c : cases) {
    // Each case needs an absent destination.
    fs::remove_all(out_);
    const auto unpacked = unpack(c.entries);
    ASSERT_FALSE(unpacked) << c.name;
    EXPECT_TRUE(unpacked.error().starts_with("The update package cannot be installed: ")) << c.name;
    EXPECT_NE(unpacked.error().find(c.reason), std::string::npos)
        << c.name << ": " << unpacked.error();
    // No case may leave an "escaped" file beside the temporary folder.
    EXPECT_FALSE(fs::exists(folder_.path().parent_path() / "escaped")) << c.name;
  }
}

// Two 600-byte files pass a 1000-byte total only until the second file's bytes push the count to
// 1200. The same two entries exceed an entry limit of 1. A file that is not a ZIP fails at open
// with the common prefix.
TEST_F(UnpackTest, StopsAtTheSizeAndEntryLimits) {
  const std::vector<PackageEntry> entries{{.name = "a", .contents = std::string(600, 'a')},
                                          {.name = "b", .contents = std::string(600, 'b')}};
  EXPECT_EQ(test_support::error_of(unpack(entries, {.max_total_bytes = 1000, .max_entries = 10})),
            "The update package cannot be installed: it unpacks to more than 1000 bytes.");
  fs::remove_all(out_);
  EXPECT_EQ(test_support::error_of(unpack(entries, {.max_total_bytes = 1 << 20, .max_entries = 1})),
            "The update package cannot be installed: it holds more than 1 entries.");
  test_support::write_file(zip_, "not a zip archive");
  fs::remove_all(out_);
  EXPECT_TRUE(test_support::error_of(unpack_package(zip_, out_, {}))
                  .starts_with("The update package cannot be installed: "));
}

// The first package lacks the marker. The second has the marker, but its program is 0644, so the
// execute check refuses it.
TEST_F(UnpackTest, AnUnpackedFolderMustHoldTheProgramAndTheMarker) {
  ASSERT_TRUE(unpack({{.name = "bin/orvane-tutor", .contents = "x", .mode = 0755}}));
  EXPECT_FALSE(check_unpacked(out_));
  fs::remove_all(out_);
  ASSERT_TRUE(unpack({{.name = ".orvane-tutor-install", .contents = ""},
                      {.name = "bin/orvane-tutor", .contents = "x", .mode = 0644}}));
  EXPECT_FALSE(check_unpacked(out_));
}

// A folder with the marker is accepted only around bin/. build/orvane-tutor is refused although
// its grandparent holds a marker, and the real installation is refused once its marker is gone.
TEST(InstallationFolderTest, OnlyAMarkedFolderAroundBinIsOurs) {
  TempFolder folder;
  const fs::path app = folder.path() / "orvane-tutor";
  test_support::make_installation(app, "0.1.1");
  EXPECT_EQ(installation_folder(app / "bin" / "orvane-tutor").value_or(""), app);
  test_support::write_file(folder.path() / "build" / "orvane-tutor", "");
  test_support::write_file(folder.path() / ".orvane-tutor-install", "");
  EXPECT_FALSE(installation_folder(folder.path() / "build" / "orvane-tutor"));
  fs::remove(app / ".orvane-tutor-install");
  const auto refused = installation_folder(app / "bin" / "orvane-tutor");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not installed in a folder of its own"), std::string::npos);
}

}  // namespace
}  // namespace orvane::updater

/*
 * Runs get_or_create_device_id in a temporary home: the id's form and that it persists, existing
 * files returned byte for byte, and failures that leave whatever holds the place untouched.
 */
#include "account/device_id.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "platform/read_file.h"
#include "support/temp_home.h"

namespace orvane::account {
namespace {

namespace fs = std::filesystem;
using orvane::test_support::TempHome;

// Current times in nanoseconds since the epoch have at least 19 digits, which is why the pattern
// asks for 19 or more.
TEST(DeviceId, MadeOnceAndStoredExactly) {
  TempHome home;
  auto first = get_or_create_device_id(home.library());
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(
      std::regex_match(*first, std::regex("desktop-[0-9]{19,}-" + std::to_string(getpid()))))
      << *first;
  EXPECT_EQ(platform::read_file(home.library() / "device-id").value(), *first);
  EXPECT_EQ(get_or_create_device_id(home.library()).value(), *first);

  // Deleting the file names the device anew.
  fs::remove(home.library() / "device-id");
  auto second = get_or_create_device_id(home.library());
  ASSERT_TRUE(second) << second.error();
  // The process id is the same, so the ids differ only because the nanosecond count has moved on.
  EXPECT_NE(*second, *first);
}

// Each file is read back afterwards to show that nothing rewrote it, the rejected non-UTF-8 file
// included.
TEST(DeviceId, AnExistingFileIsReturnedAsStoredOrIsTheError) {
  struct Case {
    std::string name;
    std::string content;
    Result<std::string> expected;
  };
  const Case cases[] = {
      {"not trimmed", "  desktop-1-2\n", std::string("  desktop-1-2\n")},
      {"any text counts", "my device ✓", std::string("my device ✓")},
      {"empty file", "", std::string()},
      {"not UTF-8", "desktop-\xc3\x28", fail("stream did not contain valid UTF-8")},
  };
  for (const auto& c : cases) {
    TempHome home;
    const auto file = home.write_file(".orvane-tutor/device-id", c.content);
    EXPECT_EQ(get_or_create_device_id(home.library()), c.expected) << c.name;
    EXPECT_EQ(platform::read_file(file).value(), c.content) << c.name << ": file replaced";
  }
}

// The error comes back as the OS text with its number, and the thing in the way stays as it was.
TEST(DeviceId, FailuresBeforeAnyFile) {
  {
    TempHome home;
    fs::create_directories(home.library() / "device-id");
    EXPECT_EQ(get_or_create_device_id(home.library()),
              Result<std::string>(fail("Is a directory (os error 21)")));
    EXPECT_TRUE(fs::is_directory(home.library() / "device-id"));
  }
  {
    // A plain file at the library path makes create_directories fail, so the call returns before
    // any device-id file is looked at.
    TempHome home;
    // The library directory's place is taken by a file.
    home.write_file(".orvane-tutor", "not a folder");
    auto id = get_or_create_device_id(home.library());
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "Not a directory (os error 20)");
  }
}

}  // namespace
}  // namespace orvane::account

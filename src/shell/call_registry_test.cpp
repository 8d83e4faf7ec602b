/*
 * Tests that cancel succeeds only between start and finish, and that a name started twice gives
 * each call its own flag.
 */
#include "shell/call_registry.h"

#include <gtest/gtest.h>

namespace orvane::shell {
namespace {

TEST(CallRegistry, CancelsOnlyACallThatIsStillRegistered) {
  CallRegistry calls;
  EXPECT_FALSE(calls.cancel("page:1")) << "never sent";
  const auto flag = calls.start("page:1");
  EXPECT_FALSE(flag->cancelled());
  EXPECT_TRUE(calls.cancel("page:1"));
  EXPECT_TRUE(flag->cancelled());
  calls.finish("page:1", flag);
  EXPECT_FALSE(calls.cancel("page:1")) << "answered";
}

TEST(CallRegistry, AReusedNameLeavesTheOlderCallAlone) {
  CallRegistry calls;
  const auto older = calls.start("1:0");
  const auto newer = calls.start("1:0");
  calls.finish("1:0", older);  // the older call's answer must not forget the newer call
  EXPECT_TRUE(calls.cancel("1:0"));
  EXPECT_TRUE(newer->cancelled());
  // A cancel reaches only the flag last registered under the name.
  EXPECT_FALSE(older->cancelled());
}

}  // namespace
}  // namespace orvane::shell

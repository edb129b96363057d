// A failed start-up step is also written to standard error, for a user
// without a desktop, where no box can appear; the process ends with status 1.
// (The box itself is checked against the real program end to end.)

#include <gtest/gtest.h>

#include "app/startup.h"

namespace {

TEST(StartupErrorDeathTest, WritesTheHeadingAndTheTextToStandardErrorAndExitsWithOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(vell::StartupError("al_install_mouse()"), ::testing::ExitedWithCode(1),
              "^Error in startup: al_install_mouse\\(\\)\n$");
}

}  // namespace

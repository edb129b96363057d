/*
 * Checks that vell::NewBitmapFlagsGuard sets Allegro's new-bitmap flags, and optionally the
 * format, for its own scope. On leaving that scope, including during exception unwinding, it
 * restores the values it found. The fixture saves the real settings, installs distinctive outer
 * values, and puts the real settings back after each test.
 */
#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/resources.h"
#include "tests/support/allegro_test_env.h"

namespace {

// These differ from what the guards set, so a restore that failed would show.
constexpr int kOuterFlags = ALLEGRO_MEMORY_BITMAP | ALLEGRO_MIN_LINEAR;
constexpr int kOuterFormat = ALLEGRO_PIXEL_FORMAT_ABGR_8888;

class NewBitmapFlagsGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::startAllegro();
    // Saved so tests that run later find the settings as they were before this one.
    savedFlags_ = al_get_new_bitmap_flags();
    savedFormat_ = al_get_new_bitmap_format();
    al_set_new_bitmap_flags(kOuterFlags);
    al_set_new_bitmap_format(kOuterFormat);
  }
  void TearDown() override {
    al_set_new_bitmap_flags(savedFlags_);
    al_set_new_bitmap_format(savedFormat_);
  }

 private:
  int savedFlags_ = 0;
  int savedFormat_ = 0;
};

TEST_F(NewBitmapFlagsGuardTest, FlagsAloneKeepTheFormatAndBothComeBack) {
  {
    // With flags alone, the format must stay at the outer value.
    const vell::NewBitmapFlagsGuard guard(ALLEGRO_VIDEO_BITMAP);
    EXPECT_EQ(al_get_new_bitmap_flags(), ALLEGRO_VIDEO_BITMAP);
    EXPECT_EQ(al_get_new_bitmap_format(), kOuterFormat);
  }
  EXPECT_EQ(al_get_new_bitmap_flags(), kOuterFlags);
  EXPECT_EQ(al_get_new_bitmap_format(), kOuterFormat);
}

TEST_F(NewBitmapFlagsGuardTest, AnExceptionPassingThroughRestoresFlagsAndFormat) {
  EXPECT_THROW(
      {
        const vell::NewBitmapFlagsGuard guard(ALLEGRO_VIDEO_BITMAP, ALLEGRO_PIXEL_FORMAT_ARGB_8888);
        EXPECT_EQ(al_get_new_bitmap_flags(), ALLEGRO_VIDEO_BITMAP);
        EXPECT_EQ(al_get_new_bitmap_format(), ALLEGRO_PIXEL_FORMAT_ARGB_8888);
        throw std::runtime_error("passing through");
      },
      std::runtime_error);
  // By now the throw has unwound through the guard's destructor.
  EXPECT_EQ(al_get_new_bitmap_flags(), kOuterFlags);
  EXPECT_EQ(al_get_new_bitmap_format(), kOuterFormat);
}

}  // namespace

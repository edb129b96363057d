// What an export does to the image that was there when things go wrong: a
// full disk, a pipe nobody reads, a kill part way. The export runs in the save
// probe, as the editor's Export does it, so that it can be killed.

#include <allegro5/allegro_image.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "tests/sprite/sample_sheet.h"
#include "tests/sprite/save_fixture.h"
#include "tests/support/case_names.h"

namespace {

using namespace spritetest;

class SafeExport : public SaveFixture {
 protected:
  // What the image library itself writes for the probe's image of this seed.
  Bytes imageBytes(int side, unsigned seed) {
    const std::vector<Frame> frames = sampleFrames(1, side, seed);
    const std::string path = basePath("expected.png");
    EXPECT_TRUE(al_save_bitmap(path.c_str(), frames[0].bitmap.get()));
    const Bytes bytes = readBytes(path);
    fs::remove(path);
    return bytes;
  }

  static std::vector<std::string> exportArguments(const std::string& path, int side,
                                                  unsigned seed) {
    return {"export", path, std::to_string(side), std::to_string(seed)};
  }
};

TEST_F(SafeExport, WritesWhatTheImageLibraryWrites) {
  ProbeRun run(probe_, exportArguments(pathOf("image.png"), 64, 4));
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(readBytes(pathOf("image.png")), imageBytes(64, 4));
  EXPECT_EQ(namesInFolder(), std::set<std::string>{"image.png"});
}

TEST_F(SafeExport, AFullDiskLeavesTheOldImageAndNoLitter) {
  mountFullDisk();
  const Bytes old = imageBytes(16, 1);
  writeBytes(pathOf("image.png"), old);
  fillDisk();
  for (const char* calls : {"", "no-tmpfile"}) {
    ProbeRun run(probe_, exportArguments(pathOf("image.png"), 64, 2), shimmed(calls));
    ASSERT_EQ(run.finish(), 1) << run.output();
    EXPECT_EQ(run.lastLine(), "failed: could not write the file: No space left on device")
        << "preload: " << calls;
    EXPECT_EQ(readBytes(pathOf("image.png")), old);
    EXPECT_EQ(namesInFolder(), (std::set<std::string>{"filler", "image.png"}));
  }
}

TEST_F(SafeExport, APipeNobodyReadsFailsAtOnce) {
  ASSERT_EQ(mkfifo(pathOf("pipe.png").c_str(), 0644), 0);
  ProbeRun run(probe_, exportArguments(pathOf("pipe.png"), 1024, 3));
  ASSERT_TRUE(run.waitForLine("exporting ")) << run.output();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_FALSE(run.nextLine("failed: ", std::chrono::seconds(60)).empty())
      << "the export waited for a reader: " << run.output();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(run.finish(), 1);
  EXPECT_EQ(run.lastLine(),
            "failed: could not open file for writing: nothing is reading from this pipe");
  // Before the image is encoded, which alone takes longer than this here.
  EXPECT_LT(seconds, 1.0);
}

// Killed at random moments, the export leaves the complete old image or the
// complete new one, and at most one temporary that the next export clears.
TEST_F(SafeExport, KillsLeaveTheOldOrTheNewImageWhole) {
  constexpr int kSide = 1024;
  const std::string target = pathOf("image.png");
  const Bytes old = imageBytes(16, 1);
  const Bytes fresh = imageBytes(kSide, 3);

  std::chrono::steady_clock::duration exportTime{};
  {
    ProbeRun timing(probe_, exportArguments(pathOf("timing.png"), kSide, 3));
    ASSERT_TRUE(timing.waitForLine("exporting "));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(timing.waitForLine("saved")) << timing.output();
    exportTime = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(timing.finish(), 0) << timing.output();
    ASSERT_EQ(readBytes(pathOf("timing.png")), fresh);
  }
  fs::remove(pathOf("timing.png"));

  KillPlan plan;
  plan.start = [&](int kill) {
    return std::make_unique<ProbeRun>(probe_, exportArguments(target, kSide, 3),
                                      shimmed(kill % 2 ? "no-tmpfile" : ""));
  };
  plan.startedLine = "exporting ";
  plan.workTime = exportTime;
  plan.target = target;
  plan.old = old;
  plan.fresh = fresh;
  const int keptOld = killRepeatedly(plan, 20261216);
  if (HasFailure()) return;
  EXPECT_GT(keptOld, 0) << "no kill came before the export was done";
  std::cout << "an export took " << std::chrono::duration<double, std::milli>(exportTime).count()
            << " ms; " << keptOld << " of 50 kills left the old image, " << 50 - keptOld
            << " the new one\n";

  ProbeRun last(probe_, exportArguments(target, kSide, 3), shimmed("no-tmpfile"));
  ASSERT_EQ(last.finish(), 0) << last.output();
  EXPECT_EQ(readBytes(target), fresh);
  EXPECT_EQ(namesInFolder(), std::set<std::string>{"image.png"});
}

}  // namespace

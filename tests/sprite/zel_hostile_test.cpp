// Hostile Zel inputs end with their text, without waiting, and without the
// memory their records claim; the sheet keeps what the reader promises.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "model/zel_model.h"
#include "sprite/sprite_sheet.h"
#include "tests/sprite/sprite_fixtures.h"
#include "tests/support/hostile_zel.h"
#include "tests/support/library_allocations.h"

namespace {

using testenv::HostileZel;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Far below every claim of the table, and far above one small image.
constexpr std::size_t kMaxLibraryAllocation = std::size_t(16) << 20;

// The probe runs under these limits. Its own start takes some 40 MiB of
// address space; every claim of the table is far above the limit, so an
// image made for a claim could not be allocated at all.
constexpr rlim_t kAddressSpaceLimit = rlim_t(256) << 20;
constexpr rlim_t kCpuSecondsLimit = 20;
// Far beyond what reading a few hundred bytes takes, also on a machine whose
// every core is busy; only a probe that waits on its input, which no CPU limit
// catches, gets this far.
constexpr auto kWaitingLimit = std::chrono::seconds(300);
// The most the probe may hold: its own start takes some 15 MiB.
constexpr long kMaxResidentKiB = 64 << 10;

struct ProbeRun {
  bool exited = false;  // ended by itself rather than by a signal
  int status = -1;      // its exit status
  bool hung = false;    // killed after waiting too long
  std::string verdict;  // its outcome line
  long peakResidentKiB = -1;
};

// Runs the probe on path in a child limited in address space and CPU time.
ProbeRun runProbe(const std::string& path) {
  ProbeRun run;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    const rlimit addressSpace{kAddressSpaceLimit, kAddressSpaceLimit};
    const rlimit cpu{kCpuSecondsLimit, kCpuSecondsLimit};
    setrlimit(RLIMIT_AS, &addressSpace);
    setrlimit(RLIMIT_CPU, &cpu);
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    execl(ZEL_READ_PROBE, ZEL_READ_PROBE, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    return run;
  }
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + kWaitingLimit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{pipeEnds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      kill(child, SIGKILL);
      run.hung = true;
      break;
    }
    char chunk[256];
    const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    output.append(chunk, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return run;
  run.exited = WIFEXITED(status);
  run.status = run.exited ? WEXITSTATUS(status) : -1;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string peak = "peak: ";
    if (line.rfind(peak, 0) == 0) {
      run.peakResidentKiB = std::atol(line.c_str() + peak.size());
    } else {
      run.verdict = line;
    }
  }
  return run;
}

class HostileZelInput : public spritetest::SpriteFileTest,
                        public ::testing::WithParamInterface<HostileZel> {};

TEST_P(HostileZelInput, FailsWithItsTextAndTheSheetKeepsWhatIsPromised) {
  const HostileZel& input = GetParam();
  const std::string path = input.makeIn(pathOf(""));
  SpriteSheet sheet;
  sheet.frames.push_back(Frame{testenv::makeMemoryBitmap(2, 2), 3, 4});
  const auto oldBitmap = sheet.frames[0].bitmap;
  testenv::LargestLibraryAllocation allocations;
  CaptureStdout();
  EXPECT_FALSE(sheet.load(path));
  const std::string log = GetCapturedStdout();
  EXPECT_LT(allocations.bytes(), kMaxLibraryAllocation);
  EXPECT_EQ(sheet.error, input.expectedError());
  EXPECT_EQ(log.rfind("loading " + path + "\n", 0), 0u) << log;
  if (input.keepsOldFrames) {
    ASSERT_EQ(sheet.frames.size(), 1u);
    EXPECT_EQ(sheet.frames[0].bitmap, oldBitmap);
  } else {
    EXPECT_TRUE(sheet.frames.empty()) << "no frame of the input is whole";
  }
}

TEST_P(HostileZelInput, EndsWithItsTextUnderAMemoryLimitFarBelowTheClaim) {
  const HostileZel& input = GetParam();
  const ProbeRun run = runProbe(input.makeIn(pathOf("")));
  ASSERT_FALSE(run.hung) << "the reader was still waiting after " << kWaitingLimit.count() << " s";
  ASSERT_TRUE(run.exited) << "the probe was killed (CPU limit or a crash)";
  ASSERT_EQ(run.status, 0) << run.verdict;
  EXPECT_EQ(run.verdict, "failed: " + input.expectedError());
  EXPECT_GT(run.peakResidentKiB, 0);
  EXPECT_LT(run.peakResidentKiB, kMaxResidentKiB);
}

size_t openDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_P(HostileZelInput, LeavesNoFileOpen) {
  const std::string path = GetParam().makeIn(pathOf(""));
  const size_t before = openDescriptors();
  SpriteSheet sheet;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(sheet.load(path));
  EXPECT_EQ(openDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileZelInput, ::testing::ValuesIn(testenv::hostileZelInputs()),
                         [](const auto& info) { return info.param.name; });

// The limit does not stop the probe from reading a real sheet: the runs above
// fail because of their inputs, not because of the limit.
using ZelProbe = spritetest::SpriteFileTest;

TEST_F(ZelProbe, ReadsARealSheetUnderTheSameLimitsAndClosesIt) {
  // 300 frames of 64 x 64, each one transparent packet per row.
  spritetest::writeBytes(pathOf("real.zel"),
                         zelmodel::sheetOf(300, 64, 64, 64, zelmodel::Bytes(300 * 64, 0xC0)));
  const ProbeRun run = runProbe(pathOf("real.zel"));
  ASSERT_TRUE(run.exited && !run.hung);
  EXPECT_EQ(run.verdict, "loaded 300 frames");
  // A whole read closes its file too.
  const size_t before = openDescriptors();
  SpriteSheet sheet;
  EXPECT_TRUE(sheet.load(pathOf("real.zel")));
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace

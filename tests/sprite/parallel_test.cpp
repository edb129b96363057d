#include "sprite/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(RunInParallel, EveryWorkerRunsOnceWithTheCount) {
  std::vector<std::atomic<int>> runs(6);
  runInParallel(6, [&runs](std::size_t worker, std::size_t workers) {
    EXPECT_EQ(workers, 6u);
    ++runs[worker];
  });
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
}

// An exception on a worker's thread would end the program; it comes back to
// the caller instead, after every worker has finished.
TEST(RunInParallel, AnExceptionOfAWorkerReachesTheCaller) {
  std::atomic<int> finished{0};
  auto work = [&finished](std::size_t worker, std::size_t) {
    if (worker == 2) throw std::runtime_error("worker 2 failed");
    ++finished;
  };
  try {
    runInParallel(4, work);
    FAIL() << "no exception reached the caller";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "worker 2 failed");
  }
  EXPECT_EQ(finished.load(), 3);
}

}  // namespace

#include "sprite/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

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

// A process confined to some cores (taskset, a container) starts no more
// threads than it may run at once.
TEST(WorkersFor, NeverMoreThanTheCoresTheProcessMayUse) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  int first = 0;
  while (!CPU_ISSET(first, &own)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const long cores = usableCores();
  const std::size_t workers = workersFor(1L << 30);
  ASSERT_EQ(sched_setaffinity(0, sizeof own, &own), 0);
  EXPECT_EQ(cores, 1);
  EXPECT_EQ(workers, 1u);
  EXPECT_EQ(usableCores(), CPU_COUNT(&own));
}

}  // namespace

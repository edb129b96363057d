#include "sprite/parallel.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

// More threads than these cores would only take turns on them.
long usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t workersFor(long pixels) {
  const long wanted = std::max(1L, pixels / kPixelsPerThread);
  return static_cast<std::size_t>(std::min(wanted, usableCores()));
}

void runInParallel(std::size_t workers, const std::function<void(std::size_t, std::size_t)>& work) {
  workers = std::max<std::size_t>(1, workers);
  // An exception must not leave a thread (that would end the program): each
  // is kept, and the first one thrown again once every thread has finished.
  std::vector<std::exception_ptr> failures(workers);
  auto guarded = [&work, &failures, workers](std::size_t worker) {
    try {
      work(worker, workers);
    } catch (...) {
      failures[worker] = std::current_exception();
    }
  };
  {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t worker = 1; worker < workers; ++worker) {
      try {
        threads.emplace_back(guarded, worker);
      } catch (...) {
        guarded(worker);  // no thread for it: its share runs here
      }
    }
    guarded(0);
    for (std::thread& thread : threads) thread.join();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

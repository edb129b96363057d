#include "sprite/parallel.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

std::size_t workersFor(long pixels) {
  const long wanted = std::max(1L, pixels / kPixelsPerThread);
  const long cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<std::size_t>(std::min(wanted, cores));
}

void runInParallel(std::size_t workers, const std::function<void(std::size_t, std::size_t)>& work) {
  workers = std::max<std::size_t>(1, workers);
  std::vector<std::thread> threads;
  for (std::size_t worker = 1; worker < workers; ++worker) {
    try {
      threads.emplace_back(work, worker, workers);
    } catch (const std::system_error&) {
      work(worker, workers);
    }
  }
  work(0, workers);
  for (std::thread& thread : threads) thread.join();
}

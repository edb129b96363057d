/*
 * Times work with steady_clock and reduces each list of samples to its median, its fastest and its
 * slowest value. Pairs of work are timed in turn, with untimed hooks run before each cold run and
 * after every run. A OneCore object pins the process's threads to one core for as long as it
 * lives. Two helpers write a file system's dirty pages to disk and drop a file's pages from the
 * page cache, so that reads reach the disk.
 */
#include "bench/measure.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace bench {

// Samples are taken by value, so the sort leaves the caller's order alone; for {1, 3, 4, 9} the
// median is (3 + 4) / 2 = 3.5, and an empty list gives all zeros.
Stats statsOf(std::vector<double> samples) {
  Stats stats;
  stats.runs = static_cast<int>(samples.size());
  if (samples.empty()) return stats;
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  stats.median = samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
  stats.min = samples.front();
  stats.max = samples.back();
  return stats;
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // tv_usec counts microseconds, and RUSAGE_SELF sums the time of every thread in the process.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Pair timeWarmPair(int runs, const std::function<void()>& ours, const std::function<void()>& peer,
                  const std::function<void()>& settle) {
  std::vector<double> oursSamples, peerSamples;
  for (int run = 0; run < runs; ++run) {
    oursSamples.push_back(secondsOf(ours));
    // settle runs outside both timings, after each side's run.
    settle();
    peerSamples.push_back(secondsOf(peer));
    settle();
  }
  Pair pair;
  pair.ours = statsOf(oursSamples);
  pair.peer = statsOf(peerSamples);
  return pair;
}

Pair timePair(int runs, const std::function<void()>& ours, const std::function<void()>& peer,
              const Hooks& hooks) {
  // Each side's cold run follows its own beforeCold, with a settle in between, so the peer's cold
  // run does not inherit what the first run left behind.
  hooks.beforeCold();
  const double oursCold = secondsOf(ours);
  hooks.settle();
  hooks.beforeCold();
  const double peerCold = secondsOf(peer);
  hooks.settle();
  Pair pair = timeWarmPair(runs, ours, peer, hooks.settle);
  // The cold times are kept apart from the warm statistics.
  pair.oursCold = oursCold;
  pair.peerCold = peerCold;
  return pair;
}

namespace {

std::vector<int> threadsOfProcess() {
  std::vector<int> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    threads.push_back(std::stoi(entry.path().filename().string()));
  }
  return threads;
}

}  // namespace

OneCore::OneCore() {
  cpu_set_t current;
  CPU_ZERO(&current);
  sched_getaffinity(0, sizeof current, &current);
  int core = 0;
  while (core < CPU_SETSIZE && !CPU_ISSET(core, &current)) ++core;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  for (int thread : threadsOfProcess()) {
    cpu_set_t own;
    CPU_ZERO(&own);
    // A thread that has ended since the listing fails here and is skipped.
    if (sched_getaffinity(thread, sizeof own, &own) != 0) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&own);
    // The mask is kept as the raw bytes of a cpu_set_t and is handed back in that form by the
    // destructor.
    saved_.emplace_back(thread, std::vector<unsigned char>(bytes, bytes + sizeof own));
    sched_setaffinity(thread, sizeof one, &one);
  }
}

OneCore::~OneCore() {
  for (const auto& [thread, bytes] : saved_) {
    sched_setaffinity(thread, bytes.size(), reinterpret_cast<const cpu_set_t*>(bytes.data()));
  }
}

void syncFileSystemOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // syncfs writes out the whole file system that holds the path, not only the file; a failure is
  // not reported.
  syncfs(fd);
  close(fd);
}

bool evictFromPageCache(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A path that cannot be opened gives false; a length of 0 in the advice covers the whole file.
  if (fd < 0) return false;
  // Only clean pages can be dropped.
  const bool dropped = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  close(fd);
  return dropped;
}

}  // namespace bench

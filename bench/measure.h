#pragma once
// Timing with one statistic for every figure: the median of N runs, shown with
// the fastest and the slowest, so that a figure and its peer are always read
// the same way.

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Stats {
  int runs = 0;
  double median = 0;
  double min = 0;
  double max = 0;
};

Stats statsOf(std::vector<double> samples);

// Wall-clock seconds that one call of `work` takes.
double secondsOf(const std::function<void()>& work);

// CPU seconds used so far by every thread of this process.
double processCpuSeconds();

// A figure and its peer timed alike: each first once (cold: the first call of
// that work in this process, after `beforeCold`), then `runs` times each,
// taking turns so that a change in the machine's load touches both sides.
// `settle` runs untimed after every run, so that no run pays for what the
// one before it left (dirty pages that a later fsync would have to write).
struct Pair {
  double oursCold = 0;
  double peerCold = 0;
  Stats ours;
  Stats peer;
};
struct Hooks {
  std::function<void()> beforeCold = [] {};
  std::function<void()> settle = [] {};
};
Pair timePair(int runs, const std::function<void()>& ours, const std::function<void()>& peer,
              const Hooks& hooks = {});

// The warm runs only, taking turns as above.
Pair timeWarmPair(
    int runs, const std::function<void()>& ours, const std::function<void()>& peer,
    const std::function<void()>& settle = [] {});

// Writes every dirty page of the file system that holds the path to disk.
void syncFileSystemOf(const std::string& path);

// Pins every thread of the process, and every thread or child process it
// starts, to one core while it lives; the threads' own cores come back after.
class OneCore {
 public:
  OneCore();
  ~OneCore();
  OneCore(const OneCore&) = delete;
  OneCore& operator=(const OneCore&) = delete;

 private:
  std::vector<std::pair<int, std::vector<unsigned char>>> saved_;
};

// Writes every dirty page of the file system that holds the path to disk.
void syncFileSystemOf(const std::string& path);

// Drops a file's pages from the page cache, so that the next read comes from
// the disk; false where the file system keeps them (tmpfs).
bool evictFromPageCache(const std::string& path);

}  // namespace bench

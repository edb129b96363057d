#pragma once
// Runs the read probe (read_probe.cpp, a reader built without sanitizers) on
// one file under an address-space and a CPU-time limit, and reads what it
// reports: its outcome line, the seconds the reading took, its peak resident
// memory.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/sprite/probe_run.h"

namespace spritetest {

struct ReadLimits {
  uint64_t addressSpace = uint64_t(256) << 20;  // its own start takes some 40 MiB
  int cpuSeconds = 20;
};

struct ReadOutcome {
  bool ended = false;   // ended within the waiting limit rather than being killed
  int status = -1;      // its exit status, or 128 + the signal that ended it
  std::string verdict;  // its outcome line
  double seconds = -1;  // the time the reading took, measured inside the probe
  long peakResidentKiB = -1;
};

// Far beyond what reading a few hundred bytes takes, also on a machine whose
// every core is busy; only a probe that waits on its input, which no CPU limit
// catches, gets this far.
constexpr auto kReadWaitingLimit = std::chrono::seconds(300);

// kind is "zel" or "image".
inline ReadOutcome readWithProbe(const std::string& kind, const std::string& path,
                                 const ReadLimits& limits = ReadLimits()) {
  ProbeRun run("prlimit",
               {"--as=" + std::to_string(limits.addressSpace),
                "--cpu=" + std::to_string(limits.cpuSeconds), "--", READ_PROBE, kind, path});
  ReadOutcome outcome;
  outcome.status = run.finish(kReadWaitingLimit);
  outcome.ended = outcome.status != -1;
  std::istringstream lines(run.output());
  for (std::string line; std::getline(lines, line);) {
    const auto value = [&](const std::string& key) -> const char* {
      return line.rfind(key, 0) == 0 ? line.c_str() + key.size() : nullptr;
    };
    if (const char* peak = value("peak: ")) {
      outcome.peakResidentKiB = std::atol(peak);
    } else if (const char* seconds = value("seconds: ")) {
      outcome.seconds = std::atof(seconds);
    } else if (value("loaded ") || value("decoded ") || value("failed: ")) {
      outcome.verdict = line;
    }
  }
  return outcome;
}

}  // namespace spritetest

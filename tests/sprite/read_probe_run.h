#pragma once
// Runs the read probe (a reader built without sanitizers) on one file in a
// child process under an address-space and a CPU-time limit, and reads what
// it reports: its outcome line, the seconds the reading took, its peak
// resident memory.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

namespace spritetest {

struct ProbeLimits {
  rlim_t addressSpace = rlim_t(256) << 20;  // its own start takes some 40 MiB
  rlim_t cpuSeconds = 20;
};

struct ProbeRun {
  bool exited = false;  // ended by itself rather than by a signal
  int status = -1;      // its exit status
  bool hung = false;    // killed after waiting too long
  std::string verdict;  // its outcome line
  double seconds = -1;  // the time the reading took, measured inside the probe
  long peakResidentKiB = -1;
};

// Far beyond what reading a few hundred bytes takes; only a probe that waits
// on its input, which no CPU limit catches, gets this far.
constexpr auto kProbeWaitingLimit = std::chrono::seconds(60);

// kind is "zel" or "image".
inline ProbeRun runProbe(const std::string& kind, const std::string& path,
                         const ProbeLimits& limits = ProbeLimits()) {
  ProbeRun run;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    const rlimit addressSpace{limits.addressSpace, limits.addressSpace};
    const rlimit cpu{limits.cpuSeconds, limits.cpuSeconds};
    setrlimit(RLIMIT_AS, &addressSpace);
    setrlimit(RLIMIT_CPU, &cpu);
    const int nothing = open("/dev/null", O_WRONLY);
    dup2(nothing, STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    execl(READ_PROBE, READ_PROBE, kind.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    return run;
  }
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + kProbeWaitingLimit;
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
  for (std::string line; std::getline(lines, line);) {
    const auto value = [&](const std::string& key) -> const char* {
      return line.rfind(key, 0) == 0 ? line.c_str() + key.size() : nullptr;
    };
    if (const char* peak = value("peak: ")) {
      run.peakResidentKiB = std::atol(peak);
    } else if (const char* seconds = value("seconds: ")) {
      run.seconds = std::atof(seconds);
    } else {
      run.verdict = line;
    }
  }
  return run;
}

}  // namespace spritetest

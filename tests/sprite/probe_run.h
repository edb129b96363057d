#pragma once
// One run of the save probe (zel_save_probe.cpp) in a process of its own, as
// root or as an ordinary user, with a preload that makes chosen system calls
// fail, its output read as it comes and its input fed by the test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace spritetest {

struct ProbeOptions {
  bool asUser = false;    // uid and gid 65534
  std::string groups;     // the user's supplementary groups, "" for none
  std::string shim;       // the preload's library; "" for none
  std::string shimCalls;  // PELMORA_SHIM: the calls it makes fail
  std::string shimLog;    // PELMORA_SHIM_LOG
  std::string umask;      // PELMORA_PROBE_UMASK
};

class ProbeRun {
 public:
  ProbeRun(const std::string& probe, const std::vector<std::string>& arguments,
           const ProbeOptions& options = {}) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> words;
    if (options.asUser) {
      words = {"setpriv", "--reuid=65534", "--regid=65534",
               options.groups.empty() ? "--clear-groups" : "--groups=" + options.groups};
    }
    words.push_back(probe);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"};
    if (!options.shim.empty()) environment.push_back("LD_PRELOAD=" + options.shim);
    if (!options.shimCalls.empty()) environment.push_back("PELMORA_SHIM=" + options.shimCalls);
    if (!options.shimLog.empty()) environment.push_back("PELMORA_SHIM_LOG=" + options.shimLog);
    if (!options.umask.empty()) environment.push_back("PELMORA_PROBE_UMASK=" + options.umask);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Spawned, not forked: copying this process's sanitizer mappings for
    // every one of the many runs would cost more than the runs themselves.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
    if (spawned != 0) throw std::runtime_error("could not start " + words[0]);
  }
  ~ProbeRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    closeInput();
    close(out_);
  }
  ProbeRun(const ProbeRun&) = delete;
  ProbeRun& operator=(const ProbeRun&) = delete;

  void send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      throw std::runtime_error("the probe does not take input");
    }
  }
  void closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // Reads until a line starting with `prefix` arrived after the lines already
  // taken; returns that line, or "" at the end of the output or when none
  // came within `limit` (a probe that hangs fails the test, not the run).
  std::string nextLine(const std::string& prefix,
                       std::chrono::seconds limit = std::chrono::seconds(300)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::size_t end;
      while ((end = output_.find('\n', taken_)) != std::string::npos) {
        const std::string line = output_.substr(taken_, end - taken_);
        taken_ = end + 1;
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd out{out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&out, 1, static_cast<int>(left.count())) <= 0 || !readMore()) {
        return "";
      }
    }
  }
  bool waitForLine(const std::string& prefix) { return !nextLine(prefix).empty(); }

  void killNow() { kill(pid_, SIGKILL); }

  // The exit status, or -1 when the probe did not end within `limit` (it is killed then).
  int finish(std::chrono::seconds limit = std::chrono::seconds(300)) {
    closeInput();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        killNow();
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    while (readMore()) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The probe's verdict: its last line.
  std::string lastLine() const {
    std::string text = output_;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }
  const std::string& output() const { return output_; }

 private:
  bool readMore() {
    char buffer[4096];
    const ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string output_;
  std::size_t taken_ = 0;
};

}  // namespace spritetest

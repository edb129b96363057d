/*
 * Runs a program as a child process, sends its standard output and error to one log file, and
 * reads its CPU time and peak memory from /proc while it runs. The constructor spawns the child
 * and keeps its pid, or -1 when the spawn fails; started() and alive() then report false, and the
 * destructor skips it. Otherwise the destructor sends SIGTERM and waits for the child, so no
 * zombie is left.
 */
#include "bench/editor_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace bench {

EditorProcess::EditorProcess(const std::string& program, const std::string& folder,
                             const std::vector<std::string>& arguments, const std::string& logPath)
    : logPath_(logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in order in the child: the log is opened as standard output, standard error
  // becomes a copy of it, then the folder changes, so a relative log path is taken from this
  // process's working directory.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // There is no PATH search, so program must be a path to the file.
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

EditorProcess::~EditorProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

// With WNOHANG, waitpid returns 0 only while the child is still running; a child that has exited
// is reaped by this call.
bool EditorProcess::alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

bool EditorProcess::waitForLine(const std::string& line, double timeoutSeconds) const {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  // The whole log is read again every 50 ms, so a line written between two polls is still found; a
  // program that exits, or the deadline, ends the wait with false.
  while (std::chrono::steady_clock::now() < deadline && alive()) {
    std::ifstream log(logPath_);
    for (std::string text; std::getline(log, text);) {
      if (text == line) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

double EditorProcess::cpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  // Fields are numbered as in proc(5), so the first one after the parentheses is field 3; utime
  // and stime are fields 14 and 15, counted in clock ticks.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14 || number == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double EditorProcess::peakResidentBytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // VmHWM is given in kB: "VmHWM:   2048 kB" gives 2048 × 1024 bytes, since stod skips the
    // spaces and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace bench

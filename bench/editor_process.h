#pragma once
// The real editor as a user runs it, in a process of its own, watched from
// outside through /proc.

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class EditorProcess {
 public:
  // Starts the program in `folder` (where its fonts are), its output going
  // to `logPath`; `arguments` follow the program's name.
  EditorProcess(const std::string& program, const std::string& folder,
                const std::vector<std::string>& arguments, const std::string& logPath);
  ~EditorProcess();  // ends the program
  EditorProcess(const EditorProcess&) = delete;
  EditorProcess& operator=(const EditorProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool alive() const;
  // Waits until the program's output holds `line` as a whole line.
  bool waitForLine(const std::string& line, double timeoutSeconds) const;
  // User and system time of all its threads, from /proc/<pid>/stat.
  double cpuSeconds() const;
  // Its peak resident memory (VmHWM), in bytes.
  double peakResidentBytes() const;

 private:
  pid_t pid_ = -1;
  std::string logPath_;
};

}  // namespace bench

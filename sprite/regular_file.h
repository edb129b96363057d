#pragma once
// Opens a file for reading only when it is a regular file. A pipe, a device
// or a folder is refused at once: opening or reading one could wait forever
// for a writer (a pipe) or never end (/dev/zero).

#include <string>

class RegularFile {
 public:
  explicit RegularFile(const std::string& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // Whether a regular file is open for reading.
  bool isOpen() const { return descriptor_ >= 0; }
  // Why a path that names something is not read; empty when the file is open
  // or when nothing could be opened at all (a missing file, no permission).
  const std::string& refusal() const { return refusal_; }
  // Hands the open descriptor over to a new owner, who closes it.
  int release();

 private:
  int descriptor_ = -1;
  std::string refusal_;
};

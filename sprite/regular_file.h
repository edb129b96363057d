#pragma once
// Opens a file for reading only when it is a regular file. A pipe, a device
// or a folder is refused at once: opening or reading one could wait forever
// for a writer (a pipe) or never end (/dev/zero). The descriptor does not
// block either: a few files that call themselves regular deliver their bytes
// only when something happens (/proc/kmsg), and reading one fails instead of
// waiting.

#include <cstdint>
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
  // The file's length when it was opened.
  uint64_t bytes() const { return bytes_; }
  // Hands the open descriptor over to a new owner, who closes it.
  int release();

 private:
  int descriptor_ = -1;
  uint64_t bytes_ = 0;
  std::string refusal_;
};

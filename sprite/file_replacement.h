#pragma once
// Writes a file so that a failed write never costs the file that was there:
// the bytes go to a temporary file beside it, which replaces the old file
// only once everything was written and closed.

#include <cstddef>
#include <string>

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // abandons an uncommitted write: the old file stays
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the file (or its temporary) cannot be created.
  bool open(const std::string& path);
  bool write(const void* data, std::size_t size);
  // Overwrites bytes already written; only for a file that is being
  // replaced, since a device or pipe written in place cannot go back.
  bool canWriteAt() const { return !temporary_.empty(); }
  bool writeAt(long offset, const void* data, std::size_t size);
  // Closes and puts the new file in place.
  bool commit();

  // Why the last step failed.
  const std::string& failure() const { return failure_; }

 private:
  bool fail(const std::string& what);
  void abandon();

  int fd_ = -1;
  std::string target_;
  std::string temporary_;  // empty when writing to the target in place
  std::string failure_;
};

#include "sprite/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string refusalFor(mode_t mode) {
  if (S_ISDIR(mode)) return "this is a folder, not a file";
  if (S_ISFIFO(mode)) return "this is a pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "this is a device, not a file";
  return "this is not a regular file";
}

}  // namespace

RegularFile::RegularFile(const std::string& path) {
  // Without O_NONBLOCK, opening a pipe waits until a writer appears. The
  // check is made on the opened descriptor itself, so the path cannot be
  // swapped for something else between the check and the reading.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return;
  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    close(descriptor);
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    refusal_ = refusalFor(info.st_mode);
    close(descriptor);
    return;
  }
  // The flag stays: reading an ordinary file never waits anyway, and one that
  // would wait for ever (/proc/kmsg) fails at once with EAGAIN.
  bytes_ = static_cast<uint64_t>(info.st_size);
  descriptor_ = descriptor;
}

RegularFile::~RegularFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

int RegularFile::release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

#include "sprite/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// A symbolic link is kept: the file it leads to is the one replaced.
std::string resolvedTarget(const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return path;
  return resolved;
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

bool FileReplacement::open(const std::string& path) {
  target_ = resolvedTarget(path);
  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  // Devices and pipes cannot be replaced by renaming over them.
  if (exists && !S_ISREG(existing.st_mode)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ >= 0 || fail("could not open file for writing");
  }
  std::vector<char> name(target_.begin(), target_.end());
  const char suffix[] = ".XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return fail("could not open file for writing");
  temporary_ = name.data();
  const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~currentUmask());
  if (fchmod(fd_, mode) != 0) return fail("could not set the file's permissions: " + errnoText());
  return true;
}

bool FileReplacement::write(const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail("could not write the file: " + errnoText());
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FileReplacement::writeAt(long offset, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::pwrite(fd_, next, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return fail("could not write the file: " + errnoText());
    next += written;
    offset += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool FileReplacement::commit() {
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return fail("could not write the file: " + errnoText());
  if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return fail("could not replace the file: " + errnoText());
  }
  temporary_.clear();
  return true;
}

bool FileReplacement::fail(const std::string& what) {
  failure_ = what;
  abandon();
  return false;
}

void FileReplacement::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

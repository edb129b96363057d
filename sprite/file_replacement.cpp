#include "sprite/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A symbolic link is kept: the file it leads to is the one written, also when
// that file does not exist yet.
std::string resolvedTarget(const std::string& path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  const ssize_t length = readlink(path.c_str(), resolved, sizeof resolved - 1);
  if (length <= 0) return path;
  const std::string destination(resolved, static_cast<std::size_t>(length));
  return destination[0] == '/' ? destination : folderOf(path) + destination;
}

std::string errnoText() { return std::strerror(errno); }

// A new file beside the target under a name of its own. Created with mode
// 0666 so that the kernel applies the process's umask, as for any new file.
int createTemporary(const std::string& target, std::string& name) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    name = target + suffix;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Without the right to add or rename files in the folder, an existing file
// can still be written where it is, as any editor would.
bool mayWriteInPlace(int error) { return error == EACCES || error == EPERM || error == EROFS; }

bool copyInto(int from, const std::string& to) {
  const int target = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (target < 0) return false;
  char buffer[1 << 16];
  bool copied = lseek(from, 0, SEEK_SET) == 0;
  while (copied) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    for (ssize_t done = 0; copied && done < got;) {
      const ssize_t put = ::write(target, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      copied = put > 0;
      if (copied) done += put;
    }
  }
  return close(target) == 0 && copied;
}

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
  std::string name;
  fd_ = createTemporary(target_, name);
  if (fd_ < 0 && exists && mayWriteInPlace(errno)) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return fd_ >= 0 || fail("could not open file for writing");
  }
  if (fd_ < 0) return fail("could not open file for writing");
  temporary_ = name;
  if (exists && fchmod(fd_, existing.st_mode & 07777) != 0) {
    return fail("could not set the file's permissions: " + errnoText());
  }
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
  if (!temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    // A file the folder does not let us replace (another user's file in a
    // sticky folder) is written over where it is.
    if (!mayWriteInPlace(errno) || !copyInto(fd_, target_)) {
      return fail("could not replace the file: " + errnoText());
    }
    unlink(temporary_.c_str());
  }
  temporary_.clear();
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) return fail("could not write the file: " + errnoText());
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

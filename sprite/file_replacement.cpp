#include "sprite/file_replacement.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kCannotOpen = "could not open file for writing";

std::string errnoText() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
  return destination[0] == '/' ? destination : folderOf(path) + "/" + destination;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes, off_t offset = -1) {
  const uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = offset < 0 ? ::write(fd, next, left) : ::pwrite(fd, next, left, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    next += written;
    left -= static_cast<std::size_t>(written);
    if (offset >= 0) offset += written;
  }
  return true;
}

bool readAll(int fd, std::vector<uint8_t>& bytes) {
  bytes.clear();
  uint8_t buffer[1 << 16];
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.insert(bytes.end(), buffer, buffer + got);
    offset += got;
  }
}

// Errors that mean the folder does not let this process add or rename files,
// while the file itself may still be written.
bool folderRefuses(int error) { return error == EACCES || error == EPERM; }

}  // namespace

FileReplacement::~FileReplacement() { abandon(); }

std::string FileReplacement::temporaryNameFor(const std::string& target) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same name in every build
  for (const unsigned char c : nameOf(target)) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, ".pelmora-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

bool FileReplacement::open(const std::string& path) {
  abandon();
  target_ = resolvedTarget(path);
  targetName_ = nameOf(target_);
  exists_ = stat(target_.c_str(), &existing_) == 0;
  // Replacing a file needs only the folder's permission; the file's own must
  // be asked for, or a read-only or foreign file would be taken over.
  if (exists_ && access(target_.c_str(), W_OK) != 0) return fail(kCannotOpen);
  if (exists_ && !S_ISREG(existing_.st_mode)) {
    // Not opened blocking: a pipe nobody reads would hold the editor for ever.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      return fail(S_ISFIFO(existing_.st_mode) && errno == ENXIO
                      ? std::string(kCannotOpen) + ": nothing is reading from this pipe"
                      : kCannotOpen);
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    way_ = Way::device;
    return true;
  }
  const std::string folder = folderOf(target_);
  folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) return fail(kCannotOpen);
  // Replacing would part a file from its other names: they must see the new bytes too.
  if (exists_ && existing_.st_nlink > 1) return openInPlace();
  if (openTemporary()) {
    way_ = Way::replace;
    keepOwnerAndMode();
    return true;
  }
  if (exists_ && folderRefuses(errno)) return openInPlace();
  return fail(kCannotOpen);
}

bool FileReplacement::openTemporary() {
  const std::string name = temporaryNameFor(targetName_);
  unlinkat(folderFd_, name.c_str(), 0);  // left by a save that was interrupted
  if (kind_ == Temporary::anonymous) {
    fd_ = openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd_ >= 0;
  }
  // Mode 0666, so that the kernel applies the umask as for any new file.
  fd_ = openat(folderFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  temporaryNamed_ = fd_ >= 0;
  return fd_ >= 0;
}

// The owner first: changing it may clear the set-id bits of the mode.
void FileReplacement::keepOwnerAndMode() {
  if (!exists_) return;
  if (fchown(fd_, existing_.st_uid, existing_.st_gid) != 0) {
    (void)fchown(fd_, static_cast<uid_t>(-1), existing_.st_gid);
  }
  (void)fchmod(fd_, existing_.st_mode & 07777);
}

bool FileReplacement::openInPlace() {
  abandonTemporary();
  fd_ = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return fail(kCannotOpen);
  way_ = Way::inPlace;
  return true;
}

bool FileReplacement::replaceWith(const std::vector<uint8_t>& bytes) {
  switch (way_) {
    case Way::device:
      if (!writeAll(fd_, bytes)) return fail("could not write the file: " + errnoText());
      break;
    case Way::replace:
      if (!replaceThroughTemporary(bytes)) return false;
      break;
    case Way::inPlace:
      if (!writeInPlace(bytes)) return false;
      break;
    case Way::none:
      return fail(kCannotOpen);
  }
  const int fd = fd_;
  fd_ = -1;
  way_ = Way::none;
  if (close(fd) != 0) return fail("could not write the file: " + errnoText());
  abandon();
  return true;
}

bool FileReplacement::replaceThroughTemporary(const std::vector<uint8_t>& bytes) {
  if (!writeAll(fd_, bytes) || fsync(fd_) != 0) {
    return fail("could not write the file: " + errnoText());
  }
  const std::string name = temporaryNameFor(targetName_);
  if (!temporaryNamed_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH) != 0 &&
        linkat(AT_FDCWD, self.c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return fail("could not replace the file: " + errnoText());
    }
    temporaryNamed_ = true;
  }
  if (renameat(folderFd_, name.c_str(), folderFd_, targetName_.c_str()) != 0) {
    // A folder may forbid replacing a file it lets us write (another user's
    // file in a shared folder with the sticky bit).
    if (exists_ && folderRefuses(errno)) return openInPlace() && writeInPlace(bytes);
    return fail("could not replace the file: " + errnoText());
  }
  temporaryNamed_ = false;
  (void)fsync(
      folderFd_);  // the rename itself reaches the disk; fails harmlessly on a path-only handle
  return true;
}

// The old bytes are kept until the new ones are safely down, and the space is
// reserved first, so a full disk is found before the file is touched.
bool FileReplacement::writeInPlace(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> old;
  if (!readAll(fd_, old)) return fail("could not read the file before writing it: " + errnoText());
  if (!bytes.empty() &&
      fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    return fail("could not write the file: " + errnoText());
  }
  if (writeAll(fd_, bytes, 0) && ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0 &&
      fsync(fd_) == 0) {
    return true;
  }
  const std::string why = errnoText();
  (void)(writeAll(fd_, old, 0) && ftruncate(fd_, static_cast<off_t>(old.size())) == 0 &&
         fsync(fd_) == 0);
  return fail("could not write the file: " + why);
}

bool FileReplacement::fail(const std::string& what) {
  failure_ = what;
  abandon();
  return false;
}

void FileReplacement::abandonTemporary() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (temporaryNamed_) unlinkat(folderFd_, temporaryNameFor(targetName_).c_str(), 0);
  temporaryNamed_ = false;
}

void FileReplacement::abandon() {
  abandonTemporary();
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
  way_ = Way::none;
}

#include "sprite/file_replacement.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr const char* kCannotOpen = "could not open file for writing";
constexpr std::size_t kRandomDigits = 16;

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

// The descriptor's own entry: opening it reaches the same file again without
// walking any path.
std::string selfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where the kernel says the open file is; empty when it cannot say.
std::string pathOfDescriptor(int fd) {
  char path[PATH_MAX + 1];
  const ssize_t length = readlink(selfPath(fd).c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return "";
  return std::string(path, static_cast<std::size_t>(length));
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in the folder is still the file open as fd.
bool stillNamed(int folderFd, const std::string& name, int fd) {
  struct stat named, open;
  return fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &open) == 0 && sameFile(named, open);
}

// Read and search rights for the scan of temporaries; a folder that only
// lets us add files is still opened, as a path.
int openFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool isLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The process's umask, read without changing it: a new file gets the mode
// that creating it with 0666 would have given.
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 6, "Umask:") == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// The temporaries of one file share this beginning, so that a later save of
// the file finds the ones a killed save left. A short hash of the file's name
// keeps the whole name within the filesystem's limit however long that is.
std::string temporaryPrefixFor(const std::string& name) {
  uint32_t hash = 2166136261u;  // FNV-1a: the same in every build
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, ".pelmora-%08x-", hash);
  return prefix;
}

std::string randomDigits() {
  uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    std::random_device device;
    value = (static_cast<uint64_t>(device()) << 32) ^ device();
  }
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

bool isTemporaryOf(const std::string& entry, const std::string& prefix) {
  if (entry.size() != prefix.size() + kRandomDigits ||
      entry.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return entry.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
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

bool FileReplacement::open(const std::string& path) {
  // Another program may replace the file while it is being found (another
  // save of it): it is then found again.
  Found found = Found::moved;
  for (int attempt = 0; attempt < 16 && found == Found::moved; ++attempt) {
    abandon();
    found = findTarget(path);
  }
  if (found != Found::yes) return fail(kCannotOpen);
  if (exists() && !S_ISREG(existing_.st_mode)) return openDevice();
  // Replacing a file needs only the folder's permission; the file's own must
  // be asked for, or a read-only or foreign file would be taken over.
  if (exists() && !createdTarget_ &&
      faccessat(AT_FDCWD, selfPath(targetFd_).c_str(), W_OK, AT_EACCESS) != 0) {
    return fail(kCannotOpen);
  }
  clearDeadTemporaries();
  // Replacing would part a file from its other names: they must see the new bytes too.
  if (exists() && existing_.st_nlink > 1) return openInPlace();
  if (!openTemporary()) {
    if (exists() && folderRefuses(errno)) return openInPlace();
    return fail(kCannotOpen);
  }
  // A file that would change hands or lose attributes by being replaced is
  // written where it is, as the desktop's own file libraries do.
  if (!giveTemporaryTheFilesMetadata()) return exists() ? openInPlace() : fail(kCannotOpen);
  way_ = Way::replace;
  return true;
}

// The kernel follows the links, so that it refuses what it would refuse any
// program: a link in a shared folder that belongs to someone else, a loop.
FileReplacement::Found FileReplacement::findTarget(const std::string& path) {
  if (path.empty()) return Found::no;
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && isLink(path)) {
    // A link whose file does not exist yet: the kernel makes that file, as it
    // does for any program writing through the link. The bytes then replace
    // it like any file's; a failure removes it again.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    createdTarget_ = fd >= 0;
  }
  if (fd < 0) return (errno == ENOENT && findNewFile(path)) ? Found::yes : Found::no;
  targetFd_ = fd;
  if (fstat(fd, &existing_) != 0) return Found::no;
  if (!S_ISREG(existing_.st_mode)) return Found::yes;
  const std::string where = pathOfDescriptor(fd);
  if (where.empty() || where[0] != '/') return Found::no;
  targetName_ = nameOf(where);
  folderFd_ = openFolder(folderOf(where));
  // The folder was found again by its path: it must still hold this file.
  if (folderFd_ < 0) return Found::no;
  return stillNamed(folderFd_, targetName_, fd) ? Found::yes : Found::moved;
}

bool FileReplacement::findNewFile(const std::string& path) {
  targetName_ = nameOf(path);
  if (targetName_.empty() || targetName_ == "." || targetName_ == "..") return false;
  folderFd_ = openFolder(folderOf(path));
  return folderFd_ >= 0;
}

bool FileReplacement::openDevice() {
  // Not opened blocking: a pipe nobody reads would hold the editor for ever.
  fd_ = ::open(selfPath(targetFd_).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    return fail(S_ISFIFO(existing_.st_mode) && errno == ENXIO
                    ? std::string(kCannotOpen) + ": nothing is reading from this pipe"
                    : kCannotOpen);
  }
  // Written blocking once open, or a reader slower than the writer would
  // make the write fail.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(kCannotOpen);
  way_ = Way::device;
  return true;
}

// Created with mode 0600, so that nobody else can read the new bytes whatever
// the file's own mode is going to be.
bool FileReplacement::openTemporary() {
  fd_ = openat(folderFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    // Held until the replacement ends, so that once the temporary has a name
    // no other save takes it for one a killed save left.
    (void)flock(fd_, LOCK_EX);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  return openNamedTemporary();
}

// For filesystems that cannot make anonymous files (vfat, NFS, CIFS).
bool FileReplacement::openNamedTemporary() {
  const std::string prefix = temporaryPrefixFor(targetName_);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = prefix + randomDigits();
    const int fd =
        openat(folderFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    (void)flock(fd, LOCK_EX);
    // Between its creation and the lock another save may have taken it for a
    // dead one and removed it: only a name that still leads here is ours.
    if (!stillNamed(folderFd_, name, fd)) {
      close(fd);
      continue;
    }
    fd_ = fd;
    temporaryName_ = name;
    return true;
  }
  errno = EEXIST;
  return false;
}

// A new file gets the mode creating it would have given; a replaced one its
// owner, group, extended attributes, ACL and mode, set-id bits included. All
// of it before the first byte. False when the owner, group or attributes
// could not be given.
bool FileReplacement::giveTemporaryTheFilesMetadata() {
  if (!exists()) return fchmod(fd_, 0666 & ~currentUmask()) == 0;
  if (fchown(fd_, existing_.st_uid, existing_.st_gid) != 0) {
    (void)fchown(fd_, static_cast<uid_t>(-1), existing_.st_gid);
  }
  struct stat made;
  if (fstat(fd_, &made) != 0 || made.st_uid != existing_.st_uid ||
      made.st_gid != existing_.st_gid) {
    return false;
  }
  // The attributes are read through a descriptor of the file itself, which
  // needs no read right: a file this process may only write is opened so.
  int source = ::open(selfPath(targetFd_).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (source < 0) {
    source = ::open(selfPath(targetFd_).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (source < 0) return false;
  // The ACL is not among the attributes copied as such: it goes with the
  // permissions.
  const bool copied = attr_copy_fd(nullptr, source, nullptr, fd_, nullptr, nullptr) == 0 &&
                      perm_copy_fd(nullptr, source, nullptr, fd_, nullptr) == 0;
  close(source);
  // The mode last: setting an ACL may have touched it.
  return copied && fchmod(fd_, existing_.st_mode & 07777) == 0;
}

bool FileReplacement::openInPlace() {
  abandonTemporary();
  fd_ = ::open(selfPath(targetFd_).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return fail(kCannotOpen);
  way_ = Way::inPlace;
  return true;
}

// Removes the temporaries of this file that killed saves left: only regular
// files of one name, made by this user or for the file's owner, that no
// running save holds locked.
void FileReplacement::clearDeadTemporaries() {
  const int listFd = openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* folder = fdopendir(listFd);
  if (folder == nullptr) {
    close(listFd);
    return;
  }
  const std::string prefix = temporaryPrefixFor(targetName_);
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (!isTemporaryOf(name, prefix)) continue;
    const int found = openat(folderFd_, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found < 0) continue;
    struct stat info;
    const bool candidate =
        fstat(found, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        (info.st_uid == geteuid() || (exists() && info.st_uid == existing_.st_uid));
    const int opened =
        candidate ? ::open(selfPath(found).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                  : -1;
    if (opened >= 0 && flock(opened, LOCK_EX | LOCK_NB) == 0 &&
        stillNamed(folderFd_, name, opened)) {
      unlinkat(folderFd_, name.c_str(), 0);
    }
    if (opened >= 0) close(opened);
    close(found);
  }
  closedir(folder);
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
  createdTarget_ = false;  // it holds the new bytes now
  abandon();
  return true;
}

bool FileReplacement::replaceThroughTemporary(const std::vector<uint8_t>& bytes) {
  // Synced before it takes the file's name, or a crash soon after could
  // leave the name on an empty file.
  if (!writeAll(fd_, bytes) || fsync(fd_) != 0) {
    return fail("could not write the file: " + errnoText());
  }
  if (temporaryName_.empty() && !nameTemporary()) {
    return fail("could not replace the file: " + errnoText());
  }
  if (renameat(folderFd_, temporaryName_.c_str(), folderFd_, targetName_.c_str()) != 0) {
    // A folder may forbid replacing a file it lets us write (another user's
    // file in a shared folder with the sticky bit).
    if (exists() && folderRefuses(errno)) return openInPlace() && writeInPlace(bytes);
    return fail("could not replace the file: " + errnoText());
  }
  temporaryName_.clear();
  // The rename itself reaches the disk; fails harmlessly on a path-only handle.
  (void)fsync(folderFd_);
  return true;
}

// An anonymous temporary is linked under a name of its own. Through the
// descriptor's entry in /proc, which any user may link; AT_EMPTY_PATH needs a
// privilege on the kernels most users run and serves only without /proc.
bool FileReplacement::nameTemporary() {
  const std::string prefix = temporaryPrefixFor(targetName_);
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = prefix + randomDigits();
    if (linkat(AT_FDCWD, selfPath(fd_).c_str(), folderFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST && linkat(fd_, "", folderFd_, name.c_str(), AT_EMPTY_PATH) == 0)) {
      temporaryName_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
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
  if (!temporaryName_.empty()) unlinkat(folderFd_, temporaryName_.c_str(), 0);
  temporaryName_.clear();
}

void FileReplacement::abandon() {
  abandonTemporary();
  // The empty file made at a link's end goes again, unless it changed meanwhile.
  struct stat now;
  if (createdTarget_ && folderFd_ >= 0 &&
      fstatat(folderFd_, targetName_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      sameFile(now, existing_) && now.st_size == 0) {
    unlinkat(folderFd_, targetName_.c_str(), 0);
  }
  createdTarget_ = false;
  if (targetFd_ >= 0) close(targetFd_);
  targetFd_ = -1;
  if (folderFd_ >= 0) close(folderFd_);
  folderFd_ = -1;
  way_ = Way::none;
}

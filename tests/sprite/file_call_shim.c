/* Preloaded into the save probe: makes chosen system calls fail as other
   kernels, filesystems and failing disks make them fail, and records the
   order of the calls that decide whether a saved file survives a crash.

   PELMORA_SHIM holds words separated by commas:
     no-tmpfile      openat with O_TMPFILE fails with EOPNOTSUPP (vfat, NFS, CIFS)
     no-empty-path   linkat with AT_EMPTY_PATH fails with ENOENT, as it does
                     for an ordinary user on the kernels most users run
     fail-fchown     fchown fails with EPERM
     fail-fallocate  fallocate fails with ENOSPC
     fail-fsync      fsync and fdatasync of a regular file fail with EIO
     fail-fsetxattr  fsetxattr fails with EPERM
     cut-write       the first pwrite of more than one byte writes half of
                     them, the next one fails with EIO; later ones work
   PELMORA_SHIM_LOG names a file that gets one line per successful fsync
   ("fsync file" or "fsync folder"), linkat ("link") and rename ("rename"),
   and per write to a regular file ("write"). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

static int wanted(const char* word) {
  const char* list = getenv("PELMORA_SHIM");
  const size_t length = strlen(word);
  while (list && *list) {
    const char* end = strchr(list, ',');
    const size_t size = end ? (size_t)(end - list) : strlen(list);
    if (size == length && strncmp(list, word, length) == 0) return 1;
    list = end ? end + 1 : NULL;
  }
  return 0;
}

static void record(const char* line) {
  const char* path = getenv("PELMORA_SHIM_LOG");
  if (!path) return;
  const int fd =
      (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  syscall(SYS_write, fd, line, strlen(line));
  syscall(SYS_write, fd, "\n", 1);
  syscall(SYS_close, fd);
}

static int isRegular(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

static int isFolder(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

typedef int (*OpenAt)(int, const char*, int, ...);

static int openAt(const char* name, int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && wanted("no-tmpfile")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return REAL(name, OpenAt)(folder, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
  va_end(arguments);
  return openAt("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
  va_end(arguments);
  return openAt("openat64", folder, path, flags, mode);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  if ((flags & AT_EMPTY_PATH) && wanted("no-empty-path")) {
    errno = ENOENT;
    return -1;
  }
  const int result = REAL("linkat", int (*)(int, const char*, int, const char*, int))(
      fromFolder, from, toFolder, to, flags);
  if (result == 0) record("link");
  return result;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  const int result =
      REAL("renameat", int (*)(int, const char*, int, const char*))(fromFolder, from, toFolder, to);
  if (result == 0) record("rename");
  return result;
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (wanted("fail-fchown")) {
    errno = EPERM;
    return -1;
  }
  return REAL("fchown", int (*)(int, uid_t, gid_t))(fd, owner, group);
}

static int allocate(const char* name, int fd, int mode, off_t offset, off_t length) {
  if (wanted("fail-fallocate")) {
    errno = ENOSPC;
    return -1;
  }
  return REAL(name, int (*)(int, int, off_t, off_t))(fd, mode, offset, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  return allocate("fallocate", fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length) {
  return allocate("fallocate64", fd, mode, offset, length);
}

static int syncFile(const char* name, int fd) {
  if (wanted("fail-fsync") && isRegular(fd)) {
    errno = EIO;
    return -1;
  }
  const int result = REAL(name, int (*)(int))(fd);
  if (result == 0) record(isFolder(fd) ? "fsync folder" : "fsync file");
  return result;
}

int fsync(int fd) { return syncFile("fsync", fd); }
int fdatasync(int fd) { return syncFile("fdatasync", fd); }

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (wanted("fail-fsetxattr")) {
    errno = EPERM;
    return -1;
  }
  return REAL("fsetxattr", int (*)(int, const char*, const void*, size_t, int))(fd, name, value,
                                                                                size, flags);
}

static ssize_t writeAt(const char* name, int fd, const void* bytes, size_t count, off_t offset) {
  static int cuts;
  if (count > 1 && cuts < 2 && wanted("cut-write")) {
    if (cuts++ == 1) {
      errno = EIO;
      return -1;
    }
    count /= 2;
  }
  if (isRegular(fd)) record("write");
  return REAL(name, ssize_t(*)(int, const void*, size_t, off_t))(fd, bytes, count, offset);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  return writeAt("pwrite", fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
  return writeAt("pwrite64", fd, bytes, count, offset);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (isRegular(fd)) record("write");
  return REAL("write", ssize_t(*)(int, const void*, size_t))(fd, bytes, count);
}

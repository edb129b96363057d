#pragma once
// Puts a file's complete new bytes on disk so that no failure the program can
// see costs the file that was there, and a kill at any moment leaves either
// the whole old file or the whole new one.
//
// The file is found the way the kernel finds it when any program opens the
// path: links are followed by the kernel, never by us, so its protections
// hold (a link planted by another user in a shared folder is refused, as is a
// loop of links). A link that leads to the user's own file updates that file.
//
// A regular file is replaced: the bytes go to a temporary beside it that only
// this process can read and whose name nobody can predict, which is given
// the old file's owner, group, mode, extended attributes and ACL before a
// byte is written, then synced and renamed over the file. A file whose owner,
// group or attributes a new file could not get (another user's file that we
// may write), one with further hard links, and one in a folder that refuses
// new files or renames are written where they are instead, and only after
// their space is reserved; if that write still fails, the old bytes are
// written back. Devices and pipes are written directly.
//
// On a filesystem without anonymous temporaries a kill may leave one named
// ".pelmora-" followed by 8 and 16 hexadecimal digits; the next save of the
// same file removes it once no running save holds it.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement();  // abandons an unfinished replacement: the old file stays
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Gets ready to write the file at path. False, with nothing changed, when
  // the process may not write it there.
  [[nodiscard]] bool open(const std::string& path);
  // Makes these bytes the file's whole content.
  [[nodiscard]] bool replaceWith(const std::vector<uint8_t>& bytes);

  // Why the last step failed, in words for the user.
  const std::string& failure() const { return failure_; }

 private:
  enum class Way { none, device, replace, inPlace };
  // Whether the file was found; moved: another program replaced it meanwhile.
  enum class Found { yes, no, moved };

  bool exists() const { return targetFd_ >= 0; }
  Found findTarget(const std::string& path);
  bool findNewFile(const std::string& path);
  bool openDevice();
  bool openTemporary();
  bool openNamedTemporary();
  bool giveTemporaryTheFilesMetadata();
  bool openInPlace();
  void clearDeadTemporaries();
  bool replaceThroughTemporary(const std::vector<uint8_t>& bytes);
  bool nameTemporary();
  bool writeInPlace(const std::vector<uint8_t>& bytes);
  bool fail(const std::string& what);
  void abandonTemporary();
  void abandon();

  Way way_ = Way::none;
  int targetFd_ = -1;  // the file itself, as the kernel found it; -1 for a new file
  int fd_ = -1;        // what the bytes are written to
  int folderFd_ = -1;
  std::string targetName_;      // the file's name inside its folder
  std::string temporaryName_;   // empty while the temporary has no name
  bool createdTarget_ = false;  // made empty at a link's end by this replacement
  struct stat existing_ {};
  std::string failure_;
};

#pragma once
// Puts a file's complete new bytes on disk so that no failure the program can
// see costs the file that was there, and a kill at any moment leaves either
// the whole old file or the whole new one.
//
// A regular file is replaced: the bytes go to a temporary beside it, which
// is synced and renamed over it, keeping the old file's owner, group and
// mode where the process may set them. A file with further hard links, or
// one in a folder that refuses new files or renames, is written where it
// is, and only after its space is reserved; if that write still fails, the
// old bytes are written back. Devices and pipes are written directly.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FileReplacement {
 public:
  // How the temporary is made. Anonymous temporaries get a name only once
  // they are complete, so an interrupted save leaves nothing behind; named
  // ones serve filesystems that cannot make anonymous files.
  enum class Temporary { anonymous, named };

  explicit FileReplacement(Temporary kind = Temporary::anonymous) : kind_(kind) {}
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

  // The one name a temporary ever has beside target. Fixed per target and
  // short, so it never passes the file-name limit, and any temporary an
  // interrupted save left is the one the next save of that file clears.
  static std::string temporaryNameFor(const std::string& target);

 private:
  enum class Way { none, device, replace, inPlace };

  bool openTemporary();
  bool openInPlace();
  bool replaceThroughTemporary(const std::vector<uint8_t>& bytes);
  bool writeInPlace(const std::vector<uint8_t>& bytes);
  void keepOwnerAndMode();
  bool fail(const std::string& what);
  void abandonTemporary();
  void abandon();

  Temporary kind_;
  Way way_ = Way::none;
  int fd_ = -1;
  int folderFd_ = -1;
  std::string target_;      // the file written: a link's destination, not the link
  std::string targetName_;  // its name inside its folder
  bool temporaryNamed_ = false;
  bool exists_ = false;
  struct stat existing_ {};
  std::string failure_;
};

#pragma once
// Files as bytes, folder listings, and a temporary folder that is removed
// with everything in it when the test is done.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace testenv {

using Bytes = std::vector<uint8_t>;

// The whole file; empty when it cannot be read.
Bytes readBytes(const std::filesystem::path& path);
// Replaces the file's content; throws when it cannot, which fails the test.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);

Bytes concat(std::initializer_list<Bytes> parts);

// count bytes of value, least significant first; bytes past the value's eight are 0.
Bytes littleEndian(uint64_t value, int count);

// The names of the entries of a folder, sorted.
std::vector<std::string> filesIn(const std::filesystem::path& folder);
// The regular files anywhere below a folder, as paths relative to it, sorted.
std::vector<std::string> filesBelow(const std::filesystem::path& folder);

// A new folder of its own under the system's temporary folder, named from the
// prefix and six random letters or digits (no '.', so that rules about
// extensions see none in it); removed with its content when destroyed.
// Throws when it cannot be made, which fails the test that wanted it.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& prefix = "pelmora-test-");
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of an entry of the folder, as a string.
  std::string at(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testenv

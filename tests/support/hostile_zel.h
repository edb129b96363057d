#pragma once
// Zel inputs made to hurt a reader: a few bytes that claim gigabytes, records
// without data, and paths that are no files at all. Shared by the tests of
// the reader and of the editor, which must each end with the given text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace testenv {

struct HostileZel {
  enum class Kind { Bytes, Pipe, Folder, Device };

  std::string name;  // a test-case name
  Kind kind = Kind::Bytes;
  // The file's content, for Kind::Bytes. Built when a case runs, not when the
  // table is made: listing the tests must stay cheap on a loaded machine.
  std::function<std::vector<uint8_t>()> bytes;
  std::string error;        // the reader's text; empty when the claim is refused
  uint64_t claimedMiB = 0;  // the images' memory the records claim, when refused for it
  // Whether the reader fails before it lets the sheet's old frames go.
  bool keepsOldFrames = true;

  // Makes the input in folder (a device is used where it is) and returns the
  // path to open.
  std::string makeIn(const std::filesystem::path& folder) const;
  // The text the reader must fail with on this machine.
  std::string expectedError() const;
};

std::vector<HostileZel> hostileZelInputs();

// Test output names a case, never dumps its bytes.
inline void PrintTo(const HostileZel& input, std::ostream* out) { *out << input.name; }

// The refusal of images claiming that many MiB, with this machine's limit
// taken from /proc/meminfo: a twentieth of the physical memory.
std::string expectedMemoryRefusal(uint64_t claimedMiB);

}  // namespace testenv

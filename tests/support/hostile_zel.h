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
  // The reader fails with `error`, or with the memory refusal where the images
  // may take less than they claim.
  std::string error;          // the reader's text; empty when the claim is always refused
  uint64_t claimedBytes = 0;  // the images' memory the records claim
  // Whether the reader fails before it lets the sheet's old frames go.
  bool keepsOldFrames = true;

  // Makes the input in folder (a device is used where it is) and returns the
  // path to open.
  std::string makeIn(const std::filesystem::path& folder) const;
  // The text the reader must fail with in this process.
  std::string expectedError() const;
  // The same where the images may take `limit` bytes.
  std::string expectedErrorWithLimit(uint64_t limit) const;
};

std::vector<HostileZel> hostileZelInputs();

// Test output names a case, never dumps its bytes.
inline void PrintTo(const HostileZel& input, std::ostream* out) { *out << input.name; }

// The memory images may take in this process, worked out apart from the
// editor's code: a twentieth of the least of the machine's memory
// (/proc/meminfo), the limits of its memory cgroup where the usual systems
// mount them, and its address-space and data limits.
uint64_t expectedImageMemoryLimit();

// The refusal of frames claiming that many MiB, and of one image, in this
// process; the first also where the images may take `limit` bytes.
std::string expectedMemoryRefusal(uint64_t claimedMiB);
std::string expectedMemoryRefusal(uint64_t claimedMiB, uint64_t limit);
std::string expectedImageMemoryRefusal(uint64_t claimedMiB);

}  // namespace testenv

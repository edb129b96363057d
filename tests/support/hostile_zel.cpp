/*
 * Builds the table of hostile Zel inputs and works out the error texts the tests expect from them.
 * Each case's bytes come from a function run only when makeIn writes the file, while pipes,
 * folders and /dev/zero stand as paths that are no files. expectedError picks the memory refusal
 * for a case with a nonzero claimedMiB. The wording of that refusal depends on this machine's
 * memory, read from /proc/meminfo.
 */
#include "tests/support/hostile_zel.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "model/zel_model.h"
#include "tests/support/files.h"

namespace testenv {
namespace {

// Reads "key number" pairs until MemTotal, whose value is in kiB; throws when no line has it.
uint64_t physicalMemoryFromMeminfo() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kiB = 0;
  while (meminfo >> key >> kiB) {
    if (key == "MemTotal:") return kiB * 1024;
    // Skips the rest of the line, such as the " kB" unit, so the next read starts at a key.
    meminfo.ignore(1 << 10, '\n');
  }
  throw std::runtime_error("no MemTotal in /proc/meminfo");
}

}  // namespace

std::string expectedMemoryRefusal(uint64_t claimedMiB) {
  // A twentieth of the machine's memory in whole MiB: 16 GiB is 17179869184 bytes, / 20 is
  // 858993459, / 1048576 is 819.
  const uint64_t limitMiB = physicalMemoryFromMeminfo() / 20 / (1 << 20);
  // Where the claim fits, the text says so, and a test expecting the refusal fails with that
  // reason.
  if (claimedMiB <= limitMiB) {
    return "(this machine has memory enough for " + std::to_string(claimedMiB) +
           " MiB of images: the input is no hostile claim here)";
  }
  return "the frames need " + std::to_string(claimedMiB) +
         " MiB of memory; this computer can spare " + std::to_string(limitMiB) + " MiB for them";
}

std::string HostileZel::expectedError() const {
  return claimedMiB != 0 ? expectedMemoryRefusal(claimedMiB) : error;
}

std::string HostileZel::makeIn(const std::filesystem::path& folder) const {
  const std::filesystem::path path = folder / (name + ".zel");
  switch (kind) {
    case Kind::Bytes: {
      writeBytes(path, bytes());
      break;
    }
    case Kind::Pipe:
      if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path.string());
      break;
    case Kind::Folder:
      std::filesystem::create_directory(path);
      break;
    case Kind::Device:
      // The device is used where it is, and nothing is made in the folder.
      return "/dev/zero";
  }
  return path.string();
}

std::vector<HostileZel> hostileZelInputs() {
  using Kind = HostileZel::Kind;
  // sheet returns a function rather than bytes, so a case's sheet is built only when it runs.
  const auto sheet = [](uint32_t count, uint32_t width, uint32_t height, uint32_t size,
                        Bytes data = {}) {
    return [=] {
      return zelmodel::sheetOf(count, static_cast<int>(width), static_cast<int>(height), size,
                               data);
    };
  };
  // A case's fifth field is the claimed MiB; where it is nonzero, expectedError gives the memory
  // refusal instead of the error text.
  return {
      {"CountOf65535AndNoRecords", Kind::Bytes,
       [] {
         // A frame count of 0xFFFF, little-endian, with no records after it.
         return Bytes{0xFF, 0xFF};
       },
       "couldn't read frameinfo"},
      // 256 MiB of 32 x 32 images claimed, within the limit, and not one
      // byte of their data: the first frame's image is made, no other.
      {"All65535RecordsAndNoData", Kind::Bytes, sheet(65535, 32, 32, 200), "couldn't read images",
       0, false},
      {"EightFramesOf16384x16384", Kind::Bytes, sheet(8, 16384, 16384, 0), "", 8192},
      // 65535 x 65535 x 4 bytes are 16383.5 MiB, named as 16384.
      {"OneFrameOf65535x65535", Kind::Bytes, sheet(1, 65535, 65535, 0), "", 16384},
      // One 16 x 16 frame whose record claims 4 GiB of packets; its data ends
      // after one transparent row.
      {"DataSizeOf0xFFFFFFFF", Kind::Bytes, sheet(1, 16, 16, 0xFFFFFFFF, {0x90}),
       "couldn't read images", 0, false},
      {"Pipe", Kind::Pipe, {}, "this is a pipe, not a file"},
      {"Folder", Kind::Folder, {}, "this is a folder, not a file"},
      {"DevZero", Kind::Device, {}, "this is a device, not a file"},
  };
}

}  // namespace testenv

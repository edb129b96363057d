#include "tests/support/hostile_zel.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "model/zel_model.h"
#include "tests/support/files.h"

namespace testenv {
namespace {

uint64_t physicalMemoryFromMeminfo() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kiB = 0;
  while (meminfo >> key >> kiB) {
    if (key == "MemTotal:") return kiB * 1024;
    meminfo.ignore(1 << 10, '\n');
  }
  throw std::runtime_error("no MemTotal in /proc/meminfo");
}

constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();

uint64_t numberIn(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  in >> text;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return kNone;
  return std::stoull(text);
}

// The limit files of a cgroup and its ancestors, where the usual systems
// mount their hierarchies.
uint64_t cgroupLimitAt(const std::string& mount, std::string cgroup, const std::string& file) {
  uint64_t least = kNone;
  while (true) {
    least = std::min(least, numberIn(mount + cgroup + "/" + file));
    if (cgroup.empty() || cgroup == "/") break;
    cgroup.resize(cgroup.rfind('/'));
  }
  return least;
}

uint64_t cgroupLimitOfThisProcess() {
  std::ifstream lines("/proc/self/cgroup");
  uint64_t least = kNone;
  for (std::string line; std::getline(lines, line);) {
    const std::string path = line.substr(line.find(':', line.find(':') + 1) + 1);
    if (line.rfind("0::", 0) == 0) {
      least = std::min(least, cgroupLimitAt("/sys/fs/cgroup", path, "memory.max"));
      least = std::min(least, cgroupLimitAt("/sys/fs/cgroup/unified", path, "memory.max"));
    } else if (line.find(":memory:") != std::string::npos ||
               line.find(",memory:") != std::string::npos ||
               line.find(":memory,") != std::string::npos) {
      least =
          std::min(least, cgroupLimitAt("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes"));
    }
  }
  return least;
}

uint64_t softLimitOf(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNone;
  return limit.rlim_cur;
}

std::string refusal(const char* needs, uint64_t claimedMiB, const char* forWhat, uint64_t limit) {
  const uint64_t limitMiB = limit / (1 << 20);
  if (claimedMiB * (1 << 20) <= limit) {
    return "(this machine has memory enough for " + std::to_string(claimedMiB) +
           " MiB of images: the input is no hostile claim here)";
  }
  return std::string(needs) + std::to_string(claimedMiB) +
         " MiB of memory; this computer can spare " + std::to_string(limitMiB) + " MiB for " +
         forWhat;
}

}  // namespace

uint64_t expectedImageMemoryLimit() {
  return std::min({physicalMemoryFromMeminfo(), cgroupLimitOfThisProcess(), softLimitOf(RLIMIT_AS),
                   softLimitOf(RLIMIT_DATA)}) /
         20;
}

std::string expectedMemoryRefusal(uint64_t claimedMiB) {
  return expectedMemoryRefusal(claimedMiB, expectedImageMemoryLimit());
}

std::string expectedMemoryRefusal(uint64_t claimedMiB, uint64_t limit) {
  return refusal("the frames need ", claimedMiB, "them", limit);
}

std::string expectedImageMemoryRefusal(uint64_t claimedMiB) {
  return refusal("the image needs ", claimedMiB, "it", expectedImageMemoryLimit());
}

std::string HostileZel::expectedError() const {
  return expectedErrorWithLimit(expectedImageMemoryLimit());
}

std::string HostileZel::expectedErrorWithLimit(uint64_t limit) const {
  const uint64_t claimedMiB = (claimedBytes + (1 << 20) - 1) >> 20;
  if (claimedBytes > limit || error.empty()) return expectedMemoryRefusal(claimedMiB, limit);
  return error;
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
      return "/dev/zero";
  }
  return path.string();
}

std::vector<HostileZel> hostileZelInputs() {
  using Kind = HostileZel::Kind;
  const auto sheet = [](uint32_t count, uint32_t width, uint32_t height, uint32_t size,
                        Bytes data = {}) {
    return [=] {
      return zelmodel::sheetOf(count, static_cast<int>(width), static_cast<int>(height), size,
                               data);
    };
  };
  return {
      {"CountOf65535AndNoRecords", Kind::Bytes,
       [] {
         return Bytes{0xFF, 0xFF};
       },
       "couldn't read frameinfo"},
      // 256 MiB of 32 x 32 images claimed, within the limit, and not one
      // byte of their data: the first frame's image is made, no other.
      {"All65535RecordsAndNoData", Kind::Bytes, sheet(65535, 32, 32, 200), "couldn't read images",
       uint64_t{65535} * 32 * 32 * 4, false},
      {"EightFramesOf16384x16384", Kind::Bytes, sheet(8, 16384, 16384, 0), "", uint64_t{8} << 30},
      // 65535 x 65535 x 4 bytes are 16383.5 MiB, named as 16384.
      {"OneFrameOf65535x65535", Kind::Bytes, sheet(1, 65535, 65535, 0), "",
       uint64_t{65535} * 65535 * 4},
      // One 16 x 16 frame whose record claims 4 GiB of packets; its data ends
      // after one transparent row.
      {"DataSizeOf0xFFFFFFFF", Kind::Bytes, sheet(1, 16, 16, 0xFFFFFFFF, {0x90}),
       "couldn't read images", 16 * 16 * 4, false},
      {"Pipe", Kind::Pipe, {}, "this is a pipe, not a file"},
      {"Folder", Kind::Folder, {}, "this is a folder, not a file"},
      {"DevZero", Kind::Device, {}, "this is a device, not a file"},
  };
}

}  // namespace testenv

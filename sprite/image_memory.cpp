#include "sprite/image_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr uint64_t kBytesPerPixel = 4;
constexpr uint64_t kMiB = uint64_t(1) << 20;

// The share of the tightest bound that images may take, from the peaks
// measured above the editor before the work, for images of N pixel bytes:
//   opening a sheet       1.0 N  (the texture; rows are written to it through
//                                 a lock of a few MiB at a time)
//   importing an image    2.0 N  (the decoder's own peak, then the decoded
//                                 image beside the frame's texture)
//   saving a sheet        0.8 N  (index and packet buffers, a band of rows)
// At a twentieth, the largest of these stays within a tenth of the bound; the
// rest is left to the editor itself (some 100 MiB resident and 300 MiB of
// address space), to the frames already open and, where the bound is the
// machine's memory, to everything else that runs on it. It still lets a
// 16384 x 16384 frame (1 GiB) open on a 24 GB machine.
constexpr uint64_t kShareDivisor = 20;

// Zero when the system cannot tell.
uint64_t physicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

uint64_t softLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoMemoryBound;
  return static_cast<uint64_t>(limit.rlim_cur);
}

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fieldsOf(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  return fields;
}

// A number of bytes; "max" (cgroup v2's word for no limit) and anything
// unreadable are no bound.
uint64_t limitIn(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (!(in >> text) || !std::all_of(text.begin(), text.end(), isDigit)) {
    return kNoMemoryBound;
  }
  try {
    return std::stoull(text);
  } catch (...) {
    return kNoMemoryBound;
  }
}

// One cgroup hierarchy as this process sees it: where it is mounted, which
// part of it is mounted there, and the process's cgroup in it.
struct Hierarchy {
  std::string mountPoint;
  std::string mountRoot;
  std::string cgroup;
  const char* limitFile;
};

// The folder of the process's cgroup and of each ancestor up to the mount,
// the tightest of their limits. The path of the cgroup is relative to the
// root of the hierarchy; only the part below the mounted root is in the
// mount.
uint64_t tightestAlong(const std::string& root, const Hierarchy& hierarchy) {
  std::string relative = hierarchy.cgroup;
  if (hierarchy.mountRoot != "/" && relative.rfind(hierarchy.mountRoot, 0) == 0) {
    relative = relative.substr(hierarchy.mountRoot.size());
  } else if (hierarchy.mountRoot != "/") {
    relative.clear();  // a namespace root: the mount is the process's own cgroup
  }
  uint64_t tightest = kNoMemoryBound;
  while (true) {
    const std::string folder = root + hierarchy.mountPoint + relative;
    tightest = std::min(tightest, limitIn(folder + "/" + hierarchy.limitFile));
    const std::size_t slash = relative.find_last_of('/');
    if (relative.empty() || slash == std::string::npos) break;
    relative.resize(slash);
  }
  return tightest;
}

}  // namespace

// Saturates instead of wrapping: a header may declare sizes whose product
// does not fit in 64 bits.
uint64_t imageBytes(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return 0;
  if (height > kNoMemoryBound / kBytesPerPixel / width) return kNoMemoryBound;
  return width * height * kBytesPerPixel;
}

// Without any bound (a system that cannot tell its memory, which Linux always
// can) the editor gets no limit of its own rather than one that opens
// nothing; the library's limits on a single image still hold.
uint64_t imageMemoryLimitFor(const MemoryBounds& bounds) {
  const uint64_t tightest =
      std::min({bounds.physical, bounds.cgroup, bounds.addressSpace, bounds.data});
  return tightest == kNoMemoryBound ? kNoMemoryBound : tightest / kShareDivisor;
}

uint64_t cgroupMemoryLimit(const std::string& root) {
  // Lines "id:controllers:path"; cgroup v2's has id 0 and no controllers.
  std::string unified, memory;
  for (const std::string& line : linesOf(root + "/proc/self/cgroup")) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) unified = path;
    for (const std::string& controller : fieldsOf(controllers, ',')) {
      if (controller == "memory") memory = path;
    }
  }
  // Lines "id parent device root mount-point options ... - type source options".
  uint64_t tightest = kNoMemoryBound;
  for (const std::string& line : linesOf(root + "/proc/self/mountinfo")) {
    const std::vector<std::string> fields = fieldsOf(line, ' ');
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    const std::vector<std::string> options = fieldsOf(dash[3], ',');
    Hierarchy hierarchy{fields[4], fields[3], "", nullptr};
    if (type == "cgroup2" && !unified.empty()) {
      hierarchy.cgroup = unified;
      hierarchy.limitFile = "memory.max";
    } else if (type == "cgroup" && !memory.empty() &&
               std::find(options.begin(), options.end(), "memory") != options.end()) {
      hierarchy.cgroup = memory;
      hierarchy.limitFile = "memory.limit_in_bytes";
    } else {
      continue;
    }
    tightest = std::min(tightest, tightestAlong(root, hierarchy));
  }
  return tightest;
}

MemoryBounds memoryBounds() {
  MemoryBounds bounds;
  const uint64_t physical = physicalMemory();
  if (physical != 0) bounds.physical = physical;
  bounds.cgroup = cgroupMemoryLimit();
  bounds.addressSpace = softLimit(RLIMIT_AS);
  bounds.data = softLimit(RLIMIT_DATA);
  return bounds;
}

uint64_t imageMemoryLimit() { return imageMemoryLimitFor(memoryBounds()); }

// Mapped and given back at once, never touched: it costs no memory, and it
// fails exactly where an allocation of that size would fail for the limits.
bool roomToMap(uint64_t bytes) {
  if (bytes == 0) return true;
  if (bytes > static_cast<uint64_t>(SIZE_MAX)) return false;
  void* mapped = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  munmap(mapped, static_cast<std::size_t>(bytes));
  return true;
}

namespace {

std::string memoryRefusal(const char* what, uint64_t needed, uint64_t limit) {
  // Rounded apart, so that a need just above the limit never reads as equal.
  const uint64_t neededMiB = (needed + kMiB - 1) / kMiB;
  const uint64_t limitMiB = limit / kMiB;
  return std::string(what) + std::to_string(neededMiB) +
         " MiB of memory; this computer can spare " + std::to_string(limitMiB) + " MiB for ";
}

}  // namespace

std::string frameMemoryRefusal(uint64_t needed, uint64_t limit) {
  return memoryRefusal("the frames need ", needed, limit) + "them";
}

std::string imageMemoryRefusal(uint64_t needed, uint64_t limit) {
  return memoryRefusal("the image needs ", needed, limit) + "it";
}

// The memory images may take: a twentieth of the tightest bound on the
// process (the machine, its memory cgroup, its address-space and data limits),
// the cgroup's limit read as the system lays it out, and the refusal's text.

#include "sprite/image_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/files.h"
#include "tests/support/hostile_zel.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kGiB = uint64_t(1) << 30;

struct BoundsCase {
  const char* name;
  MemoryBounds bounds;
  uint64_t limit;
};

void PrintTo(const BoundsCase& c, std::ostream* out) { *out << c.name; }

class ImageMemoryRule : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(ImageMemoryRule, IsATwentiethOfTheTightestBound) {
  EXPECT_EQ(imageMemoryLimitFor(GetParam().bounds), GetParam().limit);
}

MemoryBounds bounds(uint64_t physical, uint64_t cgroup, uint64_t addressSpace, uint64_t data) {
  MemoryBounds result;
  result.physical = physical;
  result.cgroup = cgroup;
  result.addressSpace = addressSpace;
  result.data = data;
  return result;
}

constexpr uint64_t kNone = kNoMemoryBound;

INSTANTIATE_TEST_SUITE_P(
    Bounds, ImageMemoryRule,
    ::testing::Values(
        // 1.2 GB: a 16384 x 16384 frame (1 GiB) opens, 20000 x 20000 (1.6 GB) does not.
        BoundsCase{"A24GBMachine", bounds(24000000000, kNone, kNone, kNone), 1200000000},
        BoundsCase{"A24GiBMachine", bounds(24 * kGiB, kNone, kNone, kNone), 1288490188},
        BoundsCase{"ACgroupOf300MiB", bounds(24 * kGiB, 300 * kMiB, kNone, kNone), 15728640},
        BoundsCase{"AnAddressSpaceOf256MiB", bounds(24 * kGiB, 2 * kGiB, 256 * kMiB, kNone),
                   13421772},
        BoundsCase{"ADataLimitOf100MB", bounds(24 * kGiB, 2 * kGiB, kGiB, 100000000), 5000000},
        BoundsCase{"ACgroupAboveTheMachine", bounds(8 * kGiB, 64 * kGiB, kNone, kNone), 429496729},
        BoundsCase{"NothingBounded", bounds(kNone, kNone, kNone, kNone), kNone}),
    testenv::caseNamed);

// A system laid out in a folder: the process's cgroups, the mounts, and the
// files of the hierarchies.
struct CgroupCase {
  const char* name;
  std::string cgroups;                       // /proc/self/cgroup
  std::string mountinfo;                     // /proc/self/mountinfo
  std::map<std::string, std::string> files;  // path below the root: content
  uint64_t limit;
};

void PrintTo(const CgroupCase& c, std::ostream* out) { *out << c.name; }

class CgroupLimit : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupLimit, IsTheTightestOfTheCgroupAndItsAncestors) {
  const CgroupCase& c = GetParam();
  const testenv::TemporaryFolder root("pelmora-cgroup-");
  std::map<std::string, std::string> files = c.files;
  files["/proc/self/cgroup"] = c.cgroups;
  files["/proc/self/mountinfo"] = c.mountinfo;
  for (const auto& [path, content] : files) {
    const std::filesystem::path file = root.path().string() + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
  }
  EXPECT_EQ(cgroupMemoryLimit(root.path().string()), c.limit);
}

const std::string kV1Mount =
    "35 25 0:30 / /sys/fs/cgroup/memory rw,nosuid shared:15 - cgroup cgroup rw,memory\n";
const std::string kV2Mount =
    "25 24 0:22 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
const std::string kOtherMounts =
    "24 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "36 25 0:31 / /sys/fs/cgroup/cpu rw,nosuid shared:16 - cgroup cgroup rw,cpu\n";

INSTANTIATE_TEST_SUITE_P(
    Layouts, CgroupLimit,
    ::testing::Values(
        CgroupCase{"V1OwnLimit",
                   "5:cpu:/a\n4:memory:/a/b\n",
                   kOtherMounts + kV1Mount,
                   {{"/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", "314572800\n"},
                    {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
                    // Another controller's file of the same name is no memory limit.
                    {"/sys/fs/cgroup/cpu/a/memory.limit_in_bytes", "1000\n"}},
                   314572800},
        CgroupCase{"V1AncestorTighter",
                   "4:memory:/a/b\n",
                   kV1Mount,
                   {{"/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "209715200\n"}},
                   209715200},
        CgroupCase{"V1MemoryBesideOtherControllers",
                   "3:cpuacct,memory:/job\n",
                   "35 25 0:30 / /sys/fs/cgroup/mem rw - cgroup cgroup rw,cpuacct,memory\n",
                   {{"/sys/fs/cgroup/mem/job/memory.limit_in_bytes", "104857600\n"}},
                   104857600},
        CgroupCase{"V2OwnLimitAndAnAncestorWithout",
                   "0::/user.slice/x\n",
                   kOtherMounts + kV2Mount,
                   {{"/sys/fs/cgroup/user.slice/x/memory.max", "524288000\n"},
                    {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
                   524288000},
        CgroupCase{"V2AncestorTighter",
                   "0::/user.slice/x\n",
                   kV2Mount,
                   {{"/sys/fs/cgroup/user.slice/x/memory.max", "max\n"},
                    {"/sys/fs/cgroup/user.slice/memory.max", "314572800\n"}},
                   314572800},
        CgroupCase{"V2NoLimitAnywhere",
                   "0::/user.slice/x\n",
                   kV2Mount,
                   {{"/sys/fs/cgroup/user.slice/x/memory.max", "max\n"}},
                   kNone},
        // A container with a cgroup namespace sees its own cgroup as the root.
        CgroupCase{"V2InItsOwnNamespace",
                   "0::/\n",
                   kV2Mount,
                   {{"/sys/fs/cgroup/memory.max", "314572800\n"}},
                   314572800},
        // A container without one has its own cgroup mounted where the root would be.
        CgroupCase{"V2MountedFromItsOwnCgroup",
                   "0::/docker/c1\n",
                   "25 24 0:22 /docker/c1 /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
                   {{"/sys/fs/cgroup/memory.max", "268435456\n"}},
                   268435456},
        // Both hierarchies, the memory controller in v1 only.
        CgroupCase{"HybridWithMemoryInV1",
                   "4:memory:/s\n0::/s\n",
                   kV1Mount + "26 25 0:23 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n",
                   {{"/sys/fs/cgroup/memory/s/memory.limit_in_bytes", "314572800\n"}},
                   314572800},
        CgroupCase{"NoCgroupMounted", "0::/x\n", kOtherMounts, {}, kNone}),
    testenv::caseNamed);

TEST(ImageMemory, BytesAreFourAPixelAndSaturateInsteadOfWrapping) {
  EXPECT_EQ(imageBytes(65535, 65535), uint64_t(17179344900));
  EXPECT_EQ(imageBytes(0, 65535), 0u);
  EXPECT_EQ(imageBytes(uint64_t(1) << 31, uint64_t(1) << 31), kNoMemoryBound);
}

TEST(ImageMemory, TheRefusalNamesBothSizesInMiB) {
  EXPECT_EQ(frameMemoryRefusal(8 * kGiB, 1200000000),
            "the frames need 8192 MiB of memory; this computer can spare 1144 MiB for them");
  // A need just above the limit never reads as the same number.
  EXPECT_EQ(frameMemoryRefusal(kGiB + 1, kGiB),
            "the frames need 1025 MiB of memory; this computer can spare 1024 MiB for them");
  EXPECT_EQ(imageMemoryRefusal(400000000, 15728640),
            "the image needs 382 MiB of memory; this computer can spare 15 MiB for it");
}

TEST(ImageMemory, ThisProcessGetsATwentiethOfItsTightestBound) {
  EXPECT_EQ(imageMemoryLimit(), testenv::expectedImageMemoryLimit());
  EXPECT_EQ(frameMemoryRefusal(8 * kGiB, imageMemoryLimit()), testenv::expectedMemoryRefusal(8192));
}

TEST(ImageMemory, RoomToMapIsThereForLittleAndNotForMoreThanAddressesExist) {
  EXPECT_TRUE(roomToMap(kMiB));
  EXPECT_FALSE(roomToMap(uint64_t(1) << 62));
}

}  // namespace

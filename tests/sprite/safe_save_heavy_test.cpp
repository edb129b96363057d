// What a save does to the file that was there when things go wrong: another
// user's rights and links, a folder closed to new files, a full disk, a kill
// part way, a second saver, filesystems without anonymous temporaries, odd
// names and pipes. The saves run in a separate program, so that they can run
// as an ordinary user (uid 65534), under a preload that makes chosen system
// calls fail, and be killed.

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "sprite/zel_writer.h"
#include "tests/sprite/sample_sheet.h"
#include "tests/sprite/save_fixture.h"
#include "tests/support/case_names.h"

namespace {

using namespace spritetest;

// A sheet the probe builds from its seed; `bytes` is what the writer makes of
// it in memory, which a successful save must put on disk unchanged.
struct SampleSheet {
  // The probe rebuilds the same sheet from these three numbers alone. A file the probe saved
  // matches bytes() only while both sides build frames with the same sampleFrames call.
  int frames, side;
  unsigned seed;

  // Encodes in this process with a listener that reports nothing. If encoding fails, the test is
  // marked failed but whatever is in bytes is still returned, so later byte comparisons fail as
  // well instead of stopping the test here.
  Bytes bytes() const {
    std::vector<uint8_t> bytes;
    std::string error;
    zel::EncodeListener quiet;
    EXPECT_TRUE(zel::encodeSheet(spritetest::sampleFrames(frames, side, seed), bytes, error, quiet))
        << error;
    return bytes;
  }
  // Arguments for the probe's "save" mode: the path, then the three numbers in decimal. kNewSheet
  // gives {"save", path, "4", "64", "2"}.
  std::vector<std::string> saveArguments(const std::string& path) const {
    return {"save", path, std::to_string(frames), std::to_string(side), std::to_string(seed)};
  }
};

// The two sheets differ in frames, side and seed, so comparing a file with old tells the old bytes
// apart from the new.
const SampleSheet kOldSheet{1, 8, 1};
const SampleSheet kNewSheet{4, 64, 2};

// Both texts are compared with the whole of what follows "failed: " on the probe's last line, so
// the probe's message must match them exactly; kNoSpace ends with the system's text for ENOSPC.
constexpr const char* kRefused = "could not open file for writing";
constexpr const char* kNoSpace = "could not write the file: No space left on device";

using SafeSave = SaveFixture;

// The next verdict of a serving probe: "saved SEED" or "failed: ...".
std::string verdictOf(ProbeRun& run) {
  // Reads the probe's output one line at a time, skipping any other lines, until a verdict appears
  // or nextLine returns an empty string, which ends the loop. The trailing space in "saved " means
  // a bare "saved" does not count here; only the serve form "saved SEED" does.
  for (std::string line; !(line = run.nextLine("")).empty();) {
    if (line.compare(0, 6, "saved ") == 0 || line.compare(0, 7, "failed:") == 0) return line;
  }
  // This text never equals an expected verdict, so a probe that dies mid-save makes the caller's
  // ASSERT_EQ fail with a readable message.
  return "(the probe ended)";
}

// ---- an ordinary user's saves ----

enum class Folder { user, closedToUser, sharedSticky };
// none: no file exists before the save. user: the file belongs to kUser and kUserGroup. root: it
// belongs to uid 0 and gid 0.
enum class Owner { none, user, root };

// One ordinary-user save. shimCalls is the list of preload behaviours handed to shimmed,
// comma-separated when there are several. failure is the exact text expected after "failed: ".
struct PermissionCase {
  const char* name;
  Folder folder;
  Owner fileOwner;
  mode_t fileMode;
  bool fullDisk;
  const char* shimCalls;
  const char* failure;  // null: the save succeeds
};

// Lets googletest print a case by its name in failure messages instead of dumping the struct's
// bytes.
void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }

class SafeSaveAsUser : public SafeSave, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(SafeSaveAsUser, KeepsTheOldFileUnlessTheNewOneIsWholeAndAllowed) {
  const PermissionCase& c = GetParam();
  // The full-disk filesystem is mounted before the target is written, so the old file lives on it.
  // fillDisk runs only after ownership and modes are set, so those steps still have room.
  if (c.fullDisk) mountFullDisk();
  const std::string target = pathOf("sheet.zel");
  const Bytes old = kOldSheet.bytes();
  if (c.fileOwner != Owner::none) {
    writeBytes(target, old);
    // Root-owned files also get gid 0; a user-owned file gets kUserGroup.
    const uid_t owner = c.fileOwner == Owner::user ? kUser : 0;
    setOwnerAndMode(target, owner, owner == kUser ? kUserGroup : 0, c.fileMode);
  }
  // A folder owned by kUser lets the user create and rename entries. Root's 0755 folder lets the
  // user change no entries at all, only write into an existing file whose mode allows it. Root's
  // 01777 folder lets anyone create entries, but the sticky bit stops the user from removing or
  // replacing entries owned by others.
  switch (c.folder) {
    case Folder::user:
      setOwnerAndMode(folder_.string(), kUser, kUserGroup, 0755);
      break;
    case Folder::closedToUser:
      setOwnerAndMode(folder_.string(), 0, 0, 0755);
      break;
    case Folder::sharedSticky:
      setOwnerAndMode(folder_.string(), 0, 0, 01777);
      break;
  }
  if (c.fullDisk) fillDisk();
  // Taken after fillDisk, so anything the filling left in the folder counts as already there.
  const std::set<std::string> namesBefore = namesInFolder();
  // Stays all zeros when no file exists. It is read only in the branch that requires a file.
  struct stat before {};
  if (c.fileOwner != Owner::none) before = statOf(target);

  // The save runs as uid 65534. The umask of 022 is what the mode check for a new file relies on.
  ProbeOptions options = shimmed(c.shimCalls, /*asUser=*/true);
  options.umask = "022";
  ProbeRun run(probe_, kNewSheet.saveArguments(target), options);
  // finish gives -1 when the probe did not end. The exit code is otherwise not checked here,
  // because the verdict line carries the result.
  ASSERT_NE(run.finish(), -1) << "the save did not end";
  if (c.failure) {
    EXPECT_EQ(run.lastLine(), std::string("failed: ") + c.failure) << run.output();
    // With no old file there is nothing to compare, and namesInFolder below shows that no file was
    // left behind.
    if (c.fileOwner != Owner::none) EXPECT_EQ(readBytes(target), old);
  } else {
    EXPECT_EQ(run.lastLine(), "saved") << run.output();
    EXPECT_EQ(readBytes(target), kNewSheet.bytes());
  }
  // The folder must end with exactly the names it started with, plus "sheet.zel" only when a new
  // file was created successfully. A temporary left behind on either path fails this check.
  EXPECT_EQ(namesInFolder(), c.fileOwner == Owner::none && !c.failure
                                 ? std::set<std::string>{"sheet.zel"}
                                 : namesBefore);
  if (c.fileOwner != Owner::none) {
    // The whole st_mode is compared, file type included, so turning the file into another kind of
    // object also fails.
    const struct stat after = statOf(target);
    EXPECT_EQ(after.st_uid, before.st_uid) << "the file changed hands";
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
  } else if (!c.failure) {
    // Creating with 0666 under umask 022 gives 0666 & ~022 = 0644.
    EXPECT_EQ(statOf(target).st_mode & 07777, 0644u) << "a new file under the umask 022";
  }
}

// In the folder closed to new files, the user can neither create a temporary beside the file nor
// rename over it, so a success there can only come from writing the existing file. The same holds
// for root's 0666 file in the sticky folder, where the sticky bit forbids replacing another
// owner's entry. ReadOnlyOwnFile must be refused even though the user could replace that entry in
// their own folder.
INSTANTIATE_TEST_SUITE_P(
    Permissions, SafeSaveAsUser,
    ::testing::Values(
        PermissionCase{"OwnFileInOwnFolder", Folder::user, Owner::user, 0644, false, "", nullptr},
        PermissionCase{"NewFileInOwnFolder", Folder::user, Owner::none, 0, false, "", nullptr},
        PermissionCase{"ReadOnlyOwnFile", Folder::user, Owner::user, 0444, false, "", kRefused},
        PermissionCase{"AnotherUsersFileInOwnFolder", Folder::user, Owner::root, 0644, false, "",
                       kRefused},
        PermissionCase{"OwnFileInFolderClosedToNewFiles", Folder::closedToUser, Owner::user, 0644,
                       false, "", nullptr},
        PermissionCase{"NewFileInFolderClosedToUser", Folder::closedToUser, Owner::none, 0, false,
                       "", kRefused},
        PermissionCase{"AnotherUsersWritableFileInStickyFolder", Folder::sharedSticky, Owner::root,
                       0666, false, "", nullptr},
        PermissionCase{"OwnFileInOwnFolderOnFullDisk", Folder::user, Owner::user, 0644, true, "",
                       kNoSpace},
        PermissionCase{"OwnFileInFolderClosedToNewFilesOnFullDisk", Folder::closedToUser,
                       Owner::user, 0644, true, "", kNoSpace},
        // The kernels most users run let only a privileged process link an
        // anonymous file by its descriptor alone.
        PermissionCase{"OwnFileWhereOnlyProcLinksAnonymousFiles", Folder::user, Owner::user, 0644,
                       false, "no-empty-path", nullptr},
        PermissionCase{"NewFileWhereOnlyProcLinksAnonymousFiles", Folder::user, Owner::none, 0,
                       false, "no-empty-path", nullptr},
        // vfat, NFS, CIFS: no anonymous temporaries at all.
        PermissionCase{"OwnFileWithoutAnonymousTemporaries", Folder::user, Owner::user, 0644, false,
                       "no-tmpfile", nullptr},
        PermissionCase{"NewFileWithoutAnonymousTemporaries", Folder::user, Owner::none, 0, false,
                       "no-tmpfile", nullptr},
        PermissionCase{"OwnFileOnFullDiskWithoutAnonymousTemporaries", Folder::user, Owner::user,
                       0644, true, "no-tmpfile", kNoSpace}),
    testenv::caseNamed);

// ---- root's saves ----

TEST_F(SafeSave, AnotherUsersFileKeepsItsOwnerGroupAndMode) {
  // The probe runs without options here, so the save is not made as the ordinary user. The file is
  // given to kUser, group 100, mode 0640, and all three must survive the save.
  const std::string target = pathOf("theirs.zel");
  writeBytes(target, kOldSheet.bytes());
  setOwnerAndMode(target, kUser, 100, 0640);
  ProbeRun run(probe_, kNewSheet.saveArguments(target));
  ASSERT_EQ(run.finish(), 0) << run.output();
  const struct stat after = statOf(target);
  EXPECT_EQ(after.st_uid, kUser);
  EXPECT_EQ(after.st_gid, 100u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(readBytes(target), kNewSheet.bytes());
}

// Hard links are kept: every name of the file shows the new bytes.
TEST_F(SafeSave, AFileWithSeveralNamesStaysOneFile) {
  // A second name for the same inode; both names must show the new bytes afterwards.
  writeBytes(pathOf("a.zel"), kOldSheet.bytes());
  fs::create_hard_link(pathOf("a.zel"), pathOf("b.zel"));
  // Remembered so that a save which renamed a new inode onto "a.zel" shows up: "b.zel" would keep
  // the old inode and the old bytes.
  const ino_t inode = statOf(pathOf("a.zel")).st_ino;
  ProbeRun run(probe_, kNewSheet.saveArguments(pathOf("a.zel")));
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(statOf(pathOf("b.zel")).st_ino, inode);
  EXPECT_EQ(readBytes(pathOf("b.zel")), kNewSheet.bytes());
  EXPECT_EQ(namesInFolder(), (std::set<std::string>{"a.zel", "b.zel"}));
}

TEST_F(SafeSave, AFullDiskLeavesTheOldFileAndNoLitter) {
  // Mounted first, so the old file sits on the filesystem that fillDisk then fills.
  mountFullDisk();
  const Bytes old = kOldSheet.bytes();
  writeBytes(pathOf("sheet.zel"), old);
  fillDisk();
  // The same full disk is tried with anonymous temporaries and then with named ones. Each attempt
  // must fail with exit code 1.
  for (const char* calls : {"", "no-tmpfile"}) {
    ProbeRun run(probe_, kNewSheet.saveArguments(pathOf("sheet.zel")), shimmed(calls));
    ASSERT_EQ(run.finish(), 1) << run.output();
    EXPECT_EQ(run.lastLine(), std::string("failed: ") + kNoSpace) << "preload: " << calls;
    EXPECT_EQ(readBytes(pathOf("sheet.zel")), old);
    // "filler" is already in the folder after fillDisk, so the only other name allowed is the
    // target itself.
    EXPECT_EQ(namesInFolder(), (std::set<std::string>{"filler", "sheet.zel"}));
  }
}

// The name of the file may use the whole limit: the temporary's name is short.
TEST_F(SafeSave, ANameOfTwoHundredFiftyBytesSaves) {
  // 246 'n's plus ".zel" make a 250-byte name, near the 255-byte limit common to Linux
  // filesystems. A temporary named by adding anything longer than five bytes to it could not be
  // created.
  const std::string target = pathOf(std::string(246, 'n') + ".zel");
  for (const char* calls : {"", "no-tmpfile"}) {
    // Removed before each preload setting, so round 0 always creates the file and round 1 replaces
    // it.
    fs::remove(target);
    for (int round = 0; round < 2; ++round) {  // first a new file, then a replaced one
      const SampleSheet& sheet = round == 0 ? kOldSheet : kNewSheet;
      ProbeRun run(probe_, sheet.saveArguments(target), shimmed(calls));
      ASSERT_EQ(run.finish(), 0) << run.output();
      EXPECT_EQ(readBytes(target), sheet.bytes()) << "preload: " << calls;
    }
  }
}

TEST_F(SafeSave, APipeNobodyReadsFailsAtOnce) {
  // A pipe that is never opened for reading. Opening it for writing would block forever without
  // O_NONBLOCK, and fails with ENXIO with it.
  ASSERT_EQ(mkfifo(pathOf("pipe.zel").c_str(), 0644), 0);
  ProbeRun run(probe_, kOldSheet.saveArguments(pathOf("pipe.zel")));
  // The 60-second bound turns a save that waits for a reader into a failure instead of a hang.
  ASSERT_EQ(run.finish(std::chrono::seconds(60)), 1) << "the save waited for a reader";
  EXPECT_EQ(run.lastLine(),
            "failed: could not open file for writing: nothing is reading from this pipe");
}

// A reader that takes its time: once the pipe is full the save must wait for
// it, not give up.
TEST_F(SafeSave, APipeWithASlowReaderGetsEveryByte) {
  // Large enough that the encoded sheet exceeds twice the pipe's capacity, which the assertion
  // below checks.
  const SampleSheet large{4, 256, 5};
  const Bytes expected = large.bytes();
  ASSERT_EQ(mkfifo(pathOf("pipe.zel").c_str(), 0644), 0);
  // O_NONBLOCK keeps this read-side open from blocking until a writer appears. Holding the read
  // end open means the probe finds a reader when it opens the pipe for writing.
  const int reader = open(pathOf("pipe.zel").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // F_GETPIPE_SZ reports how many bytes the pipe can hold before a writer must wait.
  const int capacity = fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  ASSERT_GT(static_cast<int>(expected.size()), 2 * capacity) << "the sheet must overfill the pipe";
  ProbeRun run(probe_, large.saveArguments(pathOf("pipe.zel")));
  // Nothing is read until the pipe is full.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Polls FIONREAD every 2 ms until the queued bytes reach capacity. At that point the probe's
  // next write cannot complete until something is read.
  for (int queued = 0; queued < capacity;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pipe never filled";
    ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Clearing O_NONBLOCK makes the reads below wait for data. read then returns 0 only at end of
  // file, once the probe closes its end.
  fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
  Bytes received;
  uint8_t buffer[4096];
  // The loop ends on 0 (end of file) or -1 (error). Any missing byte then shows up as a mismatch
  // with expected.
  for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
    received.insert(received.end(), buffer, buffer + got);
  }
  close(reader);
  // Called only after draining: while the pipe stayed full, the probe could not finish.
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(run.lastLine(), "saved");
  EXPECT_EQ(received, expected);
}

TEST_F(SafeSave, ANullDeviceTakesTheBytes) {
  // Saved in this process, not through the probe. /dev/null is a device and cannot be replaced by
  // a rename, so any success means the bytes were written to it.
  SpriteSheet sheet;
  sheet.frames = spritetest::sampleFrames(1, 8, 1);
  EXPECT_TRUE(sheet.save("/dev/null")) << sheet.error;
}

// A new file gets the mode that creating it with 0666 under the umask gives.
struct UmaskCase {
  const char* name;
  const char* umask;
  const char* shimCalls;
  mode_t mode;
};

void PrintTo(const UmaskCase& c, std::ostream* out) { *out << c.name; }

class SafeSaveUmask : public SafeSave, public ::testing::WithParamInterface<UmaskCase> {};

TEST_P(SafeSaveUmask, ANewFileGetsTheModeTheUmaskLeaves) {
  // Only the preload behaviours and the umask vary; the probe runs with shimmed's remaining
  // defaults.
  ProbeOptions options = shimmed(GetParam().shimCalls);
  options.umask = GetParam().umask;
  ProbeRun run(probe_, kOldSheet.saveArguments(pathOf("new.zel")), options);
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(statOf(pathOf("new.zel")).st_mode & 07777, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Masks, SafeSaveUmask,
                         ::testing::Values(UmaskCase{"Umask002", "002", "", 0664},
                                           UmaskCase{"Umask002Named", "002", "no-tmpfile", 0664},
                                           UmaskCase{"Umask022", "022", "", 0644},
                                           UmaskCase{"Umask077Named", "077", "no-tmpfile", 0600}),
                         testenv::caseNamed);

// ---- links ----

enum class LinkFolder { sharedSticky, roots };

// One link layout in the test's folder. The expected outcome depends on who owns the links and
// whether the folder is root's 0755 folder or the shared sticky one.
struct LinkCase {
  const char* name;
  LinkFolder folder;
  bool plantedByUser;  // the links belong to uid 65534, else to root
  // Links made in the test's folder, name and what it leads to. In the
  // targets, "BASE/" stands for the folder around it, where the victim
  // (root's 0600 file "victim.zel") and root's own "own.zel" are.
  std::vector<std::pair<const char*, const char*>> links;
  const char* updated;  // the file that gets the new bytes, null when the save is refused
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class SafeSaveLinks : public SafeSave, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(SafeSaveLinks, AreFollowedOnlyWhereTheKernelFollowsThem) {
  const LinkCase& c = GetParam();
  // Called before any link is made.
  protectSymlinks();
  const Bytes old = kOldSheet.bytes();
  // The victim is root's file with mode 0600, outside the test's folder. No save in these cases
  // may change it.
  writeBytes(basePath("victim.zel"), old);
  ASSERT_EQ(chmod(basePath("victim.zel").c_str(), 0600), 0);
  writeBytes(basePath("own.zel"), old);
  // The folder is root's in both cases: either 01777 and shared, or 0755.
  setOwnerAndMode(folder_.string(), 0, 0, c.folder == LinkFolder::sharedSticky ? 01777 : 0755);
  std::map<std::string, std::string> links;
  for (const auto& [name, to] : c.links) {
    std::string target = to;
    // Targets without "BASE/" stay relative, so they resolve against the folder that holds the
    // link.
    if (target.compare(0, 5, "BASE/") == 0) target = basePath(target.substr(5));
    ASSERT_EQ(symlink(target.c_str(), pathOf(name).c_str()), 0) << name;
    // lchown changes the link itself, not what it points to.
    if (c.plantedByUser) ASSERT_EQ(lchown(pathOf(name).c_str(), kUser, kUserGroup), 0);
    links[name] = target;
  }
  // Snapshots of both folders, so any file created or removed by the save shows up later.
  const std::set<std::string> baseBefore = namesIn(base_);
  const std::set<std::string> namesBefore = namesInFolder();

  ProbeRun run(probe_, kNewSheet.saveArguments(pathOf("sheet.zel")));
  ASSERT_NE(run.finish(), -1);
  // Each link must still point where it did. A save that replaced a link with a regular file makes
  // read_symlink fail and return an empty path, which mismatches.
  for (const auto& [name, target] : links) {
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(pathOf(name), error).string(), target) << name << " changed";
  }
  EXPECT_EQ(readBytes(basePath("victim.zel")), old) << "the victim was written";
  EXPECT_EQ(namesIn(base_), baseBefore) << "a file was made outside the folder";
  // A refused save must also leave root's own file and the folder's names as they were.
  if (c.updated == nullptr) {
    EXPECT_EQ(run.lastLine(), std::string("failed: ") + kRefused) << run.output();
    EXPECT_EQ(readBytes(basePath("own.zel")), old);
    EXPECT_EQ(namesInFolder(), namesBefore);
  } else {
    EXPECT_EQ(run.lastLine(), "saved") << run.output();
    std::string updated = c.updated;
    // Names given with "BASE/" resolve in the base folder, all others in the test's folder.
    if (updated.compare(0, 5, "BASE/") == 0)
      updated = basePath(updated.substr(5));
    else
      updated = pathOf(updated);
    EXPECT_EQ(readBytes(updated), kNewSheet.bytes());
    std::set<std::string> expected = namesBefore;
    // A file the save created at the end of a chain, such as "c.zel", is a new name in the folder.
    // "BASE/own.zel" adds no name here.
    if (updated.rfind(folder_.string(), 0) == 0) expected.insert(fs::path(updated).filename());
    EXPECT_EQ(namesInFolder(), expected);
  }
}

// Links owned by uid 65534 in the sticky folder refuse the save wherever they lead, even to a
// missing file. Root's own links are followed, both in its folder and in the shared one, and a
// chain that ends at a missing name creates that last name. A loop is refused even when it is
// root's own.
INSTANTIATE_TEST_SUITE_P(
    Links, SafeSaveLinks,
    ::testing::Values(LinkCase{"PlantedLinkToARootOnlyFile",
                               LinkFolder::sharedSticky,
                               true,
                               {{"sheet.zel", "BASE/victim.zel"}},
                               nullptr},
                      LinkCase{"PlantedDanglingLink",
                               LinkFolder::sharedSticky,
                               true,
                               {{"sheet.zel", "BASE/nowhere.zel"}},
                               nullptr},
                      LinkCase{"PlantedLoop",
                               LinkFolder::sharedSticky,
                               true,
                               {{"sheet.zel", "loop.zel"}, {"loop.zel", "sheet.zel"}},
                               nullptr},
                      LinkCase{"PlantedChainToAMissingFile",
                               LinkFolder::sharedSticky,
                               true,
                               {{"sheet.zel", "b.zel"}, {"b.zel", "BASE/nowhere.zel"}},
                               nullptr},
                      LinkCase{"LoopOfOwnLinks",
                               LinkFolder::roots,
                               false,
                               {{"sheet.zel", "b.zel"}, {"b.zel", "sheet.zel"}},
                               nullptr},
                      LinkCase{"ChainOfOwnLinksToAMissingFile",
                               LinkFolder::roots,
                               false,
                               {{"sheet.zel", "b.zel"}, {"b.zel", "c.zel"}},
                               "c.zel"},
                      LinkCase{"OwnLinkToOwnFile",
                               LinkFolder::roots,
                               false,
                               {{"sheet.zel", "BASE/own.zel"}},
                               "BASE/own.zel"},
                      LinkCase{"OwnLinkInSharedFolder",
                               LinkFolder::sharedSticky,
                               false,
                               {{"sheet.zel", "BASE/own.zel"}},
                               "BASE/own.zel"}),
    testenv::caseNamed);

// ---- temporaries ----

// Two programs saving one file where the filesystem has no anonymous
// temporaries: neither may take the other's temporary, so each success is
// true, the file is always a complete version, and a saver killed part way
// costs nothing but its own save.
TEST_F(SafeSave, TwoSaversOfOneFileNeverMixTheirTemporaries) {
  // 200 rounds of two saves each. Each save is small enough to take a few milliseconds.
  constexpr int kRounds = 200;
  constexpr int kFrames = 2, kSide = 48;
  const std::string target = pathOf("sheet.zel");
  // versions holds every byte string either saver may write in any round; bySeed maps each seed to
  // its bytes. The first saver uses seeds 1000+round and the second 2000+round, so no seed is
  // shared.
  std::unordered_set<std::string> versions;
  std::map<unsigned, std::string> bySeed;
  for (int round = 0; round < kRounds; ++round) {
    for (const unsigned seed : {1000u + round, 2000u + round}) {
      const Bytes bytes = SampleSheet{kFrames, kSide, seed}.bytes();
      bySeed[seed] = std::string(bytes.begin(), bytes.end());
      versions.insert(bySeed[seed]);
    }
  }
  // The file starts as a valid version, so the reader's first reads are not counted as bad.
  writeBytes(target, Bytes(bySeed[1000].begin(), bySeed[1000].end()));

  // Reads the file again and again until the test ends, counting what no
  // save wrote.
  struct Reader {
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0}, bad{0};
    std::atomic<std::size_t> badSize{0};
    std::thread thread;
    ~Reader() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  } reader;
  reader.thread = std::thread([&] {
    while (!reader.stop) {
      std::ifstream in(target, std::ios::binary);
      // If the file cannot be opened, content is empty, which versions does not hold. The name
      // must therefore never be missing, not only never partly written.
      const std::string content((std::istreambuf_iterator<char>(in)), {});
      ++reader.reads;
      if (versions.count(content) == 0) {
        ++reader.bad;
        // Keeps the size of the latest bad read for the failure message.
        reader.badSize = content.size();
      }
    }
  });

  // In serve mode the probe keeps running, takes a seed per line from send, and answers "saved
  // SEED" or "failed: ...".
  const std::vector<std::string> serve{"serve", target, std::to_string(kFrames),
                                       std::to_string(kSide)};
  const ProbeOptions options = shimmed("no-tmpfile");
  // Held in an optional so the killed saver can be replaced in place with emplace.
  std::optional<ProbeRun> first(std::in_place, probe_, serve, options);
  ProbeRun second(probe_, serve, options);
  // A fixed seed makes the kill round (50 to 149) and the delay before it repeat from run to run.
  std::mt19937 random(20261215);
  const int killAt = 50 + static_cast<int>(random() % 100);
  int killed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string a = std::to_string(1000 + round), b = std::to_string(2000 + round);
    first->send(a);
    second.send(b);
    if (round == killAt) {
      // Some time into its save: a save of this size takes a few milliseconds.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
      first->killNow();
      ++killed;
      // The second saver must succeed in the same round, whatever the killed one left behind.
      ASSERT_EQ(verdictOf(second), "saved " + b) << second.output();
      // emplace destroys the killed run and starts a fresh probe, which serves the next round's
      // seed.
      first.emplace(probe_, serve, options);
    } else {
      ASSERT_EQ(verdictOf(*first), "saved " + a) << first->output();
      ASSERT_EQ(verdictOf(second), "saved " + b) << second.output();
    }
    // Read after both verdicts: whichever saver finished last decides which of the round's two
    // versions is on disk.
    const Bytes now = readBytes(target);
    const std::string content(now.begin(), now.end());
    if (round == killAt) {
      // In the kill round any complete version is accepted, since the first saver may or may not
      // have got its file into place.
      ASSERT_TRUE(versions.count(content)) << "the kill left " << content.size() << " bytes";
    } else {
      ASSERT_TRUE(content == bySeed[1000 + round] || content == bySeed[2000 + round])
          << "round " << round << " left " << content.size() << " bytes";
    }
  }
  // Stopped before checking the counters, so they no longer change.
  reader.stop = true;
  reader.thread.join();
  EXPECT_EQ(killed, 1);
  EXPECT_EQ(reader.bad, 0) << "a reader saw a file of " << reader.badSize
                           << " bytes that no save wrote";
  // More reads than rounds shows the reader really overlapped the saves.
  EXPECT_GT(reader.reads, kRounds) << "the reader hardly ran";
  // The killed saver's temporary, if it left one, went with a later save.
  EXPECT_EQ(namesInFolder(), std::set<std::string>{"sheet.zel"});
  std::cout << reader.reads << " reads while " << 2 * kRounds << " saves ran\n";
}

// shimCalls is empty for anonymous temporaries, and "no-tmpfile" for named ones.
struct KindCase {
  const char* name;
  const char* shimCalls;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

const auto kTemporaryKinds =
    ::testing::Values(KindCase{"Anonymous", ""}, KindCase{"Named", "no-tmpfile"});

// Another user watching the folder never reads the new bytes of a file only
// its owner may read: the temporary is private from its creation.
class SafeSavePeeked : public SafeSave, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SafeSavePeeked, ASecondUserReadsNothingOfAPrivateFile) {
  const std::string target = pathOf("private.zel");
  writeBytes(target, kOldSheet.bytes());
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ProbeOptions asUser;
  asUser.asUser = true;
  // The peeker runs as uid 65534 and watches the folder. Waiting for its "peeking" line ensures it
  // is watching before the first save starts.
  ProbeRun peeker(probe_, {"peek", folder_.string()}, asUser);
  ASSERT_TRUE(peeker.waitForLine("peeking")) << peeker.output();
  ProbeRun saver(probe_, {"serve", target, "4", "64"}, shimmed(GetParam().shimCalls));
  for (int round = 0; round < 100; ++round) {
    saver.send(std::to_string(round));
    // Each round saves the sheet built from that round's number as its seed.
    ASSERT_EQ(verdictOf(saver), "saved " + std::to_string(round)) << saver.output();
  }
  ASSERT_EQ(saver.finish(), 0);
  ASSERT_EQ(peeker.finish(), 0) << peeker.output();
  // The peeker's last line is read as three label/number pairs: seen, opened, read. The -1
  // starting values make a line that does not parse fail the checks.
  long seen = -1, opened = -1, read = -1;
  std::istringstream verdict(peeker.lastLine());
  std::string word;
  verdict >> word >> seen >> word >> opened >> word >> read;
  EXPECT_EQ(opened, 0) << peeker.lastLine();
  EXPECT_EQ(read, 0) << peeker.lastLine();
  // A named temporary lives through its whole write: the peeker must have
  // met some, or it proved nothing.
  if (std::string(GetParam().shimCalls) == "no-tmpfile") EXPECT_GT(seen, 0);
  std::cout << peeker.lastLine() << "\n";
  // After 100 saves the file is still readable only by its owner.
  EXPECT_EQ(statOf(target).st_mode & 07777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeSavePeeked, kTemporaryKinds, testenv::caseNamed);

// What another user in a shared folder may make at any name they can guess:
// the old fixed name of the temporary, and the documented beginning of the
// new ones with any ending.
std::string guessablePrefix(const std::string& name) {
  // Unsigned arithmetic wraps modulo 2^32. Each byte of the name is xored in and then multiplied.
  uint32_t hash = 2166136261u;
  for (const unsigned char c : name) hash = (hash ^ c) * 16777619u;
  char prefix[32];
  // 9 prefix characters, 8 hex digits and the dash make 18 characters, which fit in 32 bytes with
  // the NUL.
  std::snprintf(prefix, sizeof prefix, ".pelmora-%08x-", hash);
  return prefix;
}

// The same scheme over 64 bits, printed as 16 hex digits with no trailing dash: 25 characters plus
// the NUL.
std::string oldFixedName(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  char fixed[32];
  std::snprintf(fixed, sizeof fixed, ".pelmora-%016llx", static_cast<unsigned long long>(hash));
  return fixed;
}

class SafeSavePlanted : public SafeSave, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SafeSavePlanted, ObjectsAtGuessableNamesNeitherStopASaveNorAreWrittenThrough) {
  // A root-owned sticky folder where uid 65534 can make entries, as another user in a shared
  // folder could.
  setOwnerAndMode(folder_.string(), 0, 0, 01777);
  const std::string target = pathOf("sheet.zel");
  writeBytes(target, kOldSheet.bytes());
  writeBytes(basePath("victim.zel"), kOldSheet.bytes());
  ASSERT_EQ(chmod(basePath("victim.zel").c_str(), 0600), 0);
  const std::string prefix = guessablePrefix("sheet.zel");
  const Bytes planted{'m', 'i', 'n', 'e'};
  std::map<std::string, std::string> kinds;  // name -> what it is
  // Makes one object of the given kind at the name and gives it to uid 65534. kinds records what
  // each name must still be at the end.
  auto plant = [&](const std::string& name, const std::string& kind) {
    const std::string path = pathOf(name);
    if (kind == "file") writeBytes(path, planted);
    if (kind == "folder") fs::create_directory(path);
    if (kind == "fifo") ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    if (kind == "link") ASSERT_EQ(symlink(basePath("victim.zel").c_str(), path.c_str()), 0);
    if (kind == "dangling") ASSERT_EQ(symlink(basePath("nowhere.zel").c_str(), path.c_str()), 0);
    ASSERT_EQ(lchown(path.c_str(), kUser, kUserGroup), 0);
    kinds[name] = kind;
  };
  const char* const kKinds[] = {"file", "folder", "fifo", "link", "dangling"};
  // Every kind at the old fixed name with "-kind" appended, plus a plain file at exactly the old
  // fixed name.
  for (const char* kind : kKinds) plant(oldFixedName("sheet.zel") + "-" + kind, kind);
  plant(oldFixedName("sheet.zel"), "file");
  const char* const kEndings[] = {"0000000000000000", "ffffffffffffffff", "0123456789abcdef",
                                  "fedcba9876543210", "00000000deadbeef"};
  // Each ending gets the kind at the same index: file, folder, fifo (0123456789abcdef), link to
  // the victim, dangling link.
  for (std::size_t i = 0; i < 5; ++i) plant(prefix + kEndings[i], kKinds[i]);
  // Anything written into a planted pipe would stay in it.
  const int fifoReader = open(pathOf(prefix + kEndings[2]).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifoReader, 0);

  for (int round = 0; round < 3; ++round) {
    // Seeds 10, 11 and 12, so each round's bytes differ from the last.
    const SampleSheet sheet{4, 64, static_cast<unsigned>(10 + round)};
    ProbeRun run(probe_, sheet.saveArguments(target), shimmed(GetParam().shimCalls));
    ASSERT_EQ(run.finish(), 0) << run.output();
    EXPECT_EQ(run.lastLine(), "saved");
    EXPECT_EQ(readBytes(target), sheet.bytes());
  }
  char byte;
  // With nothing queued, the non-blocking read returns -1 (EAGAIN) while a writer holds the pipe,
  // or 0 with none. Both count as untouched.
  EXPECT_LE(read(fifoReader, &byte, 1), 0) << "a save wrote into the planted pipe";
  close(fifoReader);
  EXPECT_EQ(readBytes(basePath("victim.zel")), kOldSheet.bytes());
  // The dangling link's target must not have been created through it.
  EXPECT_FALSE(fs::exists(basePath("nowhere.zel")));
  std::set<std::string> expected{"sheet.zel"};
  for (const auto& [name, kind] : kinds) {
    expected.insert(name);
    // The S_ISLNK check requires statOf to describe the link itself, not what it points to.
    const struct stat info = statOf(pathOf(name));
    EXPECT_EQ(info.st_uid, kUser) << name;
    if (kind == "file") EXPECT_EQ(readBytes(pathOf(name)), planted) << name;
    if (kind == "folder") EXPECT_TRUE(S_ISDIR(info.st_mode)) << name;
    if (kind == "fifo") EXPECT_TRUE(S_ISFIFO(info.st_mode)) << name;
    if (kind == "link" || kind == "dangling") EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
  }
  EXPECT_EQ(namesInFolder(), expected);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeSavePlanted, kTemporaryKinds, testenv::caseNamed);

// ---- owner, group, mode, extended attributes and ACL ----

struct MetadataCase {
  // Folder and file ownership before the save, who saves, the preload behaviours, and whether the
  // file must keep its inode.
  const char* name;
  uid_t folderOwner;
  gid_t folderGroup;
  mode_t folderMode;
  uid_t owner;
  gid_t group;
  mode_t mode;
  bool asUser;  // saved by uid 65534 (in group 100), else by root
  const char* shimCalls;
  bool withAttributes;  // an ACL entry for uid 65534 and a user.* attribute
  bool writtenInPlace;  // the file keeps its inode
};

void PrintTo(const MetadataCase& c, std::ostream* out) { *out << c.name; }

class SafeSaveMetadata : public SafeSave, public ::testing::WithParamInterface<MetadataCase> {};

std::string attribute(const std::string& path, const char* name) {
  // lgetxattr does not follow links. Any failure, including a missing attribute or a value over
  // 1024 bytes, reads as "(none)".
  char value[1024];
  const ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

TEST_P(SafeSaveMetadata, KeepsOwnerGroupModeAndAttributesOrWritesInPlace) {
  const MetadataCase& c = GetParam();
  setOwnerAndMode(folder_.string(), c.folderOwner, c.folderGroup, c.folderMode);
  const std::string target = pathOf("sheet.zel");
  writeBytes(target, kOldSheet.bytes());
  setOwnerAndMode(target, c.owner, c.group, c.mode);
  if (c.withAttributes) {
    // Adding a named user entry gives the file an access ACL, and with it a mask entry.
    const std::string command = "setfacl -m u:65534:rw " + target;
    // std::system returns 0 only when the command ran and exited with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0) << "setfacl (package acl) is needed";
    // The value is the 4 bytes "kept", with no NUL.
    ASSERT_EQ(lsetxattr(target.c_str(), "user.pelmora", "kept", 4, 0), 0) << strerror(errno);
  }
  const struct stat before = statOf(target);
  // The raw ACL and attribute bytes are compared with what is there after the save.
  const std::string acl = attribute(target, "system.posix_acl_access");
  const std::string note = attribute(target, "user.pelmora");
  if (c.withAttributes) ASSERT_NE(acl, "(none)");

  ProbeOptions options = shimmed(c.shimCalls, c.asUser);
  // Saves by uid 65534 also carry group 100, which the shared-group-folder cases rely on.
  options.groups = c.asUser ? "100" : "";
  ProbeRun run(probe_, kNewSheet.saveArguments(target), options);
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(readBytes(target), kNewSheet.bytes());
  const struct stat after = statOf(target);
  EXPECT_EQ(after.st_uid, c.owner);
  EXPECT_EQ(after.st_gid, c.group);
  // With an ACL, st_mode's group bits show the ACL mask. For 0640 with a rw entry, before has 060,
  // so 0640 | 060 = 0660 is expected. Without an ACL the group bits already come from c.mode, so
  // OR-ing them in changes nothing: 0664 | 060 = 0664.
  EXPECT_EQ(after.st_mode & 07777, c.mode | (before.st_mode & 070));  // the ACL's mask
  // writtenInPlace must hold exactly when the inode is unchanged.
  EXPECT_EQ(after.st_ino == before.st_ino, c.writtenInPlace);
  EXPECT_EQ(attribute(target, "system.posix_acl_access"), acl);
  EXPECT_EQ(attribute(target, "user.pelmora"), note);
  EXPECT_EQ(namesInFolder(), std::set<std::string>{"sheet.zel"});
}

// Set-id files, an attribute that cannot be copied, and a teammate's file that uid 65534 cannot
// give away must all be written in place, keeping their inode. The other cases replace the file
// and must carry its owner, group, mode, ACL and attribute over to the new inode.
INSTANTIATE_TEST_SUITE_P(Files, SafeSaveMetadata,
                         ::testing::Values(
                             // Set-id bits only ever with their owner: where the owner cannot be
                             // given to a new file the file is written where it is.
                             MetadataCase{"SetUidFileWhoseOwnerCannotBeSet", 0, 0, 0755, kUser,
                                          kUserGroup, 04755, false, "fail-fchown", false, true},
                             MetadataCase{"SetGidFileWhoseOwnerCannotBeSet", 0, 0, 0755, kUser, 100,
                                          02755, false, "fail-fchown", false, true},
                             MetadataCase{"AnotherUsersSetUidFile", 0, 0, 0755, kUser, kUserGroup,
                                          04755, false, "", false, false},
                             MetadataCase{"AclAndAttribute", 0, 0, 0755, 0, 0, 0640, false, "",
                                          true, false},
                             MetadataCase{"AclAndAttributeWithoutAnonymousTemporaries", 0, 0, 0755,
                                          0, 0, 0640, false, "no-tmpfile", true, false},
                             MetadataCase{"AclAndAttributeOfTheUsersOwnFile", kUser, kUserGroup,
                                          0755, kUser, kUserGroup, 0644, true, "", true, false},
                             MetadataCase{"AttributesThatCannotBeCopied", 0, 0, 0755, 0, 0, 0640,
                                          false, "fail-fsetxattr", true, true},
                             // A shared group folder: a teammate's file stays the teammate's.
                             MetadataCase{"TeammatesFileInSharedGroupFolder", 0, 100, 02775, 4242,
                                          100, 0664, true, "", false, true},
                             MetadataCase{"OwnFileInSharedGroupFolder", 0, 100, 02775, kUser, 100,
                                          0664, true, "", false, false}),
                         testenv::caseNamed);

// ---- durability ----

std::vector<std::string> linesOf(const std::string& path) {
  // A missing log opens as an empty stream and gives an empty vector.
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SafeSaveDurability : public SafeSave, public ::testing::WithParamInterface<KindCase> {};

// The new bytes reach the disk before they take the file's name, and the new
// name reaches it after.
TEST_P(SafeSaveDurability, SyncsTheBytesBeforeTheRenameAndTheFolderAfterIt) {
  const std::string target = pathOf("sheet.zel");
  writeBytes(target, kOldSheet.bytes());
  ProbeOptions options = shimmed(GetParam().shimCalls);
  // The preload library is given explicitly and records one call name per line in calls.log.
  options.shim = shim_;
  options.shimLog = basePath("calls.log");
  ProbeRun run(probe_, kNewSheet.saveArguments(target), options);
  ASSERT_EQ(run.finish(), 0) << run.output();
  const std::vector<std::string> calls = linesOf(basePath("calls.log"));
  // The first rename in the log.
  const auto rename = std::find(calls.begin(), calls.end(), "rename");
  ASSERT_NE(rename, calls.end()) << "no rename";
  // A reverse iterator built from rename starts at the entry just before it, so this finds the
  // last write that precedes the rename.
  const auto lastWrite = std::find(std::make_reverse_iterator(rename), calls.rend(), "write");
  ASSERT_NE(lastWrite, calls.rend()) << "no write before the rename";
  // lastWrite.base() points just past that write, so the search covers only the calls strictly
  // between it and the rename.
  const auto fileSync = std::find(lastWrite.base(), rename, "fsync file");
  EXPECT_NE(fileSync, rename) << "the bytes were not synced between the last write and the rename";
  EXPECT_NE(std::find(rename, calls.end(), "fsync folder"), calls.end())
      << "the folder was not synced after the rename";
  if (std::string(GetParam().shimCalls).empty()) {
    const auto link = std::find(calls.begin(), calls.end(), "link");
    // All three iterators point into the same vector, so comparing them compares positions in the
    // log. A missing file sync leaves fileSync at rename, and this check fails too.
    EXPECT_TRUE(link != calls.end() && fileSync < link && link < rename)
        << "the anonymous temporary must be synced, then linked, then renamed";
  }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeSaveDurability, kTemporaryKinds, testenv::caseNamed);

// A call that fails part way through costs only the new bytes.
struct FailingCallCase {
  // One preload behaviour that makes a step of the save fail. A hard link is made beforehand to
  // force writing in place, and fileUntouched cases must log no write at all.
  const char* name;
  const char* shimCalls;
  bool hardLinked;  // written in place
  const char* failure;
  bool fileUntouched;  // not one write reaches the file
};

void PrintTo(const FailingCallCase& c, std::ostream* out) { *out << c.name; }

class SafeSaveFailingCall : public SafeSave,
                            public ::testing::WithParamInterface<FailingCallCase> {};

TEST_P(SafeSaveFailingCall, LeavesTheOldBytes) {
  const FailingCallCase& c = GetParam();
  const std::string target = pathOf("sheet.zel");
  // A sheet different from both kOldSheet and kNewSheet, so leftover bytes of either would show.
  const Bytes old = SampleSheet{2, 64, 9}.bytes();
  writeBytes(target, old);
  // A second name makes the file one that must keep its inode.
  if (c.hardLinked) fs::create_hard_link(target, pathOf("other.zel"));
  const std::set<std::string> namesBefore = namesInFolder();
  ProbeOptions options = shimmed(c.shimCalls);
  options.shimLog = basePath("calls.log");
  ProbeRun run(probe_, kNewSheet.saveArguments(target), options);
  // Exit code 1 is the probe's failure; the verdict text is checked after it.
  ASSERT_EQ(run.finish(), 1) << run.output();
  EXPECT_EQ(run.lastLine(), std::string("failed: ") + c.failure);
  EXPECT_EQ(readBytes(target), old);
  EXPECT_EQ(namesInFolder(), namesBefore);
  if (c.fileUntouched) {
    const std::vector<std::string> calls = linesOf(basePath("calls.log"));
    // In place, the space must be reserved before any byte is written. If reserving fails, the log
    // holds no write.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "write"), 0)
        << "the file was written before the lack of room was known";
  }
}

// Failing syncs are tried with anonymous and named temporaries and in place. The reservation and a
// cut-short write are tried only in place.
INSTANTIATE_TEST_SUITE_P(
    Calls, SafeSaveFailingCall,
    ::testing::Values(FailingCallCase{"SyncOfTheTemporary", "fail-fsync", false,
                                      "could not write the file: Input/output error", false},
                      FailingCallCase{"SyncOfTheNamedTemporary", "fail-fsync,no-tmpfile", false,
                                      "could not write the file: Input/output error", false},
                      FailingCallCase{"SyncInPlace", "fail-fsync", true,
                                      "could not write the file: Input/output error", false},
                      FailingCallCase{"SpaceReservationInPlace", "fail-fallocate", true, kNoSpace,
                                      true},
                      FailingCallCase{"WriteCutShortInPlace", "cut-write", true,
                                      "could not write the file: Input/output error", false}),
    testenv::caseNamed);

// ---- kills ----

class SafeSaveKilled : public SafeSave, public ::testing::WithParamInterface<KindCase> {};

// Killed at random moments of the save, the program leaves the complete old
// or the complete new file. The only other name that may remain is one
// temporary, which the next save of the file clears; an anonymous temporary
// only gets a name once it holds the complete new file.
TEST_P(SafeSaveKilled, LeavesTheOldOrTheNewFileWhole) {
  // Eight frames of 256 make a save long enough for kills to land inside it.
  const SampleSheet large{8, 256, 3};
  const std::string target = pathOf("sheet.zel");
  const Bytes old = kOldSheet.bytes();
  const Bytes fresh = large.bytes();
  const ProbeOptions options = shimmed(GetParam().shimCalls);
  const bool anonymous = std::string(GetParam().shimCalls).empty();

  // How long a whole save takes here, from its first line to its verdict.
  std::chrono::steady_clock::duration saveTime{};
  {
    // A separate file is saved once to measure, so the target's state is not affected.
    ProbeRun timing(probe_, large.saveArguments(pathOf("timing.zel")), options);
    // Timing starts at the probe's "saving " line, the same line killRepeatedly waits for.
    ASSERT_TRUE(timing.waitForLine("saving "));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(timing.waitForLine("saved")) << timing.output();
    saveTime = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(timing.finish(), 0) << timing.output();
  }
  // Removed so the final check of the folder sees only the target.
  fs::remove(pathOf("timing.zel"));

  // start makes a fresh probe for each kill attempt. workTime is the measured save time. old and
  // fresh are the only contents the target may hold.
  KillPlan plan;
  plan.start = [&](int) {
    return std::make_unique<ProbeRun>(probe_, large.saveArguments(target), options);
  };
  plan.startedLine = "saving ";
  plan.workTime = saveTime;
  plan.target = target;
  plan.old = old;
  plan.fresh = fresh;
  // Only with anonymous temporaries must any leftover name already hold the complete new bytes.
  plan.straysHoldTheNewFile = anonymous;
  // Returns how many kills left the old file in place.
  const int keptOld = killRepeatedly(plan, 20261214);
  // Failures inside the helper do not end the test, so it stops here explicitly.
  if (HasFailure()) return;
  // At least one kill must have landed before the save finished, or the old-file path went
  // untried.
  EXPECT_GT(keptOld, 0) << "no kill came before the save was done";
  std::cout << "a save took " << std::chrono::duration<double, std::milli>(saveTime).count()
            << " ms; " << keptOld << " of 50 kills left the old file\n";

  // A final save that runs to the end must replace the file and clear any leftover temporary,
  // leaving only the target's name.
  ProbeRun last(probe_, large.saveArguments(target), options);
  ASSERT_EQ(last.finish(), 0) << last.output();
  EXPECT_EQ(readBytes(target), fresh);
  EXPECT_EQ(namesInFolder(), std::set<std::string>{"sheet.zel"});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeSaveKilled, kTemporaryKinds, testenv::caseNamed);

}  // namespace

// What a save does to the file that was there when things go wrong: another
// user's rights, a folder closed to new files, a full disk, a kill part way,
// odd names and pipes. The saves run in a separate program, so that they can
// run as an ordinary user (uid 65534) and be killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sprite/file_replacement.h"
#include "sprite/zel_writer.h"
#include "tests/sprite/sample_sheet.h"
#include "tests/sprite/sprite_fixtures.h"

namespace {

namespace fs = std::filesystem;
using spritetest::Bytes;

constexpr uid_t kUser = 65534;
constexpr gid_t kUserGroup = 65534;

// A sheet the probe builds from its seed; `bytes` is what the writer makes of
// it in memory, which a successful save must put on disk unchanged.
struct SampleSheet {
  int frames, side;
  unsigned seed;

  Bytes bytes() const {
    std::vector<uint8_t> bytes;
    std::string error;
    zel::EncodeListener quiet;
    EXPECT_TRUE(zel::encodeSheet(spritetest::sampleFrames(frames, side, seed), bytes, error, quiet))
        << error;
    return bytes;
  }
};

const SampleSheet kOldSheet{1, 8, 1};
const SampleSheet kNewSheet{4, 64, 2};

// One run of the probe, with its output read as it comes.
class ProbeRun {
 public:
  ProbeRun(const std::string& probe, const std::string& path, const SampleSheet& sheet, bool asUser,
           bool named = false) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string frames = std::to_string(sheet.frames);
    const std::string side = std::to_string(sheet.side);
    const std::string seed = std::to_string(sheet.seed);
    std::vector<char*> argv;
    auto add = [&argv](const std::string& word) {
      argv.push_back(const_cast<char*>(word.c_str()));
    };
    static const std::vector<std::string> kAsUser{"setpriv", "--reuid=65534", "--regid=65534",
                                                  "--clear-groups"};
    static const std::string kNamed = "named";
    if (asUser) std::for_each(kAsUser.begin(), kAsUser.end(), add);
    for (const std::string* word : {&probe, &path, &frames, &side, &seed}) add(*word);
    if (named) add(kNamed);
    argv.push_back(nullptr);
    // Spawned, not forked: copying this process's sanitizer mappings for
    // every one of the many runs would cost more than the runs themselves.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<std::string> environment{"ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("could not start " + std::string(argv[0]));
    close(fds[1]);
    out_ = fds[0];
  }
  ~ProbeRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // Reads until a line starting with `prefix` arrived; false at the end of the output.
  bool waitForLine(const std::string& prefix) {
    for (;;) {
      for (std::size_t start = 0, end; (end = output_.find('\n', start)) != std::string::npos;
           start = end + 1) {
        if (output_.compare(start, prefix.size(), prefix) == 0) return true;
      }
      if (!readMore()) return false;
    }
  }

  void killNow() { kill(pid_, SIGKILL); }

  // The exit status, or -1 when the probe did not end within `limit` (it is killed then).
  int finish(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        killNow();
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    while (readMore()) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The probe's verdict: its last line.
  std::string lastLine() const {
    std::string text = output_;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }
  const std::string& output() const { return output_; }

 private:
  bool readMore() {
    char buffer[4096];
    const ssize_t got = read(out_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// A folder for the files under test, and a copy of the probe that any user
// may run (the build folder may be closed to them).
class SafeSave : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::startAllegro();
    oldFlags_ = al_get_new_bitmap_flags();
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ARGB_8888);
    temporary_.emplace("pelmora-save-");
    base_ = temporary_->path();
    ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    probe_ = (base_ / "zel_save_probe").string();
    fs::copy_file(ZEL_SAVE_PROBE, probe_);
    ASSERT_EQ(chmod(probe_.c_str(), 0755), 0);
    folder_ = base_ / "files";
    fs::create_directory(folder_);
  }
  void TearDown() override {
    if (mounted_) EXPECT_EQ(umount(folder_.c_str()), 0) << strerror(errno);
    temporary_.reset();
    al_set_new_bitmap_flags(oldFlags_);
  }

  std::string pathOf(const std::string& name) const { return (folder_ / name).string(); }

  std::set<std::string> namesInFolder() const {
    const std::vector<std::string> names = testenv::filesIn(folder_);
    return std::set<std::string>(names.begin(), names.end());
  }

  // A small filesystem of its own, filled up but for a few bytes, so that
  // any save that needs room fails for want of it.
  void mountFullDisk() {
    ASSERT_EQ(mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=256k"), 0)
        << "the full-disk cases need to mount a tmpfs (run as root): " << strerror(errno);
    mounted_ = true;
  }
  void fillDisk() {
    const int fd = open(pathOf("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }

  std::string probe_;
  fs::path folder_;

 private:
  std::optional<testenv::TemporaryFolder> temporary_;
  fs::path base_;
  bool mounted_ = false;
  int oldFlags_ = 0;
};

void setOwnerAndMode(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

// ---- an ordinary user's saves ----

enum class Folder { user, closedToUser, sharedSticky };
enum class Owner { none, user, root };

struct PermissionCase {
  const char* name;
  Folder folder;
  Owner fileOwner;
  mode_t fileMode;
  bool fullDisk;
  const char* failure;  // null: the save succeeds
};

void PrintTo(const PermissionCase& c, std::ostream* out) { *out << c.name; }

class SafeSaveAsUser : public SafeSave, public ::testing::WithParamInterface<PermissionCase> {};

TEST_P(SafeSaveAsUser, KeepsTheOldFileUnlessTheNewOneIsWholeAndAllowed) {
  const PermissionCase& c = GetParam();
  if (c.fullDisk) mountFullDisk();
  const std::string target = pathOf("sheet.zel");
  const Bytes old = kOldSheet.bytes();
  if (c.fileOwner != Owner::none) {
    spritetest::writeBytes(target, old);
    const uid_t owner = c.fileOwner == Owner::user ? kUser : 0;
    setOwnerAndMode(target, owner, owner == kUser ? kUserGroup : 0, c.fileMode);
  }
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
  const std::set<std::string> namesBefore = namesInFolder();
  struct stat before {};
  if (c.fileOwner != Owner::none) before = statOf(target);

  ProbeRun run(probe_, target, kNewSheet, /*asUser=*/true);
  ASSERT_NE(run.finish(), -1) << "the save did not end";
  if (c.failure) {
    EXPECT_EQ(run.lastLine(), std::string("failed: ") + c.failure) << run.output();
    if (c.fileOwner != Owner::none) EXPECT_EQ(spritetest::readBytes(target), old);
  } else {
    EXPECT_EQ(run.lastLine(), "saved") << run.output();
    EXPECT_EQ(spritetest::readBytes(target), kNewSheet.bytes());
  }
  EXPECT_EQ(namesInFolder(), c.fileOwner == Owner::none && !c.failure
                                 ? std::set<std::string>{"sheet.zel"}
                                 : namesBefore);
  if (c.fileOwner != Owner::none) {
    const struct stat after = statOf(target);
    EXPECT_EQ(after.st_uid, before.st_uid) << "the file changed hands";
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

constexpr const char* kRefused = "could not open file for writing";
constexpr const char* kNoSpace = "could not write the file: No space left on device";

INSTANTIATE_TEST_SUITE_P(
    Permissions, SafeSaveAsUser,
    ::testing::Values(
        PermissionCase{"OwnFileInOwnFolder", Folder::user, Owner::user, 0644, false, nullptr},
        PermissionCase{"NewFileInOwnFolder", Folder::user, Owner::none, 0, false, nullptr},
        PermissionCase{"ReadOnlyOwnFile", Folder::user, Owner::user, 0444, false, kRefused},
        PermissionCase{"AnotherUsersFileInOwnFolder", Folder::user, Owner::root, 0644, false,
                       kRefused},
        PermissionCase{"OwnFileInFolderClosedToNewFiles", Folder::closedToUser, Owner::user, 0644,
                       false, nullptr},
        PermissionCase{"NewFileInFolderClosedToUser", Folder::closedToUser, Owner::none, 0, false,
                       kRefused},
        PermissionCase{"AnotherUsersWritableFileInStickyFolder", Folder::sharedSticky, Owner::root,
                       0666, false, nullptr},
        PermissionCase{"OwnFileInOwnFolderOnFullDisk", Folder::user, Owner::user, 0644, true,
                       kNoSpace},
        PermissionCase{"OwnFileInFolderClosedToNewFilesOnFullDisk", Folder::closedToUser,
                       Owner::user, 0644, true, kNoSpace}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- root's saves ----

TEST_F(SafeSave, AnotherUsersFileKeepsItsOwnerGroupAndMode) {
  const std::string target = pathOf("theirs.zel");
  spritetest::writeBytes(target, kOldSheet.bytes());
  setOwnerAndMode(target, kUser, 100, 0640);
  ProbeRun run(probe_, target, kNewSheet, /*asUser=*/false);
  ASSERT_EQ(run.finish(), 0) << run.output();
  const struct stat after = statOf(target);
  EXPECT_EQ(after.st_uid, kUser);
  EXPECT_EQ(after.st_gid, 100u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(spritetest::readBytes(target), kNewSheet.bytes());
}

// Hard links are kept: every name of the file shows the new bytes.
TEST_F(SafeSave, AFileWithSeveralNamesStaysOneFile) {
  spritetest::writeBytes(pathOf("a.zel"), kOldSheet.bytes());
  fs::create_hard_link(pathOf("a.zel"), pathOf("b.zel"));
  const ino_t inode = statOf(pathOf("a.zel")).st_ino;
  ProbeRun run(probe_, pathOf("a.zel"), kNewSheet, /*asUser=*/false);
  ASSERT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(statOf(pathOf("b.zel")).st_ino, inode);
  EXPECT_EQ(spritetest::readBytes(pathOf("b.zel")), kNewSheet.bytes());
  EXPECT_EQ(namesInFolder(), (std::set<std::string>{"a.zel", "b.zel"}));
}

TEST_F(SafeSave, AFullDiskLeavesTheOldFileAndNoLitter) {
  mountFullDisk();
  const Bytes old = kOldSheet.bytes();
  spritetest::writeBytes(pathOf("sheet.zel"), old);
  fillDisk();
  for (const bool named : {false, true}) {
    ProbeRun run(probe_, pathOf("sheet.zel"), kNewSheet, /*asUser=*/false, named);
    ASSERT_EQ(run.finish(), 1) << run.output();
    EXPECT_EQ(run.lastLine(), std::string("failed: ") + kNoSpace) << "named: " << named;
    EXPECT_EQ(spritetest::readBytes(pathOf("sheet.zel")), old);
    EXPECT_EQ(namesInFolder(), (std::set<std::string>{"filler", "sheet.zel"}));
  }
}

// The name of the file may use the whole limit: the temporary's name is short.
TEST_F(SafeSave, ANameOfTwoHundredFiftyBytesSaves) {
  const std::string target = pathOf(std::string(246, 'n') + ".zel");
  for (int round = 0; round < 2; ++round) {  // first a new file, then a replaced one
    ProbeRun run(probe_, target, round == 0 ? kOldSheet : kNewSheet, /*asUser=*/false);
    ASSERT_EQ(run.finish(), 0) << run.output();
    EXPECT_EQ(spritetest::readBytes(target), (round == 0 ? kOldSheet : kNewSheet).bytes());
  }
}

TEST_F(SafeSave, APipeNobodyReadsFailsAtOnce) {
  ASSERT_EQ(mkfifo(pathOf("pipe.zel").c_str(), 0644), 0);
  ProbeRun run(probe_, pathOf("pipe.zel"), kOldSheet, /*asUser=*/false);
  ASSERT_EQ(run.finish(std::chrono::seconds(20)), 1) << "the save waited for a reader";
  EXPECT_EQ(run.lastLine(),
            "failed: could not open file for writing: nothing is reading from this pipe");
}

TEST_F(SafeSave, ANullDeviceTakesTheBytes) {
  SpriteSheet sheet;
  sheet.frames = spritetest::sampleFrames(1, 8, 1);
  EXPECT_TRUE(sheet.save("/dev/null")) << sheet.error;
}

// ---- kills ----

struct KillCase {
  const char* name;
  bool named;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class SafeSaveKilled : public SafeSave, public ::testing::WithParamInterface<KillCase> {};

// Killed at random moments of the save, the program leaves the complete old
// or the complete new file. The only other name that may remain is the
// temporary's fixed one, which the next save of the file clears; with an
// anonymous temporary it can only hold the complete new file.
TEST_P(SafeSaveKilled, LeavesTheOldOrTheNewFileWhole) {
  const SampleSheet large{8, 256, 3};
  const std::string target = pathOf("sheet.zel");
  const std::string temporary = FileReplacement::temporaryNameFor(target);
  const Bytes old = kOldSheet.bytes();
  const Bytes fresh = large.bytes();

  // How long a whole save takes here, from its first line to its verdict.
  std::chrono::steady_clock::duration saveTime{};
  {
    ProbeRun timing(probe_, pathOf("timing.zel"), large, false, GetParam().named);
    ASSERT_TRUE(timing.waitForLine("saving "));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(timing.waitForLine("saved")) << timing.output();
    saveTime = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(timing.finish(), 0) << timing.output();
  }
  fs::remove(pathOf("timing.zel"));

  std::mt19937 random(20261214);
  int keptOld = 0;
  spritetest::writeBytes(target, old);
  for (int kill = 0; kill < 50; ++kill) {
    ProbeRun run(probe_, target, large, false, GetParam().named);
    ASSERT_TRUE(run.waitForLine("saving ")) << run.output();
    std::this_thread::sleep_for(saveTime * std::uniform_real_distribution<>(0.0, 1.2)(random));
    run.killNow();
    run.finish();
    const Bytes now = spritetest::readBytes(target);
    ASSERT_TRUE(now == old || now == fresh)
        << "kill #" << kill << " left " << now.size() << " bytes";
    for (const std::string& name : namesInFolder()) {
      ASSERT_TRUE(name == "sheet.zel" || name == temporary) << "kill #" << kill << " left " << name;
      if (name == temporary && !GetParam().named) {
        EXPECT_EQ(spritetest::readBytes(pathOf(name)), fresh);
      }
    }
    if (now == old) ++keptOld;
    if (now == fresh) spritetest::writeBytes(target, old);
  }
  EXPECT_GT(keptOld, 0) << "no kill came before the save was done";
  std::cout << "a save took " << std::chrono::duration<double, std::milli>(saveTime).count()
            << " ms; " << keptOld << " of 50 kills left the old file\n";

  ProbeRun last(probe_, target, large, false, GetParam().named);
  ASSERT_EQ(last.finish(), 0) << last.output();
  EXPECT_EQ(spritetest::readBytes(target), fresh);
  EXPECT_EQ(namesInFolder(), std::set<std::string>{"sheet.zel"});
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeSaveKilled,
                         ::testing::Values(KillCase{"Anonymous", false}, KillCase{"Named", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

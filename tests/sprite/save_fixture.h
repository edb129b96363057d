#pragma once
// What the tests of saving and exporting under hostile conditions share: a
// folder that any user may reach, copies of the save probe and of the preload
// that any user may run, small filesystems filled up, and the sysctl that
// guards links in shared folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/sprite/probe_run.h"
#include "tests/sprite/sprite_fixtures.h"

namespace spritetest {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;
constexpr gid_t kUserGroup = 65534;

// The name a killed save may leave, as the README describes it.
inline bool isStrayTemporary(const std::string& name) {
  static const std::regex pattern("\\.pelmora-[0-9a-f]{8}-[0-9a-f]{16}");
  return std::regex_match(name, pattern);
}

// Throws when it cannot: a case run with the wrong owner or mode would test
// something else and might pass for it (an ASSERT here would only leave this
// helper).
inline void setOwnerAndMode(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
  if (lchown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot give " + path +
                             " its owner and mode (run as root): " + std::strerror(errno));
  }
}

inline struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

class SaveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A probe that died must fail the test that feeds it, not end the program.
    signal(SIGPIPE, SIG_IGN);
    testenv::startAllegro();
    newBitmaps_.emplace(ALLEGRO_MEMORY_BITMAP, ALLEGRO_PIXEL_FORMAT_ARGB_8888);
    temporary_.emplace("pelmora-save-");
    base_ = temporary_->path();
    ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    probe_ = (base_ / "zel_save_probe").string();
    fs::copy_file(ZEL_SAVE_PROBE, probe_);
    ASSERT_EQ(chmod(probe_.c_str(), 0755), 0);
    shim_ = (base_ / "file_call_shim.so").string();
    fs::copy_file(FILE_CALL_SHIM, shim_);
    ASSERT_EQ(chmod(shim_.c_str(), 0755), 0);
    folder_ = base_ / "files";
    fs::create_directory(folder_);
  }
  void TearDown() override {
    if (mounted_) EXPECT_EQ(umount(folder_.c_str()), 0) << strerror(errno);
    if (!oldProtectedSymlinks_.empty()) {
      std::ofstream("/proc/sys/fs/protected_symlinks") << oldProtectedSymlinks_;
    }
    temporary_.reset();
    newBitmaps_.reset();
  }

  std::string pathOf(const std::string& name) const { return (folder_ / name).string(); }
  std::string basePath(const std::string& name) const { return (base_ / name).string(); }

  std::set<std::string> namesInFolder() const { return namesIn(folder_); }

  // How a kill loop starts the probe, and what it must leave.
  struct KillPlan {
    std::function<std::unique_ptr<ProbeRun>(int kill)> start;
    std::string startedLine;                       // the probe's line as its work begins
    std::chrono::steady_clock::duration workTime;  // from that line to its verdict
    std::string target;
    Bytes old, fresh;
    bool straysHoldTheNewFile = false;
  };

  // Kills the probe 50 times at random moments of its work: each time the
  // target holds the whole old or the whole new file, and at most one stray
  // temporary remains (the next run clears an earlier one). A target that
  // took the new file gets the old one back. Returns how many kills left the
  // old file.
  int killRepeatedly(const KillPlan& plan, unsigned seed) {
    std::mt19937 random(seed);
    int keptOld = 0;
    writeBytes(plan.target, plan.old);
    for (int kill = 0; kill < 50; ++kill) {
      const std::unique_ptr<ProbeRun> run = plan.start(kill);
      if (!run->waitForLine(plan.startedLine)) {
        ADD_FAILURE() << "the probe never began: " << run->output();
        return keptOld;
      }
      std::this_thread::sleep_for(plan.workTime *
                                  std::uniform_real_distribution<>(0.0, 1.2)(random));
      run->killNow();
      run->finish();
      const Bytes now = readBytes(plan.target);
      if (now != plan.old && now != plan.fresh) {
        ADD_FAILURE() << "kill #" << kill << " left " << now.size() << " bytes";
        return keptOld;
      }
      int strays = 0;
      for (const std::string& name : namesInFolder()) {
        if (pathOf(name) == plan.target) continue;
        EXPECT_TRUE(isStrayTemporary(name)) << "kill #" << kill << " left " << name;
        ++strays;
        if (plan.straysHoldTheNewFile) EXPECT_EQ(readBytes(pathOf(name)), plan.fresh);
      }
      EXPECT_LE(strays, 1) << "an earlier stray temporary was not cleared";
      if (now == plan.old) ++keptOld;
      if (now == plan.fresh) writeBytes(plan.target, plan.old);
    }
    return keptOld;
  }
  static std::set<std::string> namesIn(const fs::path& folder) {
    const std::vector<std::string> names = testenv::filesIn(folder);
    return std::set<std::string>(names.begin(), names.end());
  }

  // The probe with the preload making the named calls fail ("" for none).
  ProbeOptions shimmed(const std::string& calls, bool asUser = false) const {
    ProbeOptions options;
    options.asUser = asUser;
    if (!calls.empty()) {
      options.shim = shim_;
      options.shimCalls = calls;
    }
    return options;
  }

  // A small filesystem of its own, filled up but for a few bytes, so that
  // any save that needs room fails for want of it. A test that cannot mount
  // it stops here (the exception ends the test): it must never go on to
  // fill the real disk.
  void mountFullDisk() {
    if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      throw std::runtime_error(
          std::string("the full-disk cases need to mount a tmpfs (run as root): ") +
          strerror(errno));
    }
    mounted_ = true;
  }
  void fillDisk() {
    if (!mounted_) throw std::runtime_error("refusing to fill a disk that is not the test's own");
    const int fd = open(pathOf("filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }

  // Links planted in shared folders are refused by the kernel only with this
  // set, as Debian sets it; restored after the test.
  void protectSymlinks() {
    std::ifstream current("/proc/sys/fs/protected_symlinks");
    std::string old;
    if (!(current >> old)) throw std::runtime_error("cannot read fs.protected_symlinks");
    {
      std::ofstream set("/proc/sys/fs/protected_symlinks");
      set << "1";
      set.flush();
      if (!set.good()) throw std::runtime_error("cannot set fs.protected_symlinks (run as root)");
    }
    oldProtectedSymlinks_ = old;
    std::ifstream now("/proc/sys/fs/protected_symlinks");
    std::string value;
    if (!(now >> value) || value != "1") {
      throw std::runtime_error("fs.protected_symlinks did not take 1");
    }
  }

  std::string probe_;
  std::string shim_;
  fs::path folder_;
  fs::path base_;

 private:
  std::optional<testenv::TemporaryFolder> temporary_;
  bool mounted_ = false;
  std::optional<vell::NewBitmapFlagsGuard> newBitmaps_;
  std::string oldProtectedSymlinks_;
};

}  // namespace spritetest

// Sets of files replaced all or nothing: together, with every earlier file
// back after a failure, under the directory's lock, and no temporary left.
#include "file_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "error.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// The new texts of a set of two files.
const std::string kFirst = "0.250000\n0.007812\n0.333333\n";
const std::string kSecond = "0.500000\n0.750000\n0.666667\n";

class FileSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "r1", "earlier 1\n");
    WriteFile(dir_ / "r2", "earlier 2\n");
  }
  // The names in the directory, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> Paths() const { return {dir_ / "r1", dir_ / "r2"}; }
  // The names of a set's files and of the lock file that stays beside them
  // on Windows.
  static std::vector<std::string> SetNames(std::vector<std::string> names) {
#ifdef _WIN32
    names.push_back(FileSet::WindowsLockName);
    std::sort(names.begin(), names.end());
#endif
    return names;
  }
  void ExpectEarlier() const {
    EXPECT_EQ(ReadFile(dir_ / "r1"), "earlier 1\n");
    EXPECT_EQ(ReadFile(dir_ / "r2"), "earlier 2\n");
  }
  ScratchDirectory dir_;
};

TEST_F(FileSetTest, ReplacesAllTogetherAndRemovesOnlyStaleTemporariesOfItsNames) {
  // Temporaries that killed runs left, and names that only look alike: the
  // fixed name of earlier versions, other tags, another file's temporary.
  const std::vector<std::string> stale = {"r1.0123abcd.partial", "r2.ffffffff.partial"};
  const std::vector<std::string> kept = {"r1.partial", "r1.backup12.partial", "r1.0123abc.partial",
                                         "r3.0123abcd.partial", "r1.0123abcd.partial.x"};
  for (const std::string& name : stale) WriteFile(dir_ / name, std::string(100000, 'x'));
  for (const std::string& name : kept) WriteFile(dir_ / name, "not ours");
  {
    FileSet results(Paths(), FileSet::Mode::Text);
    std::vector<std::string> expected = {"r1", "r2"};
    expected.insert(expected.end(), kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), SetNames(expected)) << "the stale temporaries must go, the probes must not stay";
    ExpectEarlier();
    results.Replace({kFirst, kSecond});
    EXPECT_EQ(Names(), SetNames(expected));
  }
  EXPECT_EQ(ReadTextFile(dir_ / "r1"), kFirst);
  EXPECT_EQ(ReadTextFile(dir_ / "r2"), kSecond);
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(dir_ / name), "not ours");
}

TEST_F(FileSetTest, BinaryModeKeepsTheBytesAndOneFileIsASet) {
  const std::string bytes = "a\nb\r\n\x01";
  FileSet picture({dir_ / "picture"}, FileSet::Mode::Binary);
  picture.Replace({bytes});
  EXPECT_EQ(ReadFile(dir_ / "picture"), bytes);
  // Written in pieces, empty ones among them, the same bytes.
  picture.ReplaceWithPieces({{"", "a\nb\r", "", "\n\x01"}});
  EXPECT_EQ(ReadFile(dir_ / "picture"), bytes);
}

TEST_F(FileSetTest, ARunThatEndsEarlyLeavesTheEarlierFilesAndNoTemporary) {
  { const FileSet results(Paths(), FileSet::Mode::Text); }
  ExpectEarlier();
  EXPECT_EQ(Names(), SetNames({"r1", "r2"}));
}

TEST_F(FileSetTest, APlaceThatCannotTakeAFileFailsAtOnce) {
  struct Case {
    const char* name;
    void (*arrange)(const ScratchDirectory& dir);
    std::vector<std::string> paths;  // names in the directory
    std::string message;             // after the directory and "/"
  };
  const Case cases[] = {
      {"the second file's name is a directory",
       [](const ScratchDirectory& dir) {
         fs::remove(dir / "r2");
         fs::create_directory(dir / "r2");
       },
       {"r1", "r2"},
       "r2: Is a directory"},
      {"the directory is missing",
       [](const ScratchDirectory&) {},
       {"none/r1", "none/r2"},
       "none/r1: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.arrange(dir_);
    const std::vector<std::string> before = Names();
    std::vector<std::string> paths;
    for (const std::string& name : c.paths) paths.push_back(dir_ / name);
    try {
      const FileSet results(paths, FileSet::Mode::Text);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot create " + dir_.path() + "/" + c.message);
    }
    EXPECT_EQ(Names(), before) << "a temporary was left behind";
    EXPECT_EQ(ReadFile(dir_ / "r1"), "earlier 1\n");
    fs::remove_all(dir_ / "r2");
  }
}

TEST_F(FileSetTest, AFailedRenamePutsBackTheFilesAlreadyReplaced) {
  // The second name becomes a directory only after the check at the start,
  // so that its rename fails once the first file has its new text; a third
  // file that had none before must go again.
  std::vector<std::string> paths = {dir_ / "r0", dir_ / "r1", dir_ / "r2"};
  FileSet results(paths, FileSet::Mode::Text);
  fs::remove(dir_ / "r2");
  fs::create_directory(dir_ / "r2");
  WriteFile(dir_ / "r2/inside", "");
  try {
    results.Replace({"new 0\n", "new 1\n", "new 2\n"});
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("cannot replace " + (dir_ / "r2") + ": ")) << e.what();
  }
  EXPECT_EQ(ReadFile(dir_ / "r1"), "earlier 1\n");
  EXPECT_EQ(Names(), SetNames({"r1", "r2"}));
}

#ifndef _WIN32
TEST_F(FileSetTest, AFailedWriteLeavesEveryEarlierFile) {
  // A file-size limit lets the first file be written in full and stops the
  // second: neither may replace its file.
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  FileSet results(Paths(), FileSet::Mode::Text);
  std::string message;
  {
    struct rlimit small = before;
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
      results.Replace({"short\n", std::string(100, 'x')});
    } catch (const RunError& e) {
      message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &before);
  }
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(message, "cannot write " + (dir_ / "r2") + ": File too large");
  ExpectEarlier();
  EXPECT_EQ(Names(), SetNames({"r1", "r2"}));
}

TEST_F(FileSetTest, WaitsWhileAnotherHoldsTheLock) {
  // The lock is the directory's: another open of it stands for another run.
  const int directory = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  ASSERT_EQ(flock(directory, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::thread run([&] {
    FileSet results(Paths(), FileSet::Mode::Text);
    results.Replace({"new 1\n", "new 2\n"});
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done);
  ExpectEarlier();
  close(directory);
  run.join();
  EXPECT_EQ(ReadFile(dir_ / "r1"), "new 1\n");
  EXPECT_EQ(ReadFile(dir_ / "r2"), "new 2\n");
}
#endif

}  // namespace

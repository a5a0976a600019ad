#include "file_set.h"
#include "result_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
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

std::string PrintfLine(double value) {
#ifdef _WIN32
  // The Windows C library drops the sign of a NaN; the results keep it, as
  // glibc's printf does, so that they are the same bytes everywhere.
  if (std::isnan(value) && std::signbit(value)) return "-nan\n";
#endif
  char line[400];
  std::snprintf(line, sizeof line, "%f\n", value);
  return line;
}

std::string ResultLine(double value) {
  std::string text;
  AppendResultLine(text, value);
  return text;
}

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The result lines must be the bytes "%f" gives, where rounding to six
// digits is hardest: exact ties, the doubles just beside them, -0.0, values
// that round to zero from below, the widest values, and both sides of each
// edge of the range that the results' own integer path takes.
TEST(AppendResultLine, WritesWhatPercentFWrites) {
  std::vector<double> values = {0.0, -0.0, 1.0, 0.707617, 0.5, -1e-9, -4e-7, -5e-7, 1e-7, 5e-7, 4.999999e-7,
                                1e15, 1e22, 1e300, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 9007199254740993.0,
                                0.9999995, 0.99999949999999, 999999.9999995, std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::nan(""), -std::nan("")};
  // k / 2^n with n from 7 to 30 and odd k: every one with n >= 7 has a
  // decimal digit beyond the sixth, and for n = 7 it is an exact 5 (0.0078125).
  for (int n = 7; n <= 30; ++n)
    for (std::int64_t k = 1; k < 64; k += 2) {
      const double tie = std::ldexp(static_cast<double>(k), -n);
      values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1.0), 1 + tie, -tie});
    }
  // Every exact tie x.xxxxxx5 below 4 with a 7th decimal 5 that a double holds
  // exactly: the multiples of 1/128 (k/128 = k * 0.0078125).
  for (int k = 1; k < 512; ++k) {
    const double tie = k / 128.0;
    values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 8.0)});
  }
  // Where the integer path ends: at 2^32 and where m * 10^6 / 2^k leaves
  // the 128 bits (k = 128, from 2^-75 down), with ties beside the top.
  const double top = std::ldexp(1.0, 32);
  for (const double edge : {top, std::nextafter(top, 0.0), top - 1 + 0.0078125, 1e9 + 0.0078125, top - 0.5,
                            std::ldexp(1.0, -75), std::nextafter(std::ldexp(1.0, -75), 0.0), std::ldexp(1.0, -74)})
    values.insert(values.end(), {edge, -edge});
  for (const double value : values) ASSERT_EQ(ResultLine(value), PrintfLine(value)) << std::hexfloat << value;
}

TEST(AppendResultLine, WritesWhatPercentFWritesOnRandomDoubles) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const double output = unit(random);  // the programs' results lie in (0, 1)
    ASSERT_EQ(ResultLine(output), PrintfLine(output)) << std::hexfloat << output;
    const double any = FromBits(random());
    ASSERT_EQ(ResultLine(any), PrintfLine(any)) << std::hexfloat << any;
  }
}

// A 3 x 2 matrix of outputs to replace the results with.
struct Outputs {
  Outputs() : matrix(3, 2) {
    const double values[3][2] = {{0.25, 0.5}, {0.0078125, 0.75}, {1.0 / 3, 2.0 / 3}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) matrix[r][c] = values[r][c];
  }
  std::vector<std::string> Texts() const { return ResultTexts(matrix[0], 3, 2); }
  OwnedMatrix matrix;
  static constexpr const char* first = "0.250000\n0.007812\n0.333333\n";
  static constexpr const char* second = "0.500000\n0.750000\n0.666667\n";
};

TEST(ResultTexts, OneTextPerColumnAndTheNonFiniteCounted) {
  const Outputs outputs;
  EXPECT_EQ(outputs.Texts(), (std::vector<std::string>{Outputs::first, Outputs::second}));
  EXPECT_EQ(CountNonFinite(outputs.matrix[0], 3, 2), 0);
  OwnedMatrix spoilt(2, 2);
  spoilt[0][0] = std::nan("");
  spoilt[1][1] = -std::numeric_limits<double>::infinity();
  spoilt[0][1] = DBL_MAX;
  EXPECT_EQ(CountNonFinite(spoilt[0], 2, 2), 2);
}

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
  const Outputs outputs;
  {
    FileSet results(Paths(), FileSet::Mode::Text);
    std::vector<std::string> expected = {"r1", "r2"};
    expected.insert(expected.end(), kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), SetNames(expected)) << "the stale temporaries must go, the probes must not stay";
    ExpectEarlier();
    results.Replace(outputs.Texts());
    EXPECT_EQ(Names(), SetNames(expected));
  }
  EXPECT_EQ(ReadTextFile(dir_ / "r1"), Outputs::first);
  EXPECT_EQ(ReadTextFile(dir_ / "r2"), Outputs::second);
  for (const std::string& name : kept) EXPECT_EQ(ReadFile(dir_ / name), "not ours");
}

TEST_F(FileSetTest, BinaryModeKeepsTheBytesAndOneFileIsASet) {
  const std::string bytes = "a\nb\r\n\x01";
  FileSet picture({dir_ / "picture"}, FileSet::Mode::Binary);
  picture.Replace({bytes});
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
      {"the directory is missing", [](const ScratchDirectory&) {}, {"none/r1", "none/r2"},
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
  const Outputs outputs;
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

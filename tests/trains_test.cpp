// The tests labelled trains: a whole training of nettrain each, which an
// emulator takes long over. The suite over both trainers for nettrain
// (whole_runs.cpp), and what only nettrain's prompt has.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <sys/wait.h>
#endif

#include "cpus.h"
#include "dataset.h"
#include "plain_reference.h"
#include "result_lines.h"
#include "support.h"
#include "table_file.h"
#include "trainers.h"

namespace {

namespace fs = std::filesystem;

INSTANTIATE_TEST_SUITE_P(Trainers, EndToEnd, ::testing::Values(Nettrain()), TrainerName);

const std::string kProgram = NETTRAIN_EXE;
const std::string kReference = std::string(REFERENCE_DIR) + "/nettrain/";

TEST(Nettrain, BlankLinesBeforeTheDirectoryAndBlanksAroundItArePassedOver) {
  // Blank lines before the directory and blanks around it are passed over,
  // and command-line arguments other than the program's options are ignored.
  ScratchDirectory work;
  fs::create_directory(work / "data");
  CopySample(work / "data");
  const ProcessResult run = RunProgram(kProgram, {"--iterations=5", "elsewhere"}, "\n   \n  data \t\r\n", work.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
  EXPECT_TRUE(HoldsTheReference(Nettrain(), work / "data"));
}

TEST(Nettrain, LongDirectoryTextAndTrailingSlash) {
  ScratchDirectory work;
  const std::string directory = work / (std::string(60, 'd') + "/" + std::string(60, 'e'));
  fs::create_directories(directory);
  CopySample(directory);
  const ProcessResult run = RunProgram(kProgram, {}, directory + "/\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(HoldsTheReference(Nettrain(), directory));
}

// The typed directory is used as it is: however long, and whatever a shell
// would make of it.
TEST(Nettrain, DirectoryTextIsTakenLiterally) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows allows neither these characters in a file name nor paths of PATH_MAX";
#else
  // A path must be shorter than PATH_MAX, which counts the terminating NUL.
  constexpr std::size_t kPathMax = PATH_MAX;
  ScratchDirectory work;
  const std::string deep = work / (std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f'));
  // Slashes pad a directory text to any length without changing where it leads.
  auto padded = [&](std::size_t length) { return work.path() + std::string(length - work.path().size(), '/'); };
  const std::string shellish = "$(touch${IFS}made-by-a-shell);b*c`touch${IFS}tick`'q\"|&<>#~!{}\\$HOME%s%n";
  struct Case {
    const char* name;
    std::string text;  // typed at the prompt, in the working directory work
    int status;
    std::string err;  // after "nettrain: "
  };
  const Case cases[] = {
      {"several hundred characters", deep + "/" + std::string(300, '/') + "./././.", 0, ""},
      {"shell metacharacters", shellish, 0, ""},
      // A directory that ends in a separator gets no second one.
      {"column paths beyond the path limit", padded(kPathMax - 6), 1,
       "cannot open " + padded(kPathMax - 6) + "i1.txt: File name too long"},
      {"only result paths beyond the path limit", padded(kPathMax - 11), 1,
       "cannot create " + padded(kPathMax - 11) + "output1.txt: File name too long"},
      // The temporary's name is longer than the result's.
      {"only the temporaries' paths beyond the path limit", padded(kPathMax - 19), 1,
       "cannot create " + padded(kPathMax - 19) + "output1.txt: File name too long"},
  };
  fs::create_directories(deep);
  CopySample(deep);
  fs::create_directory(work / shellish);
  CopySample(work / shellish);
  CopySample(work.path());
  const std::vector<std::string> before = Names(work.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = RunProgram(kProgram, {}, c.text + "\n", work.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err.empty() ? "" : "nettrain: " + c.err + "\n");
    if (c.status == 0) {
      const std::string dir = c.text.front() == '/' ? c.text : work / c.text;
      EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
      EXPECT_TRUE(HoldsTheReference(Nettrain(), dir));
    }
    for (const char* result : {"output1.txt", "output2.txt"})
      EXPECT_FALSE(Exists(work / result)) << "a result file landed in the working directory";
  }
  EXPECT_EQ(Names(work.path()), before) << "a file appeared beside the data directories";
#endif
}

// The directory is the whole line typed, less the blanks around it and one
// pair of double quotes: a directory with blanks in it trains there.
TEST(Nettrain, DirectoryWithBlanksOrInQuotesTrainsThere) {
  ScratchDirectory work;
  const std::string dir = work / "my data";
  fs::create_directory(dir);
  CopySample(dir);
  fs::create_directory(work / "my");  // where reading up to the first blank would lead
  CopySample(work / "my");
  const std::string cases[] = {
      dir + "\n",
      "  " + dir + " \t \r\n",
      "\"" + dir + "\"\r\n",
      "\n \r\n\"" + dir + "/\"\nnext line\n",
  };
  for (const std::string& typed : cases) {
    SCOPED_TRACE(typed);
    fs::remove(dir + "/output1.txt");
    const ProcessResult run = RunProgram(kProgram, {}, typed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
    EXPECT_TRUE(HoldsTheReference(Nettrain(), dir));
    EXPECT_FALSE(Exists(work / "my/output1.txt"));
  }
}

}  // namespace

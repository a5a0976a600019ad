// nettrain end to end, run as a child process on copies of the sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = NETTRAIN_EXE;
const std::string kReference = std::string(REFERENCE_DIR) + "/nettrain/";
const std::string kPrompt =
    "Please Enter the Address of Input and Output Data(e.g : C:/Folder or D:/) :\n - ";

TEST(Nettrain, ReproducesTheReferenceRun) {
  // Blank lines before the word and words after it are passed over, and
  // command-line arguments are ignored.
  ScratchDirectory work;
  fs::create_directory(work / "data");
  CopySample(work / "data");
  WriteFile(work / "data/output1.txt", std::string(200000, 'x'));  // emptied, not kept
  const ProcessResult run = RunProgram(kProgram, {"--help", "elsewhere"}, "\n   \n  data and more\n", work.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
  EXPECT_EQ(ReadFile(work / "data/output1.txt"), ReadFile(kReference + "output1.txt"));
  EXPECT_EQ(ReadFile(work / "data/output2.txt"), ReadFile(kReference + "output2.txt"));
}

TEST(Nettrain, LongDirectoryTextAndTrailingSlash) {
  ScratchDirectory work;
  const std::string directory = work / (std::string(60, 'd') + "/" + std::string(60, 'e'));
  fs::create_directories(directory);
  CopySample(directory);
  const ProcessResult run = RunProgram(kProgram, {}, directory + "/\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(directory + "/output2.txt"), ReadFile(kReference + "output2.txt"));
}

TEST(Nettrain, ShortColumnFileWarnsAndTrainsOnZeros) {
  ScratchDirectory work;
  CopySample(work.path());
  const std::string full = ReadFile(work / "i3.txt");
  std::size_t cut = 0;
  for (int line = 0; line < 100; ++line) cut = full.find('\n', cut) + 1;
  WriteFile(work / "i3.txt", full.substr(0, cut));
  const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "nettrain: warning: " + work.path() + "/i3.txt holds 100 of 11383 values; the rest of its "
                     "column is 0\n");
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 101);
  EXPECT_EQ(ReadFile(work / "output1.txt").find("nan"), std::string::npos);
}

// Every failure ends with one line naming the file and the reason, exit
// status 1, and result files that were there before left as they were.
struct Fault {
  const char* name;
  void (*arrange)(const std::string& dir);
  const char* message;  // after "nettrain: "; DIR stands for the directory
  ProcessLimits limits = {};
};

const Fault kFaults[] = {
    {"i1.txt missing", [](const std::string& d) { fs::remove(d + "/i1.txt"); },
     "cannot open DIR/i1.txt: No such file or directory"},
    {"i2.txt missing", [](const std::string& d) { fs::remove(d + "/i2.txt"); },
     "cannot open DIR/i2.txt: No such file or directory"},
    {"i3.txt missing", [](const std::string& d) { fs::remove(d + "/i3.txt"); },
     "cannot open DIR/i3.txt: No such file or directory"},
    {"o1.txt missing", [](const std::string& d) { fs::remove(d + "/o1.txt"); },
     "cannot open DIR/o1.txt: No such file or directory"},
    {"o2.txt missing", [](const std::string& d) { fs::remove(d + "/o2.txt"); },
     "cannot open DIR/o2.txt: No such file or directory"},
    {"column file is a directory",
     [](const std::string& d) {
       fs::remove(d + "/o1.txt");
       fs::create_directory(d + "/o1.txt");
     },
     "cannot read DIR/o1.txt: Is a directory"},
    {"result file is a directory",
     [](const std::string& d) {
       fs::remove(d + "/output2.txt");
       fs::create_directory(d + "/output2.txt");
     },
     "cannot create DIR/output2.txt: Is a directory"},
    {"full disk",
     [](const std::string& d) {
       fs::remove(d + "/output1.txt");
       fs::create_symlink("/dev/full", d + "/output1.txt");
     },
     "cannot write DIR/output1.txt: No space left on device"},
    {"file-size limit", [](const std::string&) {}, "cannot write DIR/output1.txt: File too large", {50000, -1}},
#ifndef NETTRAIN_SANITIZED
    {"address space too small for ans", [](const std::string&) {},
     "cannot allocate a matrix of 11383 x 11383 doubles: out of memory", {-1, 512L << 20}},
#endif
};

TEST(Nettrain, FaultsEndWithOneLineAndStatusOne) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    ScratchDirectory work;
    CopySample(work.path());
    WriteFile(work / "output1.txt", "earlier result\n");
    WriteFile(work / "output2.txt", "earlier result\n");
    fault.arrange(work.path());
    const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n", "", fault.limits);
    std::string message = fault.message;
    if (const std::size_t at = message.find("DIR"); at != std::string::npos) message.replace(at, 3, work.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nettrain: " + message + "\n");
    if (std::string(fault.message).starts_with("cannot open") || std::string(fault.message).starts_with("cannot read")) {
      EXPECT_EQ(ReadFile(work / "output1.txt"), "earlier result\n");
      EXPECT_EQ(ReadFile(work / "output2.txt"), "earlier result\n");
    }
  }
}

TEST(Nettrain, InputEndingBeforeAWord) {
  for (const char* input : {"", " \n\n\t\n"}) {
    const ProcessResult run = RunProgram(kProgram, {}, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kPrompt);
    EXPECT_EQ(run.err, "nettrain: no data directory was given: the input ended before a word\n");
  }
}

}  // namespace

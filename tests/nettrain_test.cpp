// nettrain end to end, run as a child process on copies of the sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "faults.h"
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

TEST(Nettrain, FaultsEndWithOneLineAndStatusOne) {
  std::vector<Fault> faults = CommonFaults();
  faults.push_back({"file-size limit", [](const std::string&, const std::string&, const std::string&) {},
                    "cannot write DIR/R1: File too large", {50000, -1}});
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ScratchDirectory work;
    CopySample(work.path());
    WriteFile(work / "output1.txt", "earlier result\n");
    WriteFile(work / "output2.txt", "earlier result\n");
    fault.arrange(work.path(), "output1.txt", "output2.txt");
    const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n", "", fault.limits);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nettrain: " + ExpectedMessage(fault, work.path(), "output1.txt", "output2.txt") + "\n");
    if (fault.keepsResults) {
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

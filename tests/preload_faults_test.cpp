// Every check in the writing of a set of files, made to fail once: a library
// preloaded into the program (fault_shim.cpp) fails one chosen call of the C
// library. Native Linux builds only, where programs load shared libraries.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support.h"
#include "trainers.h"

namespace {

namespace fs = std::filesystem;

struct ShimFault {
  const char* name;
  const char* call;     // NETTRAIN_FAULT_CALL
  std::string file;     // NETTRAIN_FAULT_NAME: R1, R2 or a name
  int skip;             // NETTRAIN_FAULT_SKIP
  int status;           // the exit status
  std::string message;  // what standard error holds, after "<program>: "; XXXXXXXX for a temporary's tag
  bool afterTraining;   // whether the fault strikes after the training
  int error = 5;        // NETTRAIN_FAULT_ERRNO: EIO unless said
};

void PrintTo(const ShimFault& fault, std::ostream* out) { *out << fault.name; }

// The set is created once when the run starts, to check the place (a
// probe temporary per file, created, closed and removed), and once more when
// the results are written; SKIP picks which of them a fault strikes.
std::vector<ShimFault> TrainerFaults() {
  const std::string io = ": Input/output error";
  return {
      {"open of the first probe", "open", "R1", 0, 1, "cannot create DIR/R1" + io, false},
      {"open of the second temporary", "open", "R2", 1, 1, "cannot create DIR/R2" + io, true},
      {"write", "write", "R1", 0, 1, "cannot write DIR/R1" + io, true},
      {"a write that takes no byte and gives no reason", "write0", "R2", 0, 1,
       "cannot write DIR/R2: the system took no byte and gave no reason", true},
      {"fsync", "fsync", "R2", 0, 1, "cannot write DIR/R2" + io, true},
      {"close", "close", "R1", 1, 1, "cannot write DIR/R1" + io, true},
      {"rename of the first file", "rename", "R1", 0, 1, "cannot replace DIR/R1" + io, true},
      // The first file has its new text by then, and must be put back.
      {"rename of the second file", "rename", "R2", 0, 1, "cannot replace DIR/R2" + io, true},
      // Where the earlier file cannot be linked, it is moved aside.
      {"link of the earlier file", "link", "R2", 0, 0, "", true, 1},
      {"unlink of a probe", "unlink", "R1", 0, 0,
       "warning: cannot remove the temporary DIR/R1.XXXXXXXX.partial" + io + "; the next run removes it", false},
      {"unlink of the earlier file's copy", "unlink", "R1", 1, 0,
       "warning: cannot remove the earlier file's copy DIR/R1.XXXXXXXX.partial" + io + "; the next run removes it",
       true},
      // A signal while the results are written: the handler removes the
      // temporaries before the signal ends the run.
      {"SIGTERM during a write", "raise", "R2", 0, 128 + SIGTERM, "", true, SIGTERM},
      {"SIGXFSZ during a write", "raise", "R1", 0, 128 + SIGXFSZ, "", true, SIGXFSZ},
      // Planted at the very name of a temporary, just before its creation: it
      // is passed over, never opened, and what the link leads to stays.
      {"a link planted at a probe's name", "plant-link", "R1", 0, 0, "", false},
      {"a link planted at a temporary's name", "plant-link", "R2", 1, 0, "", true},
      {"a FIFO planted at a temporary's name", "plant-fifo", "R1", 1, 0, "", true},
  };
}

std::vector<std::string> ShimEnvironment(const ShimFault& fault, const std::string& file, const std::string& dir) {
  return {std::string("LD_PRELOAD=") + FAULT_SHIM,
          std::string("NETTRAIN_FAULT_CALL=") + fault.call,
          "NETTRAIN_FAULT_NAME=" + file,
          "NETTRAIN_FAULT_SKIP=" + std::to_string(fault.skip),
          "NETTRAIN_FAULT_ERRNO=" + std::to_string(fault.error),
          "NETTRAIN_FAULT_TARGET=" + dir + "/i1.txt"};
}

// text with each temporary's tag written XXXXXXXX.
std::string WithoutTags(const std::string& text) {
  static const std::regex tag(R"(\.[0-9a-f]{8}\.partial)");
  return std::regex_replace(text, tag, ".XXXXXXXX.partial");
}

// Each fault a test of its own, so that their runs go side by side.
class PreloadedFault : public ::testing::TestWithParam<ShimFault> {};

TEST_P(PreloadedFault, EndsTheRunOrIsTold) {
  const Trainer trainer = Nettrain();
  const ShimFault& fault = GetParam();
  const DataDirectory dir(trainer);
  WriteResults(trainer, dir.path(), "earlier result\n");
  const std::string i1 = ReadFile(dir / "i1.txt");
  const std::vector<std::string> names = Names(dir.path());
  const std::string file = WithNames(fault.file, trainer, dir.path());
  const ProcessResult run = RunTrainer(trainer, dir.path(), {}, ShimEnvironment(fault, file, dir.path()));
  EXPECT_EQ(run.status, fault.status);
  EXPECT_EQ(WithoutTags(run.err),
            fault.message.empty() ? "" : trainer.name + ": " + WithNames(fault.message, trainer, dir.path()) + "\n");
  EXPECT_EQ(ReadFile(dir / "i1.txt"), i1);
  if (fault.status != 0) {
    // A signal ends the run where it is, without ending the open line.
    EXPECT_EQ(run.out, fault.status > 128 ? WholeRunOutput(trainer) : FailedRunOutput(trainer, fault.afterTraining));
    EXPECT_TRUE(ResultsHold(trainer, dir.path(), "earlier result\n"));
    EXPECT_EQ(Names(dir.path()), names) << "a temporary was left behind";
    return;
  }
  EXPECT_EQ(run.out, WholeRunOutput(trainer));
  EXPECT_TRUE(HoldsTheReference(trainer, dir.path()));
  // What a warning told of, or a link or FIFO planted after the start, may
  // stay until the next run, which removes it.
  const ProcessResult next = RunTrainer(trainer, dir.path());
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(Names(dir.path()), WithTheSet(names, trainer));
  EXPECT_EQ(ReadFile(dir / "i1.txt"), i1);
}

// The fault's name in CamelCase: "open of the first probe" is OpenOfTheFirstProbe.
std::string FaultTestName(const ::testing::TestParamInfo<ShimFault>& info) {
  std::string name;
  bool wordStart = true;
  for (const char c : std::string(info.param.name)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EachCheckOfTheResultWriting, PreloadedFault, ::testing::ValuesIn(TrainerFaults()),
                         FaultTestName);

// The report's picture goes through the same writing.
TEST(PreloadedFaults, EachCheckOfThePictureWritingEndsTheReport) {
  const std::string io = ": Input/output error";
  const ShimFault faults[] = {
      {"open", "open", "fit.svg", 1, 1, "cannot create DIR/fit.svg" + io, false},
      {"fsync", "fsync", "fit.svg", 0, 1, "cannot write DIR/fit.svg" + io, false},
      {"rename", "rename", "fit.svg", 0, 1, "cannot replace DIR/fit.svg" + io, false},
      {"a FIFO planted at the temporary's name", "plant-fifo", "fit.svg", 1, 0, "", false},
      {"SIGXFSZ during the write", "raise", "fit.svg", 0, 128 + SIGXFSZ, "", false, SIGXFSZ},
  };
  for (const ShimFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ScratchDirectory dir;
    for (const char* name : {"o1.txt", "o2.txt"}) fs::copy_file(std::string(SAMPLE_DIR) + "/" + name, dir / name);
    for (const char* name : {"output1.txt", "output2.txt"})
      fs::copy_file(std::string(REFERENCE_DIR) + "/nettrain/" + name, dir / name);
    WriteFile(dir / "fit.svg", "an earlier picture");
    const std::vector<std::string> names = Names(dir.path());
    const ProcessResult run = RunProgram(NETTRAIN_REPORT_EXE, {dir.path()}, "", "", {}, StandardOutput::Captured,
                                         ShimEnvironment(fault, fault.file, dir.path()));
    EXPECT_EQ(run.status, fault.status);
    EXPECT_EQ(run.err, fault.message.empty()
                           ? ""
                           : "nettrain_report: " + WithNames(fault.message, Nettrain(), dir.path()) + "\n");
    if (fault.status != 0) {
      EXPECT_EQ(ReadFile(dir / "fit.svg"), "an earlier picture");
      EXPECT_EQ(Names(dir.path()), names);
    } else {
      EXPECT_NE(ReadFile(dir / "fit.svg"), "an earlier picture");
    }
  }
}

}  // namespace

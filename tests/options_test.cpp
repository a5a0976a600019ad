// Every program's --help and --version, run as child processes: each prints
// and ends with status 0, reading no input and touching no file; and the
// usage errors of the programs that take options.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "nettrain/settings.h"
#include "nettrain_fixed/settings.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// The path that nettrain_fixed prints as its data directory. It stays the same for the whole run,
// unlike a ScratchDirectory, so the first test empties and refills it before it takes a listing.
const std::string kFixedDir = FIXED_TEST_DIR;

struct Program {
  const char* name;
  std::string path;
};

const Program kPrograms[] = {
    {"nettrain", NETTRAIN_EXE},
    {"nettrain_fixed", NETTRAIN_FIXED_EXE},
    {"nettrain_report", NETTRAIN_REPORT_EXE},
#ifdef NETTRAIN_PREDICT_EXE
    {"nettrain_predict", NETTRAIN_PREDICT_EXE},
#endif
    {"nettrain_import", NETTRAIN_IMPORT_EXE},
};

// Every file under the directories with its size and time of change.
std::map<std::string, std::string> Listing(const std::vector<std::string>& directories) {
  std::map<std::string, std::string> listing;
  for (const std::string& directory : directories)
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory))
      listing[entry.path().string()] = std::to_string(entry.is_regular_file() ? entry.file_size() : 0) + " " +
                                       std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
  return listing;
}

// The value of the "  name  value" line of a trainer's --version.
std::string Setting(const std::string& text, const std::string& name) {
  // The key starts with the line end before the name and closes with a blank, so a name matches
  // only at the start of an indented line. It has to be given in full: "hidden" alone would match
  // the line of "hidden units" and return "units" with the number after it.
  const std::string key = "\n  " + name + " ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "(missing)";
  const std::size_t value = text.find_first_not_of(' ', at + key.size());
  // The value runs to the end of its line and may hold blanks, as a directory's name can. With no
  // line end after it, find gives npos, the count exceeds what is left, and substr stops at the
  // end of the text.
  return text.substr(value, text.find('\n', value) - value);
}

TEST(ProgramOptions, HelpAndVersionPrintAndTouchNothing) {
  std::vector<std::string> options = {"--help", "--version"};
#ifdef _WIN32
  options.push_back("/?");
#endif
  for (const Program& program : kPrograms) {
    for (const std::string& option : options) {
      SCOPED_TRACE(std::string(program.name) + " " + option);
      ScratchDirectory work;
      CopySample(work.path());
      // Emptied for each pair of program and option, so that nothing an earlier run left here can
      // enter this run's listing.
      fs::remove_all(kFixedDir);
      fs::create_directories(kFixedDir);
      CopySample(kFixedDir);
      const auto before = Listing({work.path(), kFixedDir});
      // The directory is typed at nettrain's prompt and named to the other
      // programs: any of them would write into it.
      const ProcessResult run = RunProgram(program.path, {option, work.path()}, work.path() + "\n", work.path());
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      const std::string& out = run.out;
      const std::string firstLine = out.substr(0, out.find('\n'));
      if (option == "--version") {
        EXPECT_EQ(firstLine, std::string(program.name) + " " + NETTRAIN_VERSION_TEXT);
      } else {
        EXPECT_TRUE(firstLine.starts_with("Usage: " + std::string(program.name)) ||
                    firstLine.starts_with("usage: " + std::string(program.name)))
            << firstLine;
      }
      EXPECT_EQ(Listing({work.path(), kFixedDir}), before);
    }
  }
}

// --help and --version that cannot be written are told, not left silent.
TEST(ProgramOptions, HelpAndVersionThatCannotBeWrittenSaySo) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows starts a program without standard output otherwise";
#endif
  for (const Program& program : kPrograms)
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(program.name) + " " + option);
      const ProcessResult run = RunProgram(program.path, {option}, "", "", {}, StandardOutput::Closed);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string(program.name) + ": cannot write standard output: Bad file descriptor\n");
    }
}

// The programs that take options tell a usage error in one form: the
// program, what was not understood, and the usage line, "(usage: ...)".
TEST(ProgramOptions, UsageErrorsOfEveryProgramTakeOneForm) {
  for (const Program& program : kPrograms) {
    const std::string name = program.name;
    if (name == "nettrain" || name == "nettrain_fixed") continue;  // they ignore other arguments
    SCOPED_TRACE(name);
    const ProcessResult run = RunProgram(program.path, {"--frobnicate"}, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with(name + ": unknown option \"--frobnicate\" (usage: " + name + " ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(")\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// Too little address space ends every program with its one line and status 1,
// wherever the allocation fails, even before main would have been reached;
// never with an abort. From below the least that the loader needs up to
// where the program succeeds, on one CPU, so that no thread takes its stack.
TEST(ProgramOptions, TooLittleAddressSpaceEndsEveryProgramWithItsLine) {
  if (const char* reason = CannotLimitTheAddressSpace()) GTEST_SKIP() << reason;
  ScratchDirectory work;
  CopySample(work.path());
  ASSERT_EQ(RunProgram(NETTRAIN_EXE, {}, work.path() + "\n").status, 0);
  std::string table = "x,y\n";
  for (int r = 0; r < 20; ++r) table += std::to_string(r) + "," + std::to_string(r % 7) + "\n";
  WriteFile(work / "table.csv", table);
  const std::map<std::string, std::pair<std::vector<std::string>, std::string>> runs = {
      {"nettrain", {{}, work.path() + "\n"}},
      // Its road after the start is nettrain's, and a thousand iterations
      // would be repeated at every limit near the end: its start alone.
      {"nettrain_fixed", {{"--version"}, ""}},
      {"nettrain_report", {{work.path()}, ""}},
      {"nettrain_predict", {{work / "network.json", work.path()}, ""}},
      {"nettrain_import", {{work / "table.csv", work / "imported", "--targets", "y"}, ""}},
  };
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const auto& [arguments, input] = runs.at(program.name);
    long succeeded = -1;
    int toldFailures = 0;
    for (long bytes = 1 << 20; bytes <= 1L << 30 && succeeded < 0; bytes += 1 << 18) {
      const ProcessResult run = RunProgram(program.path, arguments, input, "", {-1, bytes, 1});
      // Below the least that the system needs to start the program, the
      // loader gives up or the new process dies in silence before it: until
      // the program has told something itself, nothing of it ran.
      const bool loaderFailed =
          run.status == 127 && run.err.find("error while loading shared libraries") != std::string::npos;
      const bool diedUnborn = run.status == 128 + SIGSEGV && run.out.empty() && run.err.empty();
      if (run.status == 0) {
        succeeded = bytes;
      } else if (toldFailures == 0 && (loaderFailed || diedUnborn)) {
      } else {
        ASSERT_EQ(run.status, 1) << bytes << " bytes: " << run.err;
        ASSERT_TRUE(run.err.starts_with(std::string(program.name) + ": ")) << bytes << " bytes: " << run.err;
        ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << bytes << " bytes: " << run.err;
        ++toldFailures;
      }
    }
    EXPECT_GT(succeeded, 0) << "no limit up to 1 GiB let the program run";
    EXPECT_GT(toldFailures, 0) << "no limit ended the program with its line";
  }
}

TEST(ProgramOptions, TrainersListTheSettingsTheyWereBuiltWith) {
  // The expected lines are those of the built-in settings.
  if (!(nettrain::kBuildSettings == nettrain::kDefaultSettings &&
        nettrain_fixed::kBuildSettings == nettrain_fixed::kDefaultSettings))
    GTEST_SKIP() << "built with other settings than the built-in ones";
  struct Expected {
    const char* program;
    std::map<std::string, std::string> settings;
  };
  const std::map<std::string, std::string> shared = {
      {"samples", "11383"}, {"inputs", "3"},       {"outputs", "2"}, {"hidden units", "50"},
      {"mu", "0.5"},        {"start", "diagonal"}, {"seed", "1"},    {"step", "normalised"}};
  const Expected expected[] = {
      {NETTRAIN_EXE,
       {{"iterations", "100"},
        {"error scale", "-10"},
        {"weight step divisor", "100"},
        {"bias step divisor", "50"},
        {"starting hidden bias", "0"}}},
      {NETTRAIN_FIXED_EXE,
       {{"iterations", "1000"},
        {"error scale", "-1"},
        {"weight step divisor", "5"},
        {"bias step divisor", "1"},
        {"starting hidden bias", "1"},
        {"data directory", kFixedDir}}},
  };
  for (const Expected& trainer : expected) {
    SCOPED_TRACE(trainer.program);
    const ProcessResult run = RunProgram(trainer.program, {"--version"}, "");
    ASSERT_EQ(run.status, 0);
    const std::string& out = run.out;
    for (const auto& settings : {shared, trainer.settings})
      for (const auto& [name, value] : settings) EXPECT_EQ(Setting(out, name), value) << name;
  }
}

}  // namespace

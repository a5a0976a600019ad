// The two trainers as the end-to-end tests see them: a descriptor of each
// (its program, its result names, how it learns its data directory), the
// suite over both, running one on a directory as a child process, and what
// the suite's tests share (trainers.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

struct Trainer {
  std::string name;                  // the program's name, before its messages
  std::string program;               // the built program
  std::vector<std::string> results;  // the names of its result files
  std::string network;               // the name of its network file, written with them
  std::string reference;             // its reference results, ending in "/"
  // The data directory built into the program, or empty when the program
  // asks for it at its prompt.
  std::string fixedDirectory;
};

inline void PrintTo(const Trainer& trainer, std::ostream* out) { *out << trainer.name; }

inline const std::string kPrompt = "Please Enter the Address of Input and Output Data(e.g : C:/Folder or D:/) :\n - ";

inline Trainer Nettrain() {
  return {"nettrain",
          NETTRAIN_EXE,
          {"output1.txt", "output2.txt"},
          "network.json",
          std::string(REFERENCE_DIR) + "/nettrain/",
          ""};
}

// The running test's name, the one that TEST or TEST_P gives it: its suite
// without the prefix of an instantiation, a dot, and its own name without a
// parameter ("EndToEnd.ShortColumnFilesWarnAndTrain"); empty outside a test.
inline std::string ThisTestsName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return "";
  const std::string suite = test->test_suite_name(), name = test->name();
  return suite.substr(suite.rfind('/') + 1) + "." + name.substr(0, name.find('/'));
}

// nettrain_fixed as the running test runs it. A data directory fixed at
// build time can serve one test at a time, so each test that runs the
// program has a build of its own, named for it in tests/CMakeLists.txt, for a
// directory of its own: FIXED_RUNS/<test>/nettrain_fixed reads and writes
// FIXED_RUNS_ON_TARGET/<test>/data, and the tests run side by side.
inline Trainer NettrainFixed() {
  const std::string test = ThisTestsName();
  Trainer trainer{"nettrain_fixed",
                  FIXED_RUNS "/" + test + "/nettrain_fixed" NETTRAIN_EXE_SUFFIX,
                  {"Output", "Output2"},
                  "network_fixed.json",
                  std::string(REFERENCE_DIR) + "/nettrain_fixed/",
                  FIXED_RUNS_ON_TARGET "/" + test + "/data"};
  if (!test.empty() && !Exists(trainer.program))
    ADD_FAILURE() << "no nettrain_fixed of its own for the test " << test << " (" << trainer.program
                  << "): name the test among its executable's runs of nettrain_fixed in tests/CMakeLists.txt";
  return trainer;
}

// The trainer of GetParam() for the running test: the parameter itself, or
// for nettrain_fixed the test's own build.
class EndToEnd : public ::testing::TestWithParam<Trainer> {
 protected:
  void SetUp() override { trainer_ = GetParam().fixedDirectory.empty() ? GetParam() : NettrainFixed(); }
  const Trainer& trainer() const { return trainer_; }

 private:
  Trainer trainer_;
};

inline std::string TrainerName(const ::testing::TestParamInfo<Trainer>& info) { return info.param.name; }

// A data directory for one run of a trainer, with a copy of the sample in it:
// a scratch directory, or the fixed one emptied first.
class DataDirectory {
 public:
  explicit DataDirectory(const Trainer& trainer) {
    if (trainer.fixedDirectory.empty()) {
      scratch_ = std::make_unique<ScratchDirectory>();
      path_ = scratch_->path();
    } else {
      path_ = trainer.fixedDirectory;
      std::filesystem::remove_all(path_);
      std::filesystem::create_directories(path_);
    }
    CopySample(path_);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::unique_ptr<ScratchDirectory> scratch_;
  std::string path_;
};

// What the trainer reads on standard input to train on dir.
inline std::string TypedInput(const Trainer& trainer, const std::string& dir) {
  return trainer.fixedDirectory.empty() ? dir + "\n" : "";
}

inline RunningProgram StartTrainer(const Trainer& trainer, const std::string& dir, ProcessLimits limits = {},
                                   const std::vector<std::string>& environment = {}) {
  return StartProgram(trainer.program, {}, TypedInput(trainer, dir), "", limits, StandardOutput::Captured, environment);
}

inline ProcessResult RunTrainer(const Trainer& trainer, const std::string& dir, ProcessLimits limits = {},
                                const std::vector<std::string>& environment = {}) {
  return StartTrainer(trainer, dir, limits, environment).Finish();
}

// What the trainer writes on standard output in a whole run, and in a run
// that fails before or after its training.
inline std::string WholeRunOutput(const Trainer& trainer) {
  return trainer.fixedDirectory.empty() ? ReadFile(trainer.reference + "console.txt") : "";
}
inline std::string FailedRunOutput(const Trainer& trainer, bool afterTraining) {
  if (!trainer.fixedDirectory.empty()) return "";
  return afterTraining ? WholeRunOutput(trainer) + "\n" : kPrompt;
}

// Whether the result files in dir hold the trainer's reference results.
inline ::testing::AssertionResult HoldsTheReference(const Trainer& trainer, const std::string& dir) {
  for (const std::string& name : trainer.results) {
    const std::string path = dir + "/" + name;
    if (!Exists(path)) return ::testing::AssertionFailure() << path << " is missing";
    if (ReadTextFile(path) != ReadFile(trainer.reference + name))
      return ::testing::AssertionFailure() << path << " differs from the reference";
  }
  return ::testing::AssertionSuccess();
}

// Writes text into each result file in dir.
inline void WriteResults(const Trainer& trainer, const std::string& dir, const std::string& text) {
  for (const std::string& name : trainer.results) WriteFile(dir + "/" + name, text);
}

// Whether each result file in dir that is still a file (a fault may have put
// a directory in its place) holds text.
inline ::testing::AssertionResult ResultsHold(const Trainer& trainer, const std::string& dir, const std::string& text) {
  for (const std::string& name : trainer.results) {
    const std::string path = dir + "/" + name;
    if (std::filesystem::is_regular_file(path) && ReadFile(path) != text)
      return ::testing::AssertionFailure() << path << " was changed";
  }
  return ::testing::AssertionSuccess();
}

// The names in directory, sorted.
inline std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names of the files that a whole run of trainer writes: its result
// files and its network file.
inline std::vector<std::string> SetNames(const Trainer& trainer) {
  std::vector<std::string> names = trainer.results;
  names.push_back(trainer.network);
  return names;
}

// names with the files of trainer's set added where they are missing, sorted.
inline std::vector<std::string> WithTheSet(std::vector<std::string> names, const Trainer& trainer) {
  for (const std::string& name : SetNames(trainer))
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// The names in directory without the lock file that Windows keeps there.
inline std::vector<std::string> NamesBesideTheLock(const std::string& directory) {
  std::vector<std::string> names = Names(directory);
  std::erase(names, ".nettrain.lock");
  return names;
}

// Replaces every DIR, R1, R2 and NETWORK in text with dir and the trainer's
// result and network file names, and -DPREFIX_ with the start of its build
// settings (-DNETTRAIN_, -DNETTRAIN_FIXED_); the directory goes in last, so
// that nothing in its name is taken for a placeholder.
inline std::string WithNames(std::string text, const Trainer& trainer, const std::string& dir) {
  std::string settings = "-D" + trainer.name + "_";
  std::transform(settings.begin(), settings.end(), settings.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  const std::pair<std::string, std::string> names[] = {{"-DPREFIX_", settings},
                                                       {"NETWORK", trainer.network},
                                                       {"R1", trainer.results[0]},
                                                       {"R2", trainer.results[1]},
                                                       {"DIR", dir}};
  for (const auto& [from, to] : names)
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// The names of the column files and the trainer's set, sorted.
std::vector<std::string> ColumnsAndResults(const Trainer& trainer);

// A whole run of the trainer on the sample reproduces its reference run: the
// console, the result files, nothing else in the directory.
void ExpectTheReferenceRun(const Trainer& trainer);

// Column files that hold fewer values than the programs read. That is no
// failure: each such file gets one warning line naming it and how many values
// it held, the rows after them train as 0.0, and the run ends normally with
// results free of NaN.
struct ShortColumns {
  std::string name;
  // Column files written over the sample's copy, by name.
  std::vector<std::pair<std::string, std::string>> contents;
  // The files that are reported, in the order the programs read them, with
  // how many values each held and where its reading stopped.
  struct Held {
    std::string name;
    int values;
    std::string stopped;
  };
  std::vector<Held> held;
  // Whether the slow trainer runs it too; each row is a whole training.
  bool everyTrainer = false;
  // Whether a build of auto sizes runs it too: every file stops at the same
  // line, so that they hold the same number of values.
  bool autoSized = false;
};
std::vector<ShortColumns> ShortColumnCases();

// A validation set of the sample's first rows in dir/validation.
void WriteValidationSet(const std::string& dir, int rows);

// Faults that end a run: one line on standard error naming the file and the
// reason, exit status 1, the result files that were there before as they
// were, and no temporary beside them.
struct Fault {
  std::string name;
  std::function<void(const std::string& dir, const Trainer& trainer)> arrange;
  // The message after "<program>: ", with DIR, R1 and R2 for the directory and the result file names.
  std::string message;
  ProcessLimits limits = {};
  // Whether it strikes after the training, when nettrain has shown all its
  // progress lines.
  bool afterTraining = false;
};
void ExpectEachFaultEndsTheRun(const Trainer& trainer, const std::vector<Fault>& faults);

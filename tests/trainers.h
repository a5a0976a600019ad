// The two trainers as the end-to-end tests see them: a descriptor of each
// (its program, its result names, how it learns its data directory), and
// running it on a directory as a child process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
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

inline Trainer NettrainFixed() {
  return {"nettrain_fixed",
          NETTRAIN_FIXED_EXE,
          {"Output", "Output2"},
          "network_fixed.json",
          std::string(REFERENCE_DIR) + "/nettrain_fixed/",
          FIXED_TEST_DIR};
}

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

// nettrain_predict as its tests share it: the program, trainings that write
// the network file it reads, and a small network to predict with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset.h"
#include "nettrain/settings.h"
#include "run.h"
#include "support.h"

inline const std::string kProgram = NETTRAIN_PREDICT_EXE;
inline const std::string kReference = REFERENCE_DIR;

#ifdef NETTRAIN_EMULATED
// Under an emulator a few iterations show the same as all of them.
inline constexpr bool kEmulated = true;
#else
inline constexpr bool kEmulated = false;
#endif

// Trains in directory (which holds the sample) with a trainer's build and
// step settings, its iteration count cut to iterations unless that is 0,
// and returns the path of the network file.
inline std::string Train(const std::string& directory, const BuildSettings& build, TrainingSettings settings,
                         int iterations, int threads = TrainingThreadCount()) {
  if (iterations != 0) settings.iteration = iterations;
  settings.showProgress = false;
  const DataShape loaded = LoadDataSet(directory + "/", {build.samples, build.inputs, build.outputs},
                                       "nettrain_predict_test", "", nullptr, &settings.columnValues);
  Network network = StartingNetwork({loaded.inputs, build.hiddenUnits, loaded.outputs}, build.hiddenBiasStart);
  TrainAndWrite(network, {Input.data(), Output.data(), loaded.samples}, settings, threads);
  return settings.networkPath;
}

inline std::string TrainNettrain(const std::string& directory, int iterations, int threads = TrainingThreadCount()) {
  return Train(directory, nettrain::kDefaultSettings,
               nettrain::Settings(nettrain::kDefaultSettings, directory + "/", 2), iterations, threads);
}

// A small network of three inputs and two outputs, and input columns of
// length rows.
class SmallNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ScratchDirectory trained;
    CopySample(trained.path());
    network_ = ReadFile(TrainNettrain(trained.path(), 2));
    WriteFile(dir_ / "network.json", network_);
  }
  void WriteColumns(const std::vector<int>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string text;
      for (int r = 0; r < rows[i]; ++r) text += std::to_string((r * 7 + static_cast<int>(i)) % 101 / 100.0) + "\n";
      WriteFile(dir_ / ColumnFileName(true, static_cast<int>(i)), text);
    }
  }
  ScratchDirectory dir_;
  std::string network_;
};

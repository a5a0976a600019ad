// Training with validation rows as its tests share it: data sets with
// validation rows beside them, a training on them, and the cases of several
// shapes and sizes.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset.h"
#include "network_file.h"
#include "network_reader.h"
#include "plain_reference.h"
#include "run.h"
#include "start.h"
#include "support.h"
#include "training.h"

inline std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

inline void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(Bits(a[k]), Bits(b[k])) << "value " << k << ": " << a[k];
}

// A data set of a row's shape, and one of validationRows rows beside it in
// validation/, read as the trainers read them.
struct Data {
  Data(const Row& row, int validationRows) {
    WriteDataSet(row, dir.path());
    Row beside = row;
    beside.samples = validationRows;
    std::filesystem::create_directory(dir / "validation");
    WriteDataSet(beside, dir / "validation");
    const DataShape loaded = LoadDataSet(dir.path() + "/", {row.samples, row.inputs, row.outputs}, "validation_test");
    in = Input;
    out = Output;
    validation = LoadValidationSet(dir.path() + "/", loaded, loaded, "validation_test");
  }
  ScratchDirectory dir;
  ColumnArray in, out;
  ValidationSet validation;
};

struct TrainedRun {
  std::vector<std::string> results;
  std::string networkText;
  NetworkFile network;
};

// Trains from the start on data with the row's settings into a fresh
// directory, with the validation rows or without, on the given threads.
inline TrainedRun TrainOn(const Row& row, const Data& data, bool withValidation, int threads) {
  const NetworkShape shape{row.inputs, row.hidden, row.outputs};
  ScratchDirectory into;
  std::vector<std::string> paths;
  for (int o = 0; o < row.outputs; ++o) paths.push_back(into / ("output" + std::to_string(o + 1) + ".txt"));
  TrainingSettings settings{row.hidden,          row.iterations, row.mu, row.errorScale, row.weightStepDivisor,
                            row.biasStepDivisor, false,          paths};
  settings.networkPath = into / "network.json";
  settings.program = "validation_test";
  settings.hiddenBiasStart = row.hiddenBiasStart;
  settings.step = row.step;
  settings.start = row.start;
  settings.seed = row.seed;
  if (withValidation)
    settings.validation = {data.validation.in.data(), data.validation.out.data(), data.validation.rows()};
  Network network = StartingNetwork(shape, row.hiddenBiasStart, row.start, row.seed);
  TrainAndWrite(network, {data.in.data(), data.out.data(), row.samples}, settings, threads);
  TrainedRun run;
  for (const std::string& path : paths) run.results.push_back(ReadTextFile(path));
  run.networkText = ReadTextFile(settings.networkPath);
  run.network = ParseNetworkFile(run.networkText, settings.networkPath);
  return run;
}

struct Case {
  const char* name;
  Row row;
  int validationRows;
};

// The shapes of the built-in network and others, each of the record's
// widths of outputs and the general one; validation sets of one row, of less
// than a block, of a block and one row more, of several blocks.
inline const Case kCases[] = {
    {"the trainers' network, nettrain's constants", {200, 3, 2, 50, 20, 0.5, -10, 100, 50, 0.0}, 37},
    {"one unit in every layer, one validation row", {3, 1, 1, 1, 6, 0.5, -10, 100, 50, 0.0}, 1},
    {"three outputs, a block and one row more", {130, 5, 3, 7, 8, 0.25, -2, 7, 3, 0.5}, 65},
    {"four outputs, more validation rows than training rows", {10, 2, 4, 9, 7, 0.5, -1, 100, 50, 0.3}, 150},
    {"the random start and the rprop step",
     WithRules({90, 3, 2, 12, 15, 0.5, -10, 100, 50, 0.0}, StartRule::Random, 7, StepRule::Rprop), 40},
};

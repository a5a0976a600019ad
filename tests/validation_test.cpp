// Training with validation rows: their error every iteration and the best
// iteration they choose, against the plain reference's forward pass on them,
// for several shapes and sizes; and the training itself unchanged by them.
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

namespace {

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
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
TrainedRun TrainOn(const Row& row, const Data& data, bool withValidation, int threads) {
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
const Case kCases[] = {
    {"the trainers' network, nettrain's constants", {200, 3, 2, 50, 20, 0.5, -10, 100, 50, 0.0}, 37},
    {"one unit in every layer, one validation row", {3, 1, 1, 1, 6, 0.5, -10, 100, 50, 0.0}, 1},
    {"three outputs, a block and one row more", {130, 5, 3, 7, 8, 0.25, -2, 7, 3, 0.5}, 65},
    {"four outputs, more validation rows than training rows", {10, 2, 4, 9, 7, 0.5, -1, 100, 50, 0.3}, 150},
    {"the random start and the rprop step",
     WithRules({90, 3, 2, 12, 15, 0.5, -10, 100, 50, 0.0}, StartRule::Random, 7, StepRule::Rprop), 40},
};

TEST(Validation, RecordAndBestIterationEqualThePlainReference) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Data data(c.row, c.validationRows);
    const Reference reference = PlainTraining(c.row, data.in, data.out, &data.validation.in, &data.validation.out);
    const TrainedRun run = TrainOn(c.row, data, true, 1);
    EXPECT_EQ(run.network.validationSamples, c.validationRows);
    ExpectSameBits(run.network.validationRmse, reference.validationRmse);
    EXPECT_EQ(run.network.bestIteration, reference.bestIteration);
    EXPECT_NE(run.networkText.find("\"chosenOn\": \"validation\""), std::string::npos);
    // The best parameters are those of that iteration's forward pass: the
    // parameters after the iterations before it.
    Row before = c.row;
    before.iterations = reference.bestIteration - 1;
    ExpectSameBits(run.network.bestParameters, PlainTraining(before, data.in, data.out).parameters);
  }
}

TEST(Validation, TrainingIsTheSameBitsWithItAndAtEveryThreadCount) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Data data(c.row, c.validationRows);
    const TrainedRun without = TrainOn(c.row, data, false, 1);
    const TrainedRun with = TrainOn(c.row, data, true, 1);
    EXPECT_EQ(with.results, without.results);
    ExpectSameBits(with.network.parameters, without.network.parameters);
    ExpectSameBits(with.network.rmse, without.network.rmse);
    EXPECT_EQ(without.network.validationSamples, 0);
    EXPECT_EQ(without.networkText.find("validationSamples"), std::string::npos);
    EXPECT_EQ(without.networkText.find("chosenOn"), std::string::npos);
    for (const int threads : {2, 3}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_EQ(TrainOn(c.row, data, true, threads).networkText, with.networkText);
    }
  }
}

}  // namespace

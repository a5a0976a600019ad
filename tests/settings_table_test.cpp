// The training at other build settings: a table of sizes and constants, each
// row read from column files as a program reads them (auto sizes included)
// and trained by the step at every vector level and several thread counts,
// bit for bit against a plain reference with the same settings.
//
// The reference is PlainTraining (plain_reference.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "dataset.h"
#include "dispatch.h"
#include "error.h"
#include "layers.h"
#include "plain_reference.h"
#include "row_matrices.h"
#include "start.h"
#include "support.h"
#include "training.h"

namespace {

// Samples vary from 3 to 1000 and hidden units from 1 to 97. The three trailing flags let the
// loader find a size from the files; the test passes kAutoSize for each one that is set.
std::vector<Row> Rows() {
  // Each size of the table at least once; the rest of a row as one trainer
  // or the other has it, or another value that the defaults never take.
  std::vector<Row> rows = {
      {3, 3, 2, 50, 3, 0.5, -10, 100, 50, 0.0, true},
      {4, 1, 1, 1, 3, 0.5, -1, 5, 1, 1.0},
      {63, 2, 3, 2, 3, 0.25, -10, 100, 50, 0.0, false, true, true},
      {64, 5, 1, 3, 1, 0.5, -1, 5, 1, 1.0},
      {65, 8, 2, 4, 3, 0.75, -3, 7, 2, 0.5, true, true, false},
      {1000, 3, 3, 5, 3, 0.5, -10, 100, 50, 0.0},
      {1000, 5, 2, 8, 3, 0.1, -2, 50, 25, -0.5, false, false, true},
      {1000, 3, 2, 64, 3, 0.5, -10, 100, 50, 0.0},
      {1000, 2, 1, 97, 3, 0.5, -1, 5, 1, 1.0, true, true, true},
      {1000, 3, 2, 50, 1, 0.5, -1, 5, 1, 1.0},
      // The other rules, over enough iterations that some gradients turn
      // and their step sizes shrink.
      WithRules({4, 1, 1, 1, 12, 0.5, -1, 5, 1, 1.0}, StartRule::Random, 1, StepRule::Rprop),
      WithRules({63, 2, 3, 2, 12, 0.25, -10, 100, 50, 0.0, false, true, true}, StartRule::Diagonal, 1, StepRule::Rprop),
      WithRules({65, 8, 2, 4, 5, 0.75, -3, 7, 2, 0.5, true, true, false}, StartRule::Random, 7, StepRule::Normalised),
      WithRules({1000, 3, 2, 50, 20, 0.5, -10, 100, 50, 0.0}, StartRule::Random, 1, StepRule::Rprop),
      WithRules({1000, 5, 2, 9, 20, 0.5, -1, 5, 1, 1.0, true}, StartRule::Random, 1234567, StepRule::Rprop),
  };
#if !defined(NETTRAIN_SANITIZED) && !defined(NETTRAIN_EMULATED)
  // Added only where the build is neither sanitized nor emulated, so a failure in this row cannot
  // show up in those builds.
  rows.push_back({100000, 3, 2, 50, 3, 0.5, -10, 100, 50, 0.0, true});
#endif
  return rows;
}

// Comparing bit patterns is stricter than ==: 0.0 and -0.0 count as different, while a NaN equals
// a NaN with the same bits.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Computes one reference per row, then trains a new network for each pairing of vector level and
// thread count and compares all of them with that same reference.
TEST(SettingsTable, EveryRowTrainsAsThePlainReferenceAtEveryLevelAndThreadCount) {
  // True means a pass held to the baseline. The pass without the hold is added only on x86 with
  // AVX2 detected, so elsewhere the baseline is the one level tested.
  std::vector<bool> holds = {true};
#if NETTRAIN_X86
  if (DetectedVectorLevel() == VectorLevel::Avx2) holds.push_back(false);
#endif
  for (const Row& row : Rows()) {
    const std::string name = std::to_string(row.samples) + (row.autoSamples ? " (auto)" : "") + " samples, " +
                             std::to_string(row.inputs) + (row.autoInputs ? " (auto)" : "") + " inputs, " +
                             std::to_string(row.outputs) + (row.autoOutputs ? " (auto)" : "") + " outputs, " +
                             std::to_string(row.hidden) + " hidden, " + std::to_string(row.iterations) + " iterations" +
                             (row.start == StartRule::Random ? ", random start " + std::to_string(row.seed) : "") +
                             (row.step == StepRule::Rprop ? ", rprop" : "");
    SCOPED_TRACE(name);
    // A new directory per row keeps the column files of one row out of the next, where an
    // automatic size could count a leftover file as one more column.
    ScratchDirectory dir;
    WriteDataSet(row, dir.path());
    const DataShape loaded =
        LoadDataSet(dir.path() + "/",
                    {row.autoSamples ? kAutoSize : row.samples, row.autoInputs ? kAutoSize : row.inputs,
                     row.autoOutputs ? kAutoSize : row.outputs},
                    "settings_table_test");
    // Stops the test on a wrong shape, because the code below takes the sizes from the row while
    // the values come from the loaded Input and Output.
    ASSERT_EQ(loaded, (DataShape{row.samples, row.inputs, row.outputs}));
    const Reference reference = PlainTraining(row, Input, Output);

    const NetworkShape shape{row.inputs, row.hidden, row.outputs};
    const BuildSettings build{row.samples,
                              row.inputs,
                              row.outputs,
                              row.hidden,
                              row.iterations,
                              row.mu,
                              row.errorScale,
                              row.weightStepDivisor,
                              row.biasStepDivisor,
                              row.hiddenBiasStart,
                              row.start,
                              row.seed,
                              row.step};
    const TrainingSettings settings = StepSettings(build, false, {});
    for (const bool hold : holds) {
      HoldToBaseline(hold);
      // The set drops repeated counts: 1 hidden unit gives 1, 2 and 3 threads, 5 units add 5, and
      // 50 units add 8. Counts above the number of hidden units are therefore tested too.
      for (const int threads : std::set<int>{1, 2, 3, std::min(8, row.hidden)}) {
        SCOPED_TRACE(std::to_string(threads) + " threads" + (hold ? ", baseline" : ""));
        // Iterate changes the network in place, so each pass must begin again from the same
        // starting parameters as the others.
        Network network = StartingNetwork(shape, row.hiddenBiasStart, row.start, row.seed);
        TrainingStep step({Input.data(), Output.data(), row.samples}, shape, settings, threads);
        for (int n = 0; n < row.iterations; ++n) step.Iterate(network);
        // Finish comes after the last iteration and before the parameters and a2 are read for the
        // comparison.
        step.Finish();
        // The loop below runs to the size of the reference, so equal sizes are needed before it
        // indexes the network.
        ASSERT_EQ(network.parameters.size(), reference.parameters.size());
        for (std::size_t k = 0; k < reference.parameters.size(); ++k)
          ASSERT_EQ(Bits(network.parameters[k]), Bits(reference.parameters[k]))
              << "parameter " << k << ": " << network.parameters[k] << " " << reference.parameters[k];
        for (std::size_t k = 0; k < reference.a2.size(); ++k)
          ASSERT_EQ(Bits(step.a2()[k]), Bits(reference.a2[k])) << "output value " << k;
      }
      // The setting outlives the loop above. Where the baseline was the only pass, this line is
      // what lifts the hold before the next row.
      HoldToBaseline(false);
    }
  }
}

// Each case rewrites the same three files and compares the text of the error, with an empty
// message standing for a load that must succeed.
TEST(SettingsTable, AutoSamplesNeedTheSameCountInEveryFileAndAtLeastThree) {
  ScratchDirectory dir;
  // Writes the numbers 0 to values - 1, one a line, so a value tells which row it came from.
  // Whatever is in after follows them and need not be a number.
  const auto write = [&](const std::string& name, int values, const std::string& after = "") {
    std::string text;
    for (int v = 0; v < values; ++v) text += std::to_string(v) + "\n";
    WriteFile(dir / name, text + after);
  };
  struct Case {
    int i1, i2, o1;
    std::string message;       // with DIR for the directory
    std::string afterI2 = "";  // text after the values of i2.txt
  };
  const Case cases[] = {
      {5, 5, 5, ""},
      {5, 4, 5, "the column files hold different numbers of values: DIR/i1.txt 5, DIR/i2.txt 4, DIR/o1.txt 5"},
      // A file that stops early says where, and at what text.
      {5, 3, 5,
       "the column files hold different numbers of values: DIR/i1.txt 5, DIR/i2.txt 3 (reading stopped at line 4, "
       "at \"n/a\"), DIR/o1.txt 5",
       "n/a\n4\n"},
      {2, 2, 2,
       "the column files hold fewer than 3 values each, the fewest a run trains on: DIR/i1.txt 2, DIR/i2.txt 2, "
       "DIR/o1.txt 2"},
      {0, 0, 0,
       "the column files hold fewer than 3 values each, the fewest a run trains on: DIR/i1.txt 0, DIR/i2.txt 0, "
       "DIR/o1.txt 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write("i1.txt", c.i1);
    write("i2.txt", c.i2, c.afterI2);
    write("o1.txt", c.o1);
    // Stays empty unless LoadDataSet throws, so the comparison at the end catches both a missing
    // error and an unexpected one.
    std::string message;
    try {
      const DataShape shape = LoadDataSet(dir.path() + "/", DataShape{}, "settings_table_test");
      EXPECT_EQ(shape, (DataShape{5, 2, 1}));
      // The fifth row of the second column comes from the last line of i2.txt, which is 4.
      EXPECT_EQ(Input[4][1], 4.0);
    } catch (const RunError& e) {
      message = e.what();
    }
    std::string expected = c.message;
    for (std::size_t at; (at = expected.find("DIR")) != std::string::npos;) expected.replace(at, 3, dir.path());
    EXPECT_EQ(message, expected);
  }
  // A gap ends the numbering: i3.txt without i2.txt is not read.
  std::remove((dir / "i2.txt").c_str());
  // The last case left i1.txt and o1.txt empty, so they are filled again. i3.txt gets 4 values
  // against their 5, so reading it would end in the error about different counts instead of one
  // input column.
  write("i1.txt", 5);
  write("i3.txt", 4);
  write("o1.txt", 5);
  EXPECT_EQ(LoadDataSet(dir.path() + "/", DataShape{}, "settings_table_test"), (DataShape{5, 1, 1}));
}

}  // namespace

// One small case through the tools that a user with a table runs, against
// fixtures kept in tests/fixtures/shared-case: 300 rows of the bundled
// sample imported by nettrain_import (70/15/15 by seed 1), trained by a
// nettrain_fixed built with the random start, the rprop step and 20
// iterations, whose best iteration its validation rows choose, and the test
// rows predicted with that best network. Every platform must give these
// bytes; the cross checks run it under each target's emulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "support.h"

namespace {

const std::string kFixtures = SHARED_CASE_FIXTURES;

TEST(SharedCase, ATableImportedTrainedOnWithItsValidationRowsAndPredictedGivesItsFixtures) {
  const std::string dir = SHARED_CASE_DIR;
  std::filesystem::remove_all(dir);
  const ProcessResult import =
      RunProgram(NETTRAIN_IMPORT_EXE, {kFixtures + "/table.csv", dir, "--targets", "y1,y2"}, "");
  ASSERT_EQ(import.status, 0) << import.err;
  const ProcessResult train = RunProgram(SHARED_CASE_TRAINER_EXE, {}, "");
  ASSERT_EQ(train.status, 0) << train.err;
  EXPECT_EQ(train.err, "");
  const ProcessResult predict =
      RunProgram(NETTRAIN_PREDICT_EXE, {"--best", dir + "/network_fixed.json", dir + "/test"}, "");
  ASSERT_EQ(predict.status, 0) << predict.err;
  // Each file written, and its fixture's name.
  const std::pair<const char*, const char*> files[] = {{"Output", "Output"},
                                                       {"Output2", "Output2"},
                                                       {"network_fixed.json", "network_fixed.json"},
                                                       {"test/prediction1.txt", "test-prediction1.txt"},
                                                       {"test/prediction2.txt", "test-prediction2.txt"}};
  for (const auto& [written, fixture] : files)
    EXPECT_EQ(ReadTextFile(dir + "/" + written), ReadFile(kFixtures + "/" + fixture)) << written;
}

}  // namespace

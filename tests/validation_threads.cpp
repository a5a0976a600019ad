// The training with validation rows is the same bits as without them, on
// one thread and on several: a test of threads_test.
#include <gtest/gtest.h>

#include <string>

#include "support.h"
#include "validation_cases.h"

namespace {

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

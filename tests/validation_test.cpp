// Training with validation rows: their error every iteration and the best
// iteration they choose, against the plain reference's forward pass on them,
// for several shapes and sizes. That the training itself is unchanged by
// them, at every thread count, is a threads' test (validation_threads.cpp).
#include <gtest/gtest.h>

#include <string>

#include "plain_reference.h"
#include "support.h"
#include "validation_cases.h"

namespace {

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

}  // namespace

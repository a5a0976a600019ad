// The training record that nettrain_predict reads, and its predictions, the
// same bytes on one thread or CPU and on several: tests of threads_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nettrain_predict.h"
#include "network_reader.h"
#include "support.h"

namespace {

TEST(NettrainPredict, TrainingRecordIsTheSameBitsOnAnyNumberOfThreads) {
  ScratchDirectory one, several;
  CopySample(one.path());
  CopySample(several.path());
  const std::string a = TrainNettrain(one.path(), 4, 1);
  const std::string b = TrainNettrain(several.path(), 4, 3);
  EXPECT_EQ(ReadFile(a), ReadFile(b));
  const NetworkFile network = ReadNetworkFile(a);
  EXPECT_EQ(network.rmse.size(), 8u);
  EXPECT_EQ(network.iteration, 4);
  EXPECT_EQ(network.columnValues.size(), 5u);
}

TEST_F(SmallNetwork, AnyLengthAndTheSameBytesOnOneCpuOrAll) {
  WriteColumns({30000, 30000, 30000});
  ScratchDirectory alone;
  ProcessLimits oneCpu;
  oneCpu.cpus = 1;
  ASSERT_EQ(RunProgram(kProgram, {"--output", alone.path(), dir_ / "network.json", dir_.path()}, "", "", oneCpu).status,
            0);
  ASSERT_EQ(RunProgram(kProgram, {dir_ / "network.json", dir_.path()}, "").status, 0);
  for (const char* name : {"prediction1.txt", "prediction2.txt"}) {
    const std::string text = ReadTextFile(dir_ / name);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 30000);
    EXPECT_EQ(ReadFile(alone / name), ReadFile(dir_ / name));
  }
}

}  // namespace

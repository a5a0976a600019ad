// The one way a test runs at every vector level: a value-parameterised
// fixture whose parameter is the level. At VectorLevel::Baseline the test
// holds everything to the baseline; at another level it runs where the
// processor has that level and is skipped elsewhere.
//
//   class MyTest : public AtEachLevel<> {};         // or AtEachLevel<Fixture>
//   TEST_P(MyTest, Case) { ... }
//   NETTRAIN_AT_EACH_LEVEL(MyTest);
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dispatch.h"

inline const char* LevelName(VectorLevel level) { return level == VectorLevel::Avx2 ? "Avx2" : "Baseline"; }

inline void PrintTo(VectorLevel level, std::ostream* os) { *os << LevelName(level); }

template <class Fixture = ::testing::Test>
class AtEachLevel : public Fixture, public ::testing::WithParamInterface<VectorLevel> {
 protected:
  void SetUp() override {
    if (GetParam() != VectorLevel::Baseline && DetectedVectorLevel() != GetParam())
      GTEST_SKIP() << LevelName(GetParam()) << " is not available on this processor";
    HoldToBaseline(GetParam() == VectorLevel::Baseline);
    Fixture::SetUp();
  }
  void TearDown() override {
    Fixture::TearDown();
    HoldToBaseline(false);
  }
};

// Every level this architecture has code for.
#if NETTRAIN_X86
#define NETTRAIN_LEVELS ::testing::Values(VectorLevel::Baseline, VectorLevel::Avx2)
#else
#define NETTRAIN_LEVELS ::testing::Values(VectorLevel::Baseline)
#endif

#define NETTRAIN_AT_EACH_LEVEL(Suite)                                                                              \
  INSTANTIATE_TEST_SUITE_P(Levels, Suite, NETTRAIN_LEVELS, [](const ::testing::TestParamInfo<VectorLevel>& info) { \
    return std::string(LevelName(info.param));                                                                     \
  })

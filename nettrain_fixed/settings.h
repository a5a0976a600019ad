// The fixed-path trainer's constants, fixed when it is built.
#pragma once

#include <string>

#include "configuration.h"
#include "training.h"

namespace nettrain_fixed {

constexpr double hiddenBiasStart = 1.0;

// directory is the data directory without a trailing "/".
inline TrainingSettings Settings(const std::string& directory) {
  return {
      .iteration = 1000,
      .mu = mu,
      .errorScale = -1,
      .weightStepDivisor = 5,
      .biasStepDivisor = 1,
      .showProgress = false,
      .resultPath1 = directory + "/Output",
      .resultPath2 = directory + "/Output2",
      .networkPath = directory + "/network_fixed.json",
      .program = "nettrain_fixed",
      .hiddenBiasStart = hiddenBiasStart,
  };
}

}  // namespace nettrain_fixed

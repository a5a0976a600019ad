// The interactive trainer's constants, fixed when it is built.
#pragma once

#include <string>

#include "configuration.h"
#include "training.h"

namespace nettrain {

constexpr double hiddenBiasStart = 0.0;

// Address1 is the typed directory followed by "/".
inline TrainingSettings Settings(const std::string& Address1) {
  return {
      .iteration = 100,
      .mu = mu,
      .errorScale = -10,
      .weightStepDivisor = 100,
      .biasStepDivisor = 50,
      .showProgress = true,
      .resultPath1 = Address1 + "output1.txt",
      .resultPath2 = Address1 + "output2.txt",
      .networkPath = Address1 + "network.json",
      .program = "nettrain",
      .hiddenBiasStart = hiddenBiasStart,
  };
}

}  // namespace nettrain

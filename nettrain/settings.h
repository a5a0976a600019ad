// The interactive trainer's settings, fixed when it is built; its defaults,
// kDefaultSettings, are in configuration.h.
#pragma once

#include <string>
#include <vector>

#include "configuration.h"
#include "nettrain_build_settings.h"
#include "training.h"

namespace nettrain {

// kDefaultSettings, the defaults of the NETTRAIN_* build settings, come from
// configuration.h.

// The result files of a run with outputs outputs: output1.txt, output2.txt,
// ... in the directory Address1, which ends in "/".
inline std::vector<std::string> ResultPaths(const std::string& Address1, int outputs) {
  std::vector<std::string> paths;
  for (int o = 0; o < outputs; ++o) paths.push_back(Address1 + "output" + std::to_string(o + 1) + ".txt");
  return paths;
}

// The network file beside them.
inline std::string NetworkPath(const std::string& Address1) { return Address1 + "network.json"; }

// The step's settings of a run in Address1 with the given outputs.
inline TrainingSettings Settings(const BuildSettings& build, const std::string& Address1, int outputs) {
  TrainingSettings settings = StepSettings(build, true, ResultPaths(Address1, outputs));
  settings.networkPath = NetworkPath(Address1);
  settings.program = "nettrain";
  settings.hiddenBiasStart = build.hiddenBiasStart;
  return settings;
}

}  // namespace nettrain

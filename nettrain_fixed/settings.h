// The fixed-path trainer's settings, fixed when it is built; its defaults,
// kDefaultSettings, are in configuration.h.
#pragma once

#include <string>
#include <vector>

#include "configuration.h"
#include "nettrain_fixed_build_settings.h"
#include "training.h"

namespace nettrain_fixed {

// kDefaultSettings, the defaults of the NETTRAIN_FIXED_* build settings, come from
// configuration.h.

// The result files of a run with outputs outputs: Output, Output2, ... in
// directory, which has no trailing "/".
inline std::vector<std::string> ResultPaths(const std::string& directory, int outputs) {
  std::vector<std::string> paths;
  for (int o = 0; o < outputs; ++o) paths.push_back(directory + "/Output" + (o == 0 ? "" : std::to_string(o + 1)));
  return paths;
}

// The network file beside them: its name differs from nettrain's where
// case does not count, so that both trainers can share a directory.
inline std::string NetworkPath(const std::string& directory) { return directory + "/network_fixed.json"; }

// The step's settings of a run in directory with the given outputs.
inline TrainingSettings Settings(const BuildSettings& build, const std::string& directory, int outputs) {
  TrainingSettings settings = StepSettings(build, false, ResultPaths(directory, outputs));
  settings.networkPath = NetworkPath(directory);
  settings.program = "nettrain_fixed";
  settings.hiddenBiasStart = build.hiddenBiasStart;
  return settings;
}

}  // namespace nettrain_fixed

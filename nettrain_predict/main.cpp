// nettrain_predict: applies a trained network to new inputs, or exports it
// as an ONNX model.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "error.h"
#include "network_file.h"
#include "predict.h"

namespace {

// Standard output after --help or --version: handed on, or the failure told
// in one line, as the trainers tell it.
int WrittenOrTold() {
  try {
    FlushStandardOutput();
    return 0;
  } catch (const RunError& failure) {
    std::fprintf(stderr, "%s: %s\n", "nettrain_predict", failure.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const PredictArguments arguments = ParsePredictArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments.usageError.empty()) return UsageError("nettrain_predict", arguments.usageError, kPredictUsage);
  if (arguments.help) {
    std::fputs(kPredictHelp, stdout);
    return WrittenOrTold();
  }
  if (arguments.version) {
    std::printf("%sreads network files of format \"%s\" version %d\n", VersionLine("nettrain_predict").c_str(),
                NetworkFile::kFormat, NetworkFile::kVersion);
    return WrittenOrTold();
  }
  if (const std::string refused = RefusedModel(arguments); !refused.empty()) {
    std::fprintf(stderr, "nettrain_predict: %s\n", refused.c_str());
    return 2;
  }
  return RunProgram("nettrain_predict", [&arguments] { RunPredict(arguments); });
}

// nettrain_predict: applies a trained network to new inputs, or exports it
// as an ONNX model.
#include <cstdio>
#include <string>
#include <vector>

#include "network_file.h"
#include "predict.h"
#include "command_line.h"

int main(int argc, char** argv) {
  const PredictArguments arguments = ParsePredictArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments.usageError.empty()) return UsageError("nettrain_predict", arguments.usageError, kPredictUsage);
  if (arguments.help) {
    std::fputs(kPredictHelp, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (arguments.version) {
    std::printf("%sreads network files of format \"%s\" version %d\n", VersionLine("nettrain_predict").c_str(),
                NetworkFile::kFormat, NetworkFile::kVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return RunProgram("nettrain_predict", [&arguments] { RunPredict(arguments); });
}

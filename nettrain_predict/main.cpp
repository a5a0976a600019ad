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

int main(int argc, char** argv) {
  return ProgramMain("nettrain_predict", [argc, argv] {
    // The program's own name at argv[0] is skipped, since the parser expects only what follows it.
    const PredictArguments arguments = ParsePredictArguments(std::vector<std::string>(argv + 1, argv + argc));
    // Tested before --help, so a line such as "--digits 99 --help" ends as a usage error rather
    // than showing the help.
    if (!arguments.usageError.empty()) return UsageError("nettrain_predict", arguments.usageError, kPredictUsage);
    if (arguments.help) {
      std::fputs(kPredictHelp, stdout);
      return WrittenOrTold("nettrain_predict");
    }
    if (arguments.version) {
      std::printf("%sreads network files of format \"%s\" version %d\n", VersionLine("nettrain_predict").c_str(),
                  NetworkFile::kFormat, NetworkFile::kVersion);
      return WrittenOrTold("nettrain_predict");
    }
    // Must come before RunPredict, which replaces the file that --onnx names. Without --onnx the
    // text is empty and a prediction goes on.
    if (const std::string refused = RefusedModel(arguments); !refused.empty()) {
      std::fprintf(stderr, "nettrain_predict: %s\n", refused.c_str());
      return 2;
    }
    return RunProgram("nettrain_predict", [&arguments] { RunPredict(arguments); });
  });
}

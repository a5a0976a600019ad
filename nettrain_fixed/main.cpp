// nettrain_fixed: trains the network on the column files of the data
// directory fixed at build time and writes the result files (one per output)
// and the network file beside them, silently.
#include <string>

#include "command_line.h"
#include "fixed_data_directory.h"
#include "help.h"
#include "run.h"
#include "settings.h"

namespace {

// Made when asked for: nothing is allocated before main.
std::string Help() {
  // The first literal becomes a std::string so that each + after it joins strings: a bare literal
  // and the array fixedDataDirectory would both decay to pointers, which + cannot add.
  return std::string(
             "Usage: nettrain_fixed [--help | --version]\n"
             "Trains a small sigmoid network on the column files of the data directory\n"
             "fixed when it was built:\n"
             "  ") +
         fixedDataDirectory +
         "\n"
         "\n"
         "nettrain_fixed reads the inputs i1.txt, i2.txt, ... and the targets o1.txt,\n"
         "o2.txt, ... from that directory, one number per line, trains by full-batch\n"
         "gradient descent without printing anything and writes the network's outputs\n"
         "for every sample to Output, Output2, ... and the trained network to\n"
         "network_fixed.json in the same directory. A directory validation/ there with\n"
         "the same column files chooses the best iteration. Every failure prints one\n"
         "line naming the file and the reason and ends with exit status 1.\n"
         "The sizes and the training constants are fixed when the program is built:\n"
         "--version lists them.\n"
         "\n" +
         TrainerSizesHelp(nettrain_fixed::kBuildSettings) + TrainerRulesHelp(nettrain_fixed::kBuildSettings) +
         "\n"
         "Options:\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and the build settings and exit\n"
         "Any other argument is ignored, and standard input is not read.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // The exit status is whatever the lambda returns, from the answer to an option or from the
  // training run.
  return ProgramMain("nettrain_fixed", [argc, argv] {
    // An empty status means that neither option was given and the run goes on. Both texts are
    // built before the call, whichever is asked for.
    if (const auto status = AnswerHelpOrVersion(
            argc, argv, "nettrain_fixed", Help(),
            VersionLine("nettrain_fixed") +
                TrainerBuildSettings(nettrain_fixed::kBuildSettings,
                                     "  data directory        " + std::string(fixedDataDirectory) + "\n")))
      return *status;
    return RunProgram("nettrain_fixed", [] {
      // The directory gets its "/" here because the constant has none. Settings takes it bare,
      // since ResultPaths and NetworkPath add the slash themselves.
      TrainOnDirectory(
          std::string(fixedDataDirectory) + "/", nettrain_fixed::kBuildSettings,
          [](int outputs) {
            // The number of outputs comes in as an argument and sets how many result files are
            // named: 3 gives Output, Output2 and Output3. The lambda captures nothing, as
            // fixedDataDirectory has static storage.
            return nettrain_fixed::Settings(nettrain_fixed::kBuildSettings, fixedDataDirectory, outputs);
          },
          "nettrain_fixed");
    });
  });
}

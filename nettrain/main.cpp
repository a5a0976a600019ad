// nettrain: asks for a data directory, trains the network on the column files
// in it with a progress line per iteration, and writes the result files (one
// per output) and the network file beside them.
#include <cstdio>
#include <string>

#include "command_line.h"
#include "console.h"
#include "error.h"
#include "help.h"
#include "prompt.h"
#include "run.h"
#include "settings.h"

namespace {

// Made when asked for: nothing is allocated before main.
std::string Help() {
  return "Usage: nettrain [--help | --version]\n"
         "Trains a small sigmoid network on the column files of a data directory.\n"
         "\n"
         "nettrain asks for the data directory at the prompt and takes the first line\n"
         "typed that is not blank as it, blanks inside included, less the blanks around\n"
         "it and one pair of double quotes.\n"
         "From the directory it reads the inputs i1.txt, i2.txt, ... and the targets\n"
         "o1.txt, o2.txt, ..., one number per line; it trains by full-batch gradient\n"
         "descent, printing the first output of samples 0, 1 and 2 after each iteration,\n"
         "and writes the network's outputs for every sample to output1.txt, output2.txt,\n"
         "... and the trained network to network.json in the same directory. A\n"
         "directory validation/ there with the same column files chooses the best\n"
         "iteration. Every failure prints one line naming the file and the reason and\n"
         "ends with exit status 1. The sizes and the training constants are fixed when\n"
         "the program is built: --version lists them.\n"
         "\n" +
         TrainerSizesHelp(nettrain::kBuildSettings) + TrainerRulesHelp(nettrain::kBuildSettings) +
         "\n"
         "Options:\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and the build settings and exit\n"
         "Any other argument is ignored.\n";
}

// Whether a run ends with the summary line: in a build that takes a size
// from the data, where it is the one place that tells what was found, or
// one built with NETTRAIN_SUMMARY.
#ifdef NETTRAIN_SUMMARY
constexpr bool kSummary = true;
#else
constexpr bool kSummary = nettrain::kBuildSettings.samples == kAutoSize ||
                          nettrain::kBuildSettings.inputs == kAutoSize || nettrain::kBuildSettings.outputs == kAutoSize;
#endif

}  // namespace

int main(int argc, char** argv) {
  return ProgramMain("nettrain", [argc, argv] {
    if (const auto status = AnswerHelpOrVersion(
            argc, argv, "nettrain", Help(), VersionLine("nettrain") + TrainerBuildSettings(nettrain::kBuildSettings)))
      return *status;
    return RunProgram("nettrain", [] {
      std::puts("Please Enter the Address of Input and Output Data(e.g : C:/Folder or D:/) :");
      std::fputs(" - ", stdout);
      // Standard output that cannot take the prompt will not take the progress
      // lines either: stop before any file is touched, with the reason.
      FlushStandardOutput();
      std::string Address1;
      if (!ReadDataDirectory(stdin, Address1))
        throw RunError("no data directory was given: the input ended before a word");
      TrainOnDirectory(
          Address1, nettrain::kBuildSettings,
          [&](int outputs) { return nettrain::Settings(nettrain::kBuildSettings, Address1, outputs); }, "nettrain",
          kSummary);
    });
  });
}

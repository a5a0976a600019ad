// nettrain: asks for a data directory, trains the network on the column files
// in it with a progress line per iteration, and writes the two result files
// beside them.
#include <cstdio>
#include <string>

#include "dataset.h"
#include "error.h"
#include "program.h"
#include "settings.h"

namespace {

// Reads one white-space-delimited word, skipping blanks and empty lines
// before it, and whatever follows it on its line into rest (from the blank
// that ended the word, without the line end); false when the input ends
// before a word.
bool ReadWord(std::FILE* input, std::string& word, std::string& rest) {
  int c;
  while (IsBlank(c = std::getc(input))) {
  }
  for (; c != EOF && !IsBlank(c); c = std::getc(input)) word.push_back(static_cast<char>(c));
  for (; c != EOF && c != '\n'; c = std::getc(input)) rest.push_back(static_cast<char>(c));
  return !word.empty();
}

// A directory typed with a blank in it opens the wrong place; the message of
// a column file that cannot be opened then says what was left out.
std::string IgnoredTextNote(std::string rest) {
  while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
  if (rest.empty()) return "";
  return " (the directory is read up to the first blank; " + Quoted(rest) + " was ignored)";
}

const char kHelp[] =
    "Usage: nettrain [--help | --version]\n"
    "Trains a small sigmoid network on the column files of a data directory.\n"
    "\n"
    "nettrain asks for the data directory at the prompt and reads one word as it.\n"
    "From the directory it reads the inputs i1.txt, i2.txt, i3.txt and the targets\n"
    "o1.txt, o2.txt, one number per line; it trains by full-batch gradient descent,\n"
    "printing the first output of samples 0, 1 and 2 after each iteration, and\n"
    "writes the network's outputs for every sample to output1.txt and output2.txt\n"
    "in the same directory. Every failure prints one line naming the file and the\n"
    "reason and ends with exit status 1. The sizes and the training constants are\n"
    "fixed when the program is built: --version lists them.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and the build settings and exit\n"
    "Any other argument is ignored.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = AnswerHelpOrVersion(
          argc, argv, "nettrain", kHelp,
          VersionLine("nettrain") + TrainerBuildSettings(nettrain::Settings(""), nettrain::hiddenBiasStart)))
    return *status;
  return RunTrainer("nettrain", [] {
    std::puts("Please Enter the Address of Input and Output Data(e.g : C:/Folder or D:/) :");
    std::fputs(" - ", stdout);
    // Standard output that cannot take the prompt will not take the progress
    // lines either: stop before any file is touched, with the reason.
    FlushStandardOutput();
    std::string Address, rest;
    if (!ReadWord(stdin, Address, rest))
      throw RunError("no data directory was given: the input ended before a word");
    const std::string Address1 = Address + "/";
    TrainOnDirectory(Address1, nettrain::hiddenBiasStart, nettrain::Settings(Address1), "nettrain",
                     IgnoredTextNote(rest));
  });
}

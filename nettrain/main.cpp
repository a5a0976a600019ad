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
// before it; false when the input ends first.
bool ReadWord(std::FILE* input, std::string& word) {
  int c;
  while (IsBlank(c = std::getc(input))) {
  }
  for (; c != EOF && !IsBlank(c); c = std::getc(input)) word.push_back(static_cast<char>(c));
  return !word.empty();
}

}  // namespace

int main() {
  return RunTrainer("nettrain", [] {
    std::puts("Please Enter the Address of Input and Output Data(e.g : C:/Folder or D:/) :");
    std::fputs(" - ", stdout);
    // Standard output that cannot take the prompt will not take the progress
    // lines either: stop before any file is touched, with the reason.
    FlushStandardOutput();
    std::string Address;
    if (!ReadWord(stdin, Address)) throw RunError("no data directory was given: the input ended before a word");
    const std::string Address1 = Address + "/";
    TrainOnDirectory(Address1, nettrain::hiddenBiasStart, nettrain::Settings(Address1), "nettrain");
  });
}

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

}  // namespace

int main() {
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

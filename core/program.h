// The road that both trainers run once they know their data directory.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "dataset.h"
#include "row_matrices.h"
#include "table_file.h"

// Reads the data directory that the user typed at the prompt: the first line
// of input that holds more than blanks, the whole line less its leading and
// trailing blanks (a CR among them) and one pair of double quotes around it,
// as Windows' "Copy as path" writes them. Sets directory to it followed by
// "/", unless it ends in "/" already (or "\\" on Windows). False when the
// input ends before such a line; a RunError when the line holds only a pair
// of double quotes. No directory is as long as
// kLongestTypedLine bytes: input that goes on that long without a line end
// (a device, a file of another kind) ends the run with a RunError.
constexpr std::size_t kLongestTypedLine = 1 << 16;
bool ReadDataDirectory(std::FILE* input, std::string& directory);

// The step's settings of a run once the data set is loaded, given its
// number of outputs.
using SettingsForOutputs = std::function<TrainingSettings(int outputs)>;

// The scaling that a run copies into its network file from the table file
// at path, which must name as many input and target columns as the run
// reads column files (loaded); a RunError naming path otherwise.
TableScaling ScalingForColumns(const TableFile& table, const DataShape& loaded, const std::string& path);

// Loads the column files from directory (which ends in "/") at the sizes of
// build, creates ans, the data matrices and the starting parameters with b1
// at build.hiddenBiasStart, and trains with the settings that settingsFor
// gives for the outputs loaded. openFailureNote goes after the reason when a
// column file cannot be opened. When directory holds a table file, its
// columns and scaling go into the network file (ScalingForColumns). A run
// that shows progress then ends the last progress line when standard output
// is a terminal, and repeats the warnings about short column files in one
// line on standard error.
void TrainOnDirectory(const std::string& directory, const BuildSettings& build, const SettingsForOutputs& settingsFor,
                      const char* program, const std::string& openFailureNote = "");

// Runs body and returns the exit status: 0 when it finished and standard
// output took everything written to it, 1 after one line on standard error
// naming what failed (which starts a line of its own on a terminal: a
// progress line left open is ended first). Either way it then holds a console
// window of the program's own open (HoldOwnConsoleWindow).
int RunTrainer(const char* program, const std::function<void()>& body);

// The project's version, as CMake's project() sets it.
const char* ProgramVersion();

// The version line of a program, "<program> <version>", and its line end.
std::string VersionLine(const char* program);

// What a trainer's --version lists after the version line: every setting it
// was built with, one "name  value" line each ("auto" for a size taken from
// the column files), then the extra lines.
std::string TrainerBuildSettings(const BuildSettings& settings, const std::string& extraLines = "");

// What a trainer's --help says of the sizes it was built with: how many
// samples it reads and which column files, fixed or taken from the data
// directory ("auto"). Lines of at most 80 characters, each with its line end.
std::string TrainerSizesHelp(const BuildSettings& settings);

// Answers --help with help and --version with version, whichever comes first
// among the arguments (on Windows "/?" is --help as well): prints it and
// gives the exit status, 0, or 1 after a message when standard output cannot
// take it. Reads
// nothing and touches no file. Without either, nothing: the other arguments
// are for the program to ignore or read.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* program, const std::string& help,
                                       const std::string& version);

// On Windows, when the program is the only one attached to its console and
// both standard input and output are that console, as when it was started by
// a double-click, asks for Enter before returning, so that the window does
// not close over the last line or an error message. Elsewhere, and in a
// console that was there before the program, nothing.
void HoldOwnConsoleWindow();

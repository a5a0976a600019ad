/*
 * Takes a trainer from its command line to its exit status. RunTrainer runs the given body and
 * turns a RunError or a failed allocation into one line on standard error and status 1.
 * TrainOnDirectory does the work of a run: it loads the column files, builds the transpose buffer,
 * data matrices and starting parameters, and hands the last two to Backpropagation. CopyDataSet
 * takes no arguments and reads program-wide arrays, so loading has to come first. The other
 * functions read the directory's name, or build and print the help and version texts.
 */
#include "program.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <new>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if !defined(_WIN32)
#include <unistd.h>
#endif
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <windows.h>
#endif

#include "dataset.h"
#include "error.h"

bool ReadDataDirectory(std::FILE* input, std::string& directory) {
  std::string line;
  for (int c = std::getc(input); c != EOF; c = std::getc(input)) {
    if (c != '\n') {
      // Checked before the byte is stored, so a line of exactly kLongestTypedLine bytes still
      // passes and the buffer never grows beyond that.
      if (line.size() == kLongestTypedLine)
        throw RunError("no data directory was given: the input holds " + std::to_string(kLongestTypedLine) +
                       " bytes without a line end, more than any directory's name");
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!std::all_of(line.begin(), line.end(), IsBlank)) break;
    line.clear();
  }
  std::size_t first = 0, end = line.size();
  while (first < end && IsBlank(line[first])) ++first;
  while (end > first && IsBlank(line[end - 1])) --end;
  // Only the end of the input leads here with nothing but blanks, because the loop breaks solely
  // on a line that holds more.
  if (first == end) return false;
  // The length test keeps a lone double quote from counting as both the opening and the closing
  // one. A typed "my data" ends up as my data/ and blanks inside the quotes stay.
  if (end - first >= 2 && line[first] == '"' && line[end - 1] == '"') {
    ++first;
    --end;
  }
  // Quotes around nothing name no directory; "/" would be the root.
  if (first == end) throw RunError("no data directory was given: the line held only a pair of double quotes");
  directory = line.substr(first, end - first);
  const char last = directory.back();
#if defined(_WIN32)
  const bool separated = last == '/' || last == '\\';
#else
  const bool separated = last == '/';
#endif
  if (!separated) directory += '/';
  return true;
}

namespace {

bool StandardOutputIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(fileno(stdout)) != 0;
#endif
}

}  // namespace

void TrainOnDirectory(const std::string& directory, const BuildSettings& build, const SettingsForOutputs& settingsFor,
                      const char* program, const std::string& openFailureNote) {
  std::vector<std::string> shortFiles;
  std::vector<std::pair<std::string, int>> held;
  const DataShape loaded = LoadDataSet(directory, {build.samples, build.inputs, build.outputs}, program,
                                       openFailureNote, &shortFiles, &held);
  // The validation set is read, and refused when it is not one, before
  // anything is created or written.
  const ValidationSet validation = LoadValidationSet(
      directory, loaded, {build.samples, build.inputs, build.outputs}, program, openFailureNote);
  TrainingSettings settings = settingsFor(loaded.outputs);
  settings.columnValues = held;
  // These are pointers into validation, not copies of it, so validation must stay alive until
  // Backpropagation returns.
  settings.validation = {validation.in.data(), validation.out.data(), validation.rows()};
  const NetworkShape shape{loaded.inputs, build.hiddenUnits, loaded.outputs};
  const AnsShape ansShape = AnsShapeFor(shape, loaded.samples);
  // Owns the storage that ans points to. Nothing below names it, but dropping it would free the
  // buffer at once and leave ans dangling.
  const OwnedMatrix transposes = CreateAns(ansShape.rows, ansShape.columns);
  const DataSet data = CopyDataSet();
  const Parameters start = CreateStartingParameters(shape, build.hiddenBiasStart);
  Backpropagation(start.w1, start.w2, data.in, data.out, start.b1, start.b2, settings);
  if (!settings.showProgress) return;
  // A shell's prompt after the run starts on a line of its own; a pipe or a
  // file keeps the transcript's bytes.
  if (StandardOutputIsTerminal()) EndOpenLine();
  if (!shortFiles.empty()) {
    std::string names;
    for (const std::string& path : shortFiles) names += (names.empty() ? "" : ", ") + path;
    const std::string count = std::to_string(shortFiles.size()) + (shortFiles.size() == 1 ? " column file" : " column files");
    FlushStandardOutput();
    std::fprintf(stderr, "%s: warning: %s held fewer than %d values, the rest of each trained as 0: %s\n", program,
                 count.c_str(), loaded.samples, names.c_str());
  }
}

namespace {

// The C library's allocator as a run needs it: one arena, and every block up
// to 32 MiB (all but ans) from the heap, kept there when freed. The training
// threads allocate nothing, yet each would get an arena of its own, a 64 MiB
// mapping, when it frees its start record on its way out; and a block handed
// back to the system costs a TLB flush on every CPU that the threads ran on
// (bench/startup_phases times the phases of a run), where the exit takes
// back all at once almost for free.
void SetAllocatorForOneRun() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  // 32 << 20 is 33554432 bytes. Setting a threshold by hand also stops glibc from adjusting its
  // thresholds as blocks are freed.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

}  // namespace

int RunTrainer(const char* program, const std::function<void()>& body) {
  SetAllocatorForOneRun();
  SetProgramName(program);
  // Stays 1 unless body returns and the flush after it succeeds. FlushStandardOutput reports a
  // failure by throwing RunError, so output that could not be written ends in the handler below.
  int status = 1;
  try {
    body();
    FlushStandardOutput();
    status = 0;
  } catch (const RunError& failure) {
    // Standard output is emptied with plain fflush here, since FlushStandardOutput could throw
    // again, and a throw from inside a handler would leave RunTrainer without a status.
    EndOpenLine();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, failure.what());
  } catch (const std::bad_alloc&) {
    EndOpenLine();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", program);
  }
  HoldOwnConsoleWindow();
  return status;
}

const char* ProgramVersion() { return NETTRAIN_VERSION; }

std::string VersionLine(const char* program) { return std::string(program) + " " + ProgramVersion() + "\n"; }

namespace {

// The shortest text that reads back as value.
std::string Shortest(double value) {
  // The longest result takes 24 characters, such as -2.2250738585072014e-308, so 32 suffice.
  // to_chars writes no terminating null, hence the string is cut at the returned pointer.
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string SettingLine(const char* name, const std::string& value) {
  std::string line = "  ";
  line += name;
  // Pads to column 24 so that the values line up. A longer text would be cut: after the two spaces
  // a name has room for 22 characters, and "starting hidden bias" takes 20.
  line.resize(24, ' ');
  return line + value + "\n";
}

}  // namespace

std::string TrainerBuildSettings(const BuildSettings& settings, const std::string& extraLines) {
  const auto size = [](int value) { return value == kAutoSize ? std::string("auto") : std::to_string(value); };
  return "Built with:\n" + SettingLine("samples", size(settings.samples)) +
         SettingLine("inputs", size(settings.inputs)) + SettingLine("outputs", size(settings.outputs)) +
         SettingLine("hidden units", std::to_string(settings.hiddenUnits)) +
         SettingLine("iterations", std::to_string(settings.iterations)) + SettingLine("mu", Shortest(settings.mu)) +
         SettingLine("error scale", Shortest(settings.errorScale)) +
         SettingLine("weight step divisor", Shortest(settings.weightStepDivisor)) +
         SettingLine("bias step divisor", Shortest(settings.biasStepDivisor)) +
         SettingLine("starting hidden bias", Shortest(settings.hiddenBiasStart)) + extraLines;
}

std::string TrainerSizesHelp(const BuildSettings& settings) {
  // For kind i, a count of 1 gives "i1.txt alone", 2 gives "i1.txt and i2.txt", and 5 gives
  // "i1.txt to i5.txt".
  const auto files = [](char kind, int count) {
    const std::string first = std::string(1, kind) + "1.txt";
    if (count == kAutoSize) return first + ", " + kind + "2.txt, ... up to the first number without a file";
    if (count == 1) return first + " alone";
    if (count == 2) return first + " and " + kind + "2.txt";
    return first + " to " + kind + std::to_string(count) + ".txt";
  };
  std::string text = "This build reads ";
  text += settings.samples == kAutoSize ? "as many samples as the column files hold (all must hold\nthe same count)"
                                        : std::to_string(settings.samples) + " samples from each column file";
  text += ";\ninputs: " + files('i', settings.inputs) + ";\ntargets: " + files('o', settings.outputs) + ".\n";
  if (settings.samples == kAutoSize || settings.inputs == kAutoSize || settings.outputs == kAutoSize)
    text += "Sizes marked auto in --version are taken from the data directory at each run.\n";
  return text;
}

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* program, const std::string& help,
                                       const std::string& version) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    bool isHelp = argument == "--help";
#if defined(_WIN32)
    isHelp = isHelp || argument == "/?";
#endif
    if (!isHelp && argument != "--version") continue;
    std::fputs((isHelp ? help : version).c_str(), stdout);
    try {
      FlushStandardOutput();
      return 0;
    } catch (const RunError& failure) {
      std::fprintf(stderr, "%s: %s\n", program, failure.what());
      return 1;
    }
  }
  return std::nullopt;
}

void HoldOwnConsoleWindow() {
#if defined(_WIN32)
  DWORD processes[2];
  // The call returns how many processes share the console, even when they outnumber the array, and
  // 0 when it fails. Anything but 1 therefore means that there is no window of the program's own
  // to hold.
  if (GetConsoleProcessList(processes, 2) != 1) return;
  if (!_isatty(_fileno(stdin)) || !_isatty(_fileno(stdout))) return;
  EndOpenLine();
  std::fputs("Press Enter to close this window.", stdout);
  std::fflush(stdout);
  // Reads the whole line, so that text typed before Enter does not end the wait early; the end of
  // input does end it.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
#endif
}

#include "program.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <new>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <windows.h>
#endif

#include "dataset.h"
#include "error.h"

void TrainOnDirectory(const std::string& directory, double hiddenBiasStart, const TrainingSettings& settings,
                      const char* program, const std::string& openFailureNote) {
  TrainingSettings recorded = settings;
  recorded.columnValues = LoadDataSet(directory, program, openFailureNote);
  const OwnedMatrix transposes = CreateAns(RowsInput);
  const DataSet data = CopyDataSet();
  const Parameters start = CreateStartingParameters(hiddenBiasStart);
  Backpropagation(start.w1, start.w2, data.in, data.out, start.b1, start.b2, recorded);
}

namespace {

// The C library's allocator as a run needs it: one arena, and every block up
// to 32 MiB (all but ans) from the heap, kept there when freed. The training
// threads allocate nothing, yet each would get an arena of its own, a 64 MiB
// mapping, when it frees its start record on its way out; and a block handed
// back to the system costs a TLB flush on every CPU that the threads ran on
// (0.6 ms for the activations the threads keep), where the exit takes back
// all at once almost for free.
void SetAllocatorForOneRun() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

}  // namespace

int RunTrainer(const char* program, const std::function<void()>& body) {
  SetAllocatorForOneRun();
  SetProgramName(program);
  int status = 1;
  try {
    body();
    FlushStandardOutput();
    status = 0;
  } catch (const RunError& failure) {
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
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string SettingLine(const char* name, const std::string& value) {
  std::string line = "  ";
  line += name;
  line.resize(24, ' ');
  return line + value + "\n";
}

}  // namespace

std::string TrainerBuildSettings(const TrainingSettings& settings, double hiddenBiasStart,
                                 const std::string& extraLines) {
  return "Built with:\n" + SettingLine("samples", std::to_string(RowsInput)) +
         SettingLine("inputs", std::to_string(ColumnsInput)) + SettingLine("outputs", std::to_string(ColumnsOutput)) +
         SettingLine("hidden units", std::to_string(neuronHiddenLayer)) +
         SettingLine("iterations", std::to_string(settings.iteration)) + SettingLine("mu", Shortest(mu)) +
         SettingLine("error scale", Shortest(settings.errorScale)) +
         SettingLine("weight step divisor", Shortest(settings.weightStepDivisor)) +
         SettingLine("bias step divisor", Shortest(settings.biasStepDivisor)) +
         SettingLine("starting hidden bias", Shortest(hiddenBiasStart)) + extraLines;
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
  if (GetConsoleProcessList(processes, 2) != 1) return;
  if (!_isatty(_fileno(stdin)) || !_isatty(_fileno(stdout))) return;
  EndOpenLine();
  std::fputs("Press Enter to close this window.", stdout);
  std::fflush(stdout);
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
#endif
}

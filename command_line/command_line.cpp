#include "command_line.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include "console.h"
#include "error.h"

namespace {

// The C library's allocator as a run needs it: one arena, and every block up
// to 32 MiB from the heap (at the built-in sizes every block of the run, ans
// included), kept there when freed. The training
// threads allocate nothing, yet each would get an arena of its own, a 64 MiB
// mapping, when it frees its start record on its way out; and a block handed
// back to the system costs a TLB flush on every CPU that the threads ran on
// (bench/startup_phases times the phases of a run), where the exit takes
// back all at once almost for free.
void SetAllocatorForOneRun() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

// What ProgramMain puts by, and gives back when an allocation fails: room
// for the exception and for telling it.
constexpr std::size_t kReserveBytes = 64 << 10;
// Taken by whichever thread's allocation fails first, so that two at once
// never give it back twice.
std::atomic<void*> reserve{nullptr};

void GiveBackTheReserve() {
  std::free(reserve.exchange(nullptr));
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

int OutOfMemory(const char* program) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: out of memory\n", program);
  HoldOwnConsoleWindow();
  return 1;
}

}  // namespace

int ProgramMain(const char* program, const std::function<int()>& whole) {
  reserve = std::malloc(kReserveBytes);
  if (reserve.load() == nullptr) return OutOfMemory(program);
  std::set_new_handler(GiveBackTheReserve);
  try {
    return whole();
  } catch (const std::bad_alloc&) {
    return OutOfMemory(program);
  }
}

int RunProgram(const char* program, const std::function<void()>& body) {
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

int UsageError(const char* program, const std::string& error, const char* usage) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s (%s)\n", program, error.c_str(), usage);
  HoldOwnConsoleWindow();
  return 2;
}

const char* ProgramVersion() { return NETTRAIN_VERSION; }

std::string VersionLine(const char* program) { return std::string(program) + " " + ProgramVersion() + "\n"; }

int WrittenOrTold(const char* program) {
  try {
    FlushStandardOutput();
    return 0;
  } catch (const RunError& failure) {
    std::fprintf(stderr, "%s: %s\n", program, failure.what());
    return 1;
  }
}

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* program, const std::string& help,
                                       const std::string& version) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    bool isHelp = argument == "--help";
#if defined(_WIN32)
    isHelp = isHelp || argument == "/?";
#endif
    if (!isHelp && argument != "--version") continue;
    std::fputs((isHelp ? help : version).c_str(), stdout);
    return WrittenOrTold(program);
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

/*
 * Sends warnings to standard error and flushes standard output, throwing on failure; a shared flag
 * records whether a line is still open.
 */
#include "console.h"

#include <cerrno>
#include <cstdio>

#include "error.h"

namespace {

bool lineOpen = false;
const char* programName = "nettrain";

}  // namespace

void SetProgramName(const char* program) { programName = program; }

void Warn(const std::string& text) {
  // Standard output keeps its bytes: an open progress line stays open.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: warning: %s\n", programName, text.c_str());
}

void FlushStandardOutput() {
  // ferror may report an earlier write's failure, so a stale errno must not pass for its cause.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw RunError(SystemFailure("cannot write", "standard output", errno));
}

void FlushStandardOutputInLine() {
  // Set before the flush, which may throw, so that EndOpenLine still ends the line.
  lineOpen = true;
  FlushStandardOutput();
}

void EndOpenLine() {
  if (lineOpen) std::fputc('\n', stdout);
  lineOpen = false;
}

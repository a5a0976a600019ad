/*
 * Builds the texts for failures and warnings and flushes standard output. SystemFailure and Quoted
 * return text for callers to put into a message, while the flush functions throw a RunError
 * themselves. FlushStandardOutputInLine and EndOpenLine share lineOpen, which remembers that the
 * output stands inside a line.
 */
#include "error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string SystemFailure(const std::string& what, const std::string& path, int error_number) {
  std::string text = what + " " + path;
  if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
  return text;
}

std::string Quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += c;
    } else {
      quoted += "\\x";
      quoted += hex[byte >> 4];
      quoted += hex[byte & 0xf];
    }
  }
  return quoted + '"';
}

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
  // Cleared first so that an old errno is not reported as the reason.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw RunError(SystemFailure("cannot write", "standard output", errno));
}

void FlushStandardOutputInLine() {
  // Set before the flush, which may throw: EndOpenLine must still find the line open.
  lineOpen = true;
  FlushStandardOutput();
}

void EndOpenLine() {
  if (lineOpen) std::fputc('\n', stdout);
  lineOpen = false;
}

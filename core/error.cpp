/*
 * Words I/O failures and turns a failed flush of standard output into a RunError.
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

void FlushStandardOutput() {
  // Cleared so that an error flag from an earlier write isn't given a stale reason.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw RunError(SystemFailure("cannot write", "standard output", errno));
}

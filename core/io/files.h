// What every reader of files in the project shares.
#pragma once

#include <cerrno>
#include <cstdio>
#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

// Closes a file that was opened for reading when its owner goes.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for reading as std::fopen(path, mode) does, except that a FIFO
// that no program writes to is not waited for: it reads as empty. Opening
// it without blocking returns at once; reads block again after, so that a
// pipe that has a writer is read as its bytes come. Sets errno on failure.
inline std::FILE* OpenForReading(const char* path, const char* mode = "rb") {
#ifdef _WIN32
  return std::fopen(path, mode);
#else
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  const int flags = fcntl(descriptor, F_GETFL);
  std::FILE* file = nullptr;
  if (flags == -1 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
      (file = fdopen(descriptor, mode)) == nullptr) {
    const int reason = errno;
    close(descriptor);
    errno = reason;
  }
  return file;
#endif
}

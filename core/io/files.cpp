#include "files.h"

#include <cerrno>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "console.h"

std::FILE* OpenForReading(const char* path, const char* mode) {
#ifdef _WIN32
  return std::fopen(path, mode);
#else
  // Without O_NONBLOCK, opening a FIFO blocks until a writer opens it too.
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode)) {
    // A writer that has its pipe ready writes at once; a quiet moment is
    // told before the wait, which ends with the first bytes or the writer's
    // close.
    pollfd readable{descriptor, POLLIN, 0};
    constexpr int kQuietMilliseconds = 200;
    if (poll(&readable, 1, kQuietMilliseconds) == 0) {
      Warn(std::string(path) + " is a FIFO that nothing has been written to: waiting for a program to write to it");
      while (poll(&readable, 1, -1) < 0 && errno == EINTR) {
      }
    }
  }
  // Reads block again, so that a pipe is read as its bytes come.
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

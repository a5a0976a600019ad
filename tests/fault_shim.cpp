// A library that a test preloads into a program to make one chosen call of
// the C library fail, as a full disk, a lost device or a hostile neighbour
// would make it fail. The environment chooses:
//
//   NETTRAIN_FAULT_CALL   open, write, write0 (a write that takes no byte and
//                         sets no errno), fsync, close, rename, link, unlink,
//                         raise (a write that raises the signal numbered
//                         NETTRAIN_FAULT_ERRNO first, as one that arrives
//                         then would),
//                         or plant-link / plant-fifo: just before an open
//                         that creates a new file, a symbolic link to
//                         NETTRAIN_FAULT_TARGET or a FIFO is put at its name
//   NETTRAIN_FAULT_NAME   the start of the file name (the last part of the
//                         path) that the call must be for: for rename the new
//                         name, for write, fsync and close the name that the
//                         descriptor was opened with
//   NETTRAIN_FAULT_SKIP   how many such calls go through before the one that
//                         fails (0 when not set)
//   NETTRAIN_FAULT_ERRNO  the errno of the failure (EIO when not set)
//
// Only that one call fails; every other goes to the C library unchanged.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Choice {
  const char* call = nullptr;
  const char* name = nullptr;
  const char* target = nullptr;
  long skip = 0;
  int error = EIO;
};

const Choice& Chosen() {
  static const Choice choice = [] {
    Choice c;
    c.call = getenv("NETTRAIN_FAULT_CALL");
    c.name = getenv("NETTRAIN_FAULT_NAME");
    c.target = getenv("NETTRAIN_FAULT_TARGET");
    if (const char* skip = getenv("NETTRAIN_FAULT_SKIP")) c.skip = strtol(skip, nullptr, 10);
    if (const char* error = getenv("NETTRAIN_FAULT_ERRNO")) c.error = static_cast<int>(strtol(error, nullptr, 10));
    return c;
  }();
  return choice;
}

bool fired = false;
long seen = 0;

// Descriptors opened for a file of the chosen name.
constexpr int kDescriptors = 4096;
bool chosenDescriptor[kDescriptors];

bool NameMatches(const char* path) {
  const Choice& c = Chosen();
  if (c.name == nullptr || path == nullptr) return false;
  const char* slash = strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return strncmp(name, c.name, strlen(c.name)) == 0;
}

bool DescriptorMatches(int fd) { return fd >= 0 && fd < kDescriptors && chosenDescriptor[fd]; }

// Whether this call, of the kind call and for a matching file, is the one
// that fails.
bool Strikes(const char* call, bool matches) {
  const Choice& c = Chosen();
  if (fired || !matches || c.call == nullptr || strcmp(c.call, call) != 0) return false;
  if (seen++ < c.skip) return false;
  fired = true;
  return true;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int Open(const char* path, int flags, mode_t mode) {
  using OpenFunction = int (*)(const char*, int, ...);
  static const OpenFunction real = Next<OpenFunction>("open");
  const bool matches = NameMatches(path);
  if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) {
    if (Strikes("plant-link", matches)) symlink(Chosen().target != nullptr ? Chosen().target : "/dev/null", path);
    if (Strikes("plant-fifo", matches)) mkfifo(path, 0600);
  }
  if (Strikes("open", matches)) {
    errno = Chosen().error;
    return -1;
  }
  const int fd = real(path, flags, mode);
  if (fd >= 0 && fd < kDescriptors) chosenDescriptor[fd] = matches;
  return fd;
}

mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  return Open(path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  using WriteFunction = ssize_t (*)(int, const void*, size_t);
  static const WriteFunction real = Next<WriteFunction>("write");
  if (Strikes("write", DescriptorMatches(fd))) {
    errno = Chosen().error;
    return -1;
  }
  if (Strikes("raise", DescriptorMatches(fd))) raise(Chosen().error);
  if (Strikes("write0", DescriptorMatches(fd))) {
    errno = 0;
    return 0;
  }
  return real(fd, data, size);
}

int fsync(int fd) {
  using SyncFunction = int (*)(int);
  static const SyncFunction real = Next<SyncFunction>("fsync");
  if (Strikes("fsync", DescriptorMatches(fd))) {
    errno = Chosen().error;
    return -1;
  }
  return real(fd);
}

int close(int fd) {
  using CloseFunction = int (*)(int);
  static const CloseFunction real = Next<CloseFunction>("close");
  const bool strikes = Strikes("close", DescriptorMatches(fd));
  if (fd >= 0 && fd < kDescriptors) chosenDescriptor[fd] = false;
  // As Linux does, a close that fails has still released the descriptor.
  const int closed = real(fd);
  if (strikes) {
    errno = Chosen().error;
    return -1;
  }
  return closed;
}

int rename(const char* from, const char* to) {
  using RenameFunction = int (*)(const char*, const char*);
  static const RenameFunction real = Next<RenameFunction>("rename");
  if (Strikes("rename", NameMatches(to))) {
    errno = Chosen().error;
    return -1;
  }
  return real(from, to);
}

int link(const char* from, const char* to) {
  using LinkFunction = int (*)(const char*, const char*);
  static const LinkFunction real = Next<LinkFunction>("link");
  if (Strikes("link", NameMatches(from))) {
    errno = Chosen().error;
    return -1;
  }
  return real(from, to);
}

int unlink(const char* path) {
  using UnlinkFunction = int (*)(const char*);
  static const UnlinkFunction real = Next<UnlinkFunction>("unlink");
  if (Strikes("unlink", NameMatches(path))) {
    errno = Chosen().error;
    return -1;
  }
  return real(path);
}

}  // extern "C"

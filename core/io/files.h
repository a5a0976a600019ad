// What every reader of files in the project shares.
#pragma once

#include <cstdio>
#include <memory>

// Closes a file that was opened for reading when its owner goes.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens path for reading as std::fopen(path, mode) does, except that a FIFO
// is never waited on in silence: opening it does not block, and when nothing
// comes through it for a moment, one warning line (Warn) says that the
// program waits for a writer, before it does. A pipe that a program writes
// to is read as its bytes come. Sets errno on failure.
std::FILE* OpenForReading(const char* path, const char* mode = "rb");

// What every reader of files in the project shares.
#pragma once

#include <cstdio>
#include <memory>

// Closes a file that was opened for reading when its owner goes.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

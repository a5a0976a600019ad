// Faults that both trainers meet in the same way: each ends with one line on
// standard error naming the file and the reason, and exit status 1.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

struct Fault {
  std::string name;
  // Spoils the data directory dir, whose result files are named result1 and result2.
  void (*arrange)(const std::string& dir, const std::string& result1, const std::string& result2);
  // The message after "<program>: ", with DIR, R1 and R2 for the directory and the result file names.
  std::string message;
  ProcessLimits limits = {};
  // Whether result files that were there before must be left as they were.
  bool keepsResults = false;
};

inline std::vector<Fault> CommonFaults() {
  namespace fs = std::filesystem;
  using R = const std::string&;
  std::vector<Fault> faults;
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}) {
    faults.push_back({std::string(column) + " missing", nullptr,
                      std::string("cannot open DIR/") + column + ": No such file or directory", {}, true});
  }
  faults[0].arrange = [](R d, R, R) { fs::remove(d + "/i1.txt"); };
  faults[1].arrange = [](R d, R, R) { fs::remove(d + "/i2.txt"); };
  faults[2].arrange = [](R d, R, R) { fs::remove(d + "/i3.txt"); };
  faults[3].arrange = [](R d, R, R) { fs::remove(d + "/o1.txt"); };
  faults[4].arrange = [](R d, R, R) { fs::remove(d + "/o2.txt"); };
  faults.push_back({"column file is a directory",
                    [](R d, R, R) {
                      fs::remove(d + "/o1.txt");
                      fs::create_directory(d + "/o1.txt");
                    },
                    "cannot read DIR/o1.txt: Is a directory", {}, true});
  faults.push_back({"result file is a directory",
                    [](R d, R, R r2) {
                      fs::remove(d + "/" + r2);
                      fs::create_directory(d + "/" + r2);
                    },
                    "cannot create DIR/R2: Is a directory"});
  faults.push_back({"full disk",
                    [](R d, R r1, R) {
                      fs::remove(d + "/" + r1);
                      fs::create_symlink("/dev/full", d + "/" + r1);
                    },
                    "cannot write DIR/R1: No space left on device"});
#ifndef NETTRAIN_SANITIZED
  // AddressSanitizer reserves more address space than this on its own.
  faults.push_back({"address space too small for ans", [](R, R, R) {},
                    "cannot allocate a matrix of 11383 x 11383 doubles: out of memory", {-1, 512L << 20}, true});
#endif
  return faults;
}

// The message of fault for the data directory dir.
inline std::string ExpectedMessage(const Fault& fault, const std::string& dir, const std::string& result1,
                                   const std::string& result2) {
  std::string message = fault.message;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"DIR", dir}, {"R1", result1}, {"R2", result2}})
    if (const std::size_t at = message.find(from); at != std::string::npos) message.replace(at, from.size(), to);
  return message;
}

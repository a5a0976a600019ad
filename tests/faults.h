// Faults that both trainers meet in the same way: each ends with one line on
// standard error naming the file and the reason, and exit status 1. Then the
// short column files, which both trainers warn about and train on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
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
                    kReadingADirectory + " DIR/o1.txt: " + kIsADirectory, {}, true});
  faults.push_back({"result file is a directory",
                    [](R d, R, R r2) {
                      fs::remove(d + "/" + r2);
                      fs::create_directory(d + "/" + r2);
                    },
                    "cannot create DIR/R2: " + kIsADirectory});
  return faults;
}

// Faults that only a POSIX system can arrange: a full device and a file-size
// limit. Windows has neither /dev/full nor setrlimit.
inline std::vector<Fault> SystemLimitFaults() {
  namespace fs = std::filesystem;
  using R = const std::string&;
  std::vector<Fault> faults;
  faults.push_back({"full disk",
                    [](R d, R r1, R) {
                      fs::remove(d + "/" + r1);
                      fs::create_symlink("/dev/full", d + "/" + r1);
                    },
                    "cannot write DIR/R1: No space left on device"});
  return faults;
}

inline Fault AddressSpaceTooSmallForAns() {
  return {"address space too small for ans", [](const std::string&, const std::string&, const std::string&) {},
          "cannot allocate a matrix of 11383 x 11383 doubles: out of memory", {-1, 512L << 20}, true};
}

// Why the address-space limit cannot be arranged here, or nullptr when it can.
inline const char* CannotLimitTheAddressSpace() {
#if defined(_WIN32)
  return "Windows has no resource limits";
#elif defined(NETTRAIN_SANITIZED)
  return "AddressSanitizer reserves more address space than this on its own";
#elif defined(NETTRAIN_EMULATED)
  return "under qemu-user the limit binds the emulator, which maps the program's memory itself";
#else
  return nullptr;
#endif
}

// The message of fault for the data directory dir.
inline std::string ExpectedMessage(const Fault& fault, const std::string& dir, const std::string& result1,
                                   const std::string& result2) {
  // The directory goes in last, so that nothing in its name is taken for a
  // placeholder.
  std::string message = fault.message;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"R1", result1}, {"R2", result2}, {"DIR", dir}})
    if (const std::size_t at = message.find(from); at != std::string::npos) message.replace(at, from.size(), to);
  return message;
}

// Column files that hold fewer values than the programs read. That is no
// failure: each such file gets one warning line naming it and how many values
// it held, the rows after them train as 0.0, and the run ends normally with
// results free of NaN.
struct ShortColumns {
  std::string name;
  // Column files written over the sample's copy, by name.
  std::vector<std::pair<std::string, std::string>> contents;
  // The files that are reported, in the order the programs read them, with
  // how many values each held.
  std::vector<std::pair<std::string, int>> held;
};

// Bytes of no text format: the start of an ELF header, a PNG signature, NULs.
inline std::string BinaryGarbage() {
  static const unsigned char bytes[] = {0x7f, 'E',  'L',  'F',  0x02, 0x01, 0x01, 0x00, 0x89, 'P', 'N',
                                        'G',  0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0xfe, 0x80, 0x00, '7'};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Several kinds of short file at once, in inputs and targets alike.
inline ShortColumns SeveralShortColumns() {
  return {"several short files at once",
          {{"i1.txt", ""}, {"i3.txt", BinaryGarbage()}, {"o2.txt", "0.5\n0.25\n" + BinaryGarbage()}},
          {{"i1.txt", 0}, {"i3.txt", 0}, {"o2.txt", 2}}};
}

inline std::vector<ShortColumns> ShortColumnCases() {
  std::vector<ShortColumns> cases = {
      {"empty file", {{"i2.txt", ""}}, {{"i2.txt", 0}}},
      {"binary garbage", {{"o1.txt", BinaryGarbage()}}, {{"o1.txt", 0}}},
      {"numbers, then binary garbage", {{"i3.txt", "-1.5\n2\r\n.25\n" + BinaryGarbage()}}, {{"i3.txt", 3}}},
      {"every file empty", {}, {}},
  };
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}) {
    cases.back().contents.push_back({column, ""});
    cases.back().held.push_back({column, 0});
  }
  cases.push_back(SeveralShortColumns());
  return cases;
}

// Writes the short files of c into the data directory dir.
inline void ArrangeShortColumns(const ShortColumns& c, const std::string& dir) {
  for (const auto& [name, content] : c.contents) WriteFile(dir + "/" + name, content);
}

// The warning lines that program prints for c with the data directory dir.
inline std::string ExpectedWarnings(const ShortColumns& c, const std::string& program, const std::string& dir) {
  std::string warnings;
  for (const auto& [name, held] : c.held)
    warnings += program + ": warning: " + dir + "/" + name + " holds " + std::to_string(held) +
                " of 11383 values; the rest of its column is 0\n";
  return warnings;
}

// Whether a result file has one line per sample and no NaN among them.
inline ::testing::AssertionResult IsCompleteAndFreeOfNaN(const std::string& path) {
  const std::string text = ReadFile(path);
  const auto lines = std::count(text.begin(), text.end(), '\n');
  if (lines != 11383) return ::testing::AssertionFailure() << path << " has " << lines << " lines";
  if (text.find("nan") != std::string::npos) return ::testing::AssertionFailure() << path << " holds a NaN";
  return ::testing::AssertionSuccess();
}

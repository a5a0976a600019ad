// Faults that both trainers meet in the same way: each ends with one line on
// standard error naming the file and the reason, and exit status 1, and
// leaves the result files that were there before as they were, with no
// temporary beside them. Then the short column files, which both trainers
// warn about and train on, and the signals that may end a run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support.h"

struct Fault {
  std::string name;
  // Spoils the data directory dir, whose result files are named result1 and result2.
  void (*arrange)(const std::string& dir, const std::string& result1, const std::string& result2);
  // The message after "<program>: ", with DIR, R1 and R2 for the directory and the result file names,
  // NETWORK for the network file's.
  std::string message;
  ProcessLimits limits = {};
  // Whether it strikes after the training, when nettrain has shown all its
  // progress lines.
  bool afterTraining = false;
};

inline std::vector<Fault> CommonFaults() {
  namespace fs = std::filesystem;
  using R = const std::string&;
  std::vector<Fault> faults;
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}) {
    faults.push_back({std::string(column) + " missing", nullptr,
                      std::string("cannot open DIR/") + column + ": No such file or directory"});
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
                    kReadingADirectory + " DIR/o1.txt: " + kIsADirectory});
  faults.push_back({"result file is a directory",
                    [](R d, R, R r2) {
                      fs::remove(d + "/" + r2);
                      fs::create_directory(d + "/" + r2);
                    },
                    "cannot create DIR/R2: Is a directory"});
  // The network file is one of the set: its place taken stops the run as
  // early. Both trainers' names are taken; each trainer meets its own.
  faults.push_back({"network file is a directory",
                    [](R d, R, R) {
                      fs::create_directory(d + "/network.json");
                      fs::create_directory(d + "/network_fixed.json");
                    },
                    "cannot create DIR/NETWORK: Is a directory"});
  return faults;
}

// The network file that a trainer writes beside the result file result1.
inline std::string NetworkFileBeside(const std::string& result1) {
  return result1 == "output1.txt" ? "network.json" : "network_fixed.json";
}

// Faults that only a POSIX system can arrange: a file-size limit, which
// Windows does not have. Each check of the result writing has one that only
// it sees: a write that fails part way, and one in the last bytes (102447 in
// all).
inline std::vector<Fault> SystemLimitFaults() {
  using R = const std::string&;
  return {{"file-size limit", [](R, R, R) {}, "cannot write DIR/R1: File too large", {50000, -1}, true},
          {"file-size limit one byte short", [](R, R, R) {}, "cannot write DIR/R1: File too large", {102446, -1},
           true}};
}

// ans at the built-in sizes: max(I, H, O) x max(N, H) doubles.
inline const std::string kAnsAllocationFailure = "cannot allocate a matrix of 50 x 11383 doubles: out of memory";

inline Fault AddressSpaceTooSmallForAns(long limit) {
  return {"address space too small for ans", [](const std::string&, const std::string&, const std::string&) {},
          kAnsAllocationFailure, {-1, limit}};
}

// The smallest address-space limit, in whole MiB, at which run(limit) ends
// at the allocation of ans, or -1 when none up to 1 GiB does. ans, 4.4 MiB
// at the built-in sizes, is the first large block of a run: below some limit
// the run fails before it, above another one after it, and a step of 1 MiB
// cannot pass over the limits where ans alone does not fit.
template <class Run>
long AddressSpaceThatAnsCrosses(const Run& run) {
  for (long mib = 1; mib <= 1024; ++mib) {
    const ProcessResult result = run(mib << 20);
    if (result.err.find(kAnsAllocationFailure) != std::string::npos) return mib << 20;
    if (result.status == 0 || result.err.find("thread") != std::string::npos) return -1;
  }
  return -1;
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
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"NETWORK", NetworkFileBeside(result1)},
                                 {"R1", result1},
                                 {"R2", result2},
                                 {"DIR", dir}})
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
  // how many values each held and where its reading stopped.
  struct Held {
    std::string name;
    int values;
    std::string stopped;
  };
  std::vector<Held> held;
};

// Bytes of no text format: the start of an ELF header, a PNG signature, NULs.
inline std::string BinaryGarbage() {
  static const unsigned char bytes[] = {0x7f, 'E',  'L',  'F',  0x02, 0x01, 0x01, 0x00, 0x89, 'P', 'N',
                                        'G',  0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0xfe, 0x80, 0x00, '7'};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Several kinds of short file at once, in inputs and targets alike.
inline ShortColumns SeveralShortColumns() {
  const std::string shownGarbage = "\"\\x7fELF\\x02\\x01\\x01\\x00\\x89PNG\"";
  return {"several short files at once",
          {{"i1.txt", ""}, {"i3.txt", BinaryGarbage()}, {"o2.txt", "0.5\n0.25\n" + BinaryGarbage()}},
          {{"i1.txt", 0, "the file is empty"},
           {"i3.txt", 0, "reading stopped at line 1, at " + shownGarbage},
           {"o2.txt", 2, "reading stopped at line 3, at " + shownGarbage}}};
}

inline std::vector<ShortColumns> ShortColumnCases() {
  std::vector<ShortColumns> cases = {
      {"empty file", {{"i2.txt", ""}}, {{"i2.txt", 0, "the file is empty"}}},
      {"binary garbage",
       {{"o1.txt", BinaryGarbage()}},
       {{"o1.txt", 0, "reading stopped at line 1, at \"\\x7fELF\\x02\\x01\\x01\\x00\\x89PNG\""}}},
      {"numbers, then binary garbage",
       {{"i3.txt", "-1.5\n2\r\n.25\n" + BinaryGarbage()}},
       {{"i3.txt", 3, "reading stopped at line 4, at \"\\x7fELF\\x02\\x01\\x01\\x00\\x89PNG\""}}},
      // A spreadsheet's decimal comma: the 0 before it is a number.
      {"decimal commas", {{"o1.txt", "0.5\n0,25\n0,75\n"}}, {{"o1.txt", 2, "reading stopped at line 2, at \",25\""}}},
      {"a header line", {{"i1.txt", "speed\r\n0.5\r\n"}}, {{"i1.txt", 0, "reading stopped at line 1, at \"speed\""}}},
      {"a file that ends early", {{"o2.txt", "0.5\n0.25\n\n"}}, {{"o2.txt", 2, "the file ends after line 3"}}},
      {"every file empty", {}, {}},
  };
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}) {
    cases.back().contents.push_back({column, ""});
    cases.back().held.push_back({column, 0, "the file is empty"});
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
  for (const ShortColumns::Held& file : c.held)
    warnings += program + ": warning: " + dir + "/" + file.name + " holds " + std::to_string(file.values) +
                " of 11383 values: " + file.stopped + "; the rest of its column is 0\n";
  return warnings;
}

// The line that nettrain repeats the warnings in after its last progress line.
inline std::string WarningSummary(const ShortColumns& c, const std::string& dir) {
  std::string names;
  for (const ShortColumns::Held& file : c.held) names += (names.empty() ? "" : ", ") + dir + "/" + file.name;
  const std::size_t n = c.held.size();
  return "nettrain: warning: " + std::to_string(n) + (n == 1 ? " column file" : " column files") +
         " held fewer than 11383 values, the rest of each trained as 0: " + names + "\n";
}

// Whether a result file has one line per sample and no NaN among them.
inline ::testing::AssertionResult IsCompleteAndFreeOfNaN(const std::string& path) {
  const std::string text = ReadFile(path);
  const auto lines = std::count(text.begin(), text.end(), '\n');
  if (lines != 11383) return ::testing::AssertionFailure() << path << " has " << lines << " lines";
  if (text.find("nan") != std::string::npos) return ::testing::AssertionFailure() << path << " holds a NaN";
  return ::testing::AssertionSuccess();
}

// The names in directory, sorted.
inline std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the result files that held earlier before the run still do, each
// name in results that is still a file (a fault may have put a directory in
// its place).
inline ::testing::AssertionResult KeepsEarlierResults(const std::string& dir, const std::vector<std::string>& results,
                                                      const std::string& earlier) {
  for (const std::string& name : results) {
    const std::string path = dir + "/" + name;
    if (std::filesystem::is_regular_file(path) && ReadFile(path) != earlier)
      return ::testing::AssertionFailure() << path << " was changed";
  }
  return ::testing::AssertionSuccess();
}

// The signals that end a training run part way, and what each may leave in
// the data directory: after SIGINT and SIGTERM exactly what was there, after
// SIGKILL at most the two temporaries besides.
struct Interruption {
  const char* name;
  int signal;
  bool mayLeaveTemporaries;
};

inline std::vector<Interruption> Interruptions() {
  return {{"SIGINT", SIGINT, false},
          {"SIGTERM", SIGTERM, false},
#ifdef SIGKILL
          {"SIGKILL", SIGKILL, true},
#endif
  };
}

// Whether the names in dir after an interruption are those before it, with
// the temporaries of result1 and result2 allowed besides when allowed.
inline ::testing::AssertionResult LeavesNoStrayFile(const std::string& dir, std::vector<std::string> before,
                                                    const std::string& result1, const std::string& result2,
                                                    bool temporariesAllowed) {
  std::vector<std::string> after = Names(dir);
  if (temporariesAllowed)
    for (const std::string& temporary : {result1 + ".partial", result2 + ".partial"})
      if (std::find(before.begin(), before.end(), temporary) == before.end()) {
        after.erase(std::remove(after.begin(), after.end(), temporary), after.end());
      }
  if (after == before) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "names before:";
  for (const std::string& name : before) failure << " " << name;
  failure << "; after:";
  for (const std::string& name : after) failure << " " << name;
  return failure;
}

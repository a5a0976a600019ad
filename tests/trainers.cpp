// What the end-to-end suites of the trainers share: the reference run, the
// short column files, the validation set and the check of a fault's run.
#include "trainers.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

namespace fs = std::filesystem;

std::vector<std::string> ColumnsAndResults(const Trainer& trainer) {
  return WithTheSet({"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}, trainer);
}

void ExpectTheReferenceRun(const Trainer& trainer) {
  // The second run has glibc act as on a processor without FMA, where it
  // takes another exp of its own: the training does not use it, so nothing
  // may change.
  const std::vector<std::string> environments[] = {
      {}, {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX2_Usable,-FMA_Usable"}};
  for (const std::vector<std::string>& environment : environments) {
    SCOPED_TRACE(environment.empty() ? "plain" : environment[0]);
    const DataDirectory dir(trainer);
    WriteFile(dir / trainer.results[0], std::string(200000, 'x'));  // replaced, not kept
    const ProcessResult run = RunTrainer(trainer, dir.path(), {}, environment);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, WholeRunOutput(trainer));
    EXPECT_TRUE(HoldsTheReference(trainer, dir.path()));
    EXPECT_EQ(NamesBesideTheLock(dir.path()), ColumnsAndResults(trainer));
  }
}

namespace {

// Bytes of no text format: the start of an ELF header, a PNG signature, NULs.
std::string BinaryGarbage() {
  static const unsigned char bytes[] = {0x7f, 'E',  'L',  'F',  0x02, 0x01, 0x01, 0x00, 0x89, 'P',  'N',
                                        'G',  0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff, 0xfe, 0x80, 0x00, '7'};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

std::vector<ShortColumns> ShortColumnCases() {
  const std::string shownGarbage = "\"\\x7fELF\\x02\\x01\\x01\\x00\\x89PNG\"";
  std::vector<ShortColumns> cases = {
      {"empty file", {{"i2.txt", ""}}, {{"i2.txt", 0, "the file is empty"}}},
      {"binary garbage",
       {{"o1.txt", BinaryGarbage()}},
       {{"o1.txt", 0, "reading stopped at line 1, at " + shownGarbage}}},
      {"numbers, then binary garbage",
       {{"i3.txt", "-1.5\n2\r\n.25\n" + BinaryGarbage()}},
       {{"i3.txt", 3, "reading stopped at line 4, at " + shownGarbage}}},
      // A spreadsheet's decimal comma: the 0 before it is a number.
      {"decimal commas", {{"o1.txt", "0.5\n0,25\n0,75\n"}}, {{"o1.txt", 2, "reading stopped at line 2, at \",25\""}}},
      {"a header line", {{"i1.txt", "speed\r\n0.5\r\n"}}, {{"i1.txt", 0, "reading stopped at line 1, at \"speed\""}}},
      {"a file that ends early", {{"o2.txt", "0.5\n0.25\n\n"}}, {{"o2.txt", 2, "the file ends after line 3"}}},
      // Old Mac files end their lines in CR alone; every line counts.
      {"CR line ends, then a word",
       {{"i2.txt", "0.1\r0.2\r0.3\rabc"}},
       {{"i2.txt", 3, "reading stopped at line 4, at \"abc\""}},
       true},
      {"mixed line ends, then a word",
       {{"o2.txt", "0.1\r\n0.2\r0.3\n\rn/a\r\n"}},
       {{"o2.txt", 3, "reading stopped at line 5, at \"n/a\""}}},
      // The byte-order mark is passed over; the header after it is not.
      {"a byte-order mark, then a header",
       {{"o1.txt",
         "\xef\xbb\xbf"
         "speed\r\n0.5\r\n"}},
       {{"o1.txt", 0, "reading stopped at line 1, at \"speed\""}}},
      {"every file empty", {}, {}},
  };
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}) {
    cases.back().contents.push_back({column, ""});
    cases.back().held.push_back({column, 0, "the file is empty"});
  }
  // A NaN, which the column grammar does not read, at line 5000 of every file.
  cases.push_back({"nan at line 5000 of every file", {}, {}, false, true});
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}) {
    const std::string sample = ReadFile(std::string(SAMPLE_DIR) + "/" + column);
    std::size_t at = 0;
    for (int line = 1; line < 5000; ++line) at = sample.find('\n', at) + 1;
    cases.back().contents.push_back({column, sample.substr(0, at) + "nan\n" + sample.substr(at)});
    cases.back().held.push_back({column, 4999, "reading stopped at line 5000, at \"nan\""});
  }
  cases.push_back({"several short files at once",
                   {{"i1.txt", ""}, {"i3.txt", BinaryGarbage()}, {"o2.txt", "0.5\n0.25\n" + BinaryGarbage()}},
                   {{"i1.txt", 0, "the file is empty"},
                    {"i3.txt", 0, "reading stopped at line 1, at " + shownGarbage},
                    {"o2.txt", 2, "reading stopped at line 3, at " + shownGarbage}},
                   true});
  return cases;
}

void WriteValidationSet(const std::string& dir, int rows) {
  fs::create_directory(dir + "/validation");
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}) {
    const std::string all = ReadFile(dir + "/" + column);
    std::size_t end = 0;
    for (int r = 0; r < rows; ++r) end = all.find('\n', end) + 1;
    WriteFile(dir + "/validation/" + column, all.substr(0, end));
  }
}

void ExpectEachFaultEndsTheRun(const Trainer& trainer, const std::vector<Fault>& faults) {
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const DataDirectory dir(trainer);
    WriteResults(trainer, dir.path(), "earlier result\n");
    if (fault.arrange) fault.arrange(dir.path(), trainer);
    const std::vector<std::string> names = NamesBesideTheLock(dir.path());
    const ProcessResult run = RunTrainer(trainer, dir.path(), fault.limits);
#ifndef _WIN32
    chmod(dir.path().c_str(), 0755);
#endif
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, trainer.name + ": " + WithNames(fault.message, trainer, dir.path()) + "\n");
    // A place where no result can go fails before the first progress line; a
    // failure after the last one ends that line, so that the message starts
    // a line of its own on a terminal.
    EXPECT_EQ(run.out, FailedRunOutput(trainer, fault.afterTraining));
    EXPECT_TRUE(ResultsHold(trainer, dir.path(), "earlier result\n"));
    EXPECT_EQ(NamesBesideTheLock(dir.path()), names) << "a temporary was left behind";
  }
}

// The whole trainings of the suite over both trainers, each a run of the
// trainer as a child process on a copy of the sample: other line ends, short
// column files, results that are not finite, validation rows, a file-size
// limit, planted links, interruptions and two runs at once. trains_test.cpp
// instantiates them for nettrain, trains_fixed_test.cpp for nettrain_fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <sys/wait.h>
#endif

#include "cpus.h"
#include "dataset.h"
#include "plain_reference.h"
#include "result_lines.h"
#include "support.h"
#include "table_file.h"
#include "trainers.h"

namespace {

namespace fs = std::filesystem;

// lines with each LF replaced by end.
std::string WithLineEnds(const std::string& lines, const std::string& end) {
  std::string text;
  for (const char c : lines) text += c == '\n' ? end : std::string(1, c);
  return text;
}

// The sample's column files with other line ends and a UTF-8 byte-order
// mark, as editors on other systems save them, hold the same values and
// train to the same results, with no warning.
TEST_P(EndToEnd, OtherLineEndsAndAByteOrderMarkTrainAsTheSample) {
  struct Variant {
    const char* name;
    std::string (*rewrite)(const std::string& lines);
  };
  const Variant variants[] = {
      {"CR line ends", [](const std::string& lines) { return WithLineEnds(lines, "\r"); }},
      {"a byte-order mark and CR LF line ends",
       [](const std::string& lines) { return "\xef\xbb\xbf" + WithLineEnds(lines, "\r\n"); }},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.name);
    const DataDirectory dir(trainer());
    for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"})
      WriteFile(dir / column, variant.rewrite(ReadFile(dir / column)));
    const ProcessResult run = RunTrainer(trainer(), dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(HoldsTheReference(trainer(), dir.path()));
  }
}

// Whether a result file has one line per sample and no NaN among them.
::testing::AssertionResult IsCompleteAndFreeOfNaN(const std::string& path) {
  const std::string text = ReadFile(path);
  const auto lines = std::count(text.begin(), text.end(), '\n');
  if (lines != 11383) return ::testing::AssertionFailure() << path << " has " << lines << " lines";
  if (text.find("nan") != std::string::npos) return ::testing::AssertionFailure() << path << " holds a NaN";
  return ::testing::AssertionSuccess();
}

TEST_P(EndToEnd, ShortColumnFilesWarnAndTrain) {
  for (const ShortColumns& c : ShortColumnCases()) {
    if (!c.everyTrainer && !trainer().fixedDirectory.empty()) continue;
    SCOPED_TRACE(c.name);
    const DataDirectory dir(trainer());
    for (const auto& [name, content] : c.contents) WriteFile(dir / name, content);
    const ProcessResult run = RunTrainer(trainer(), dir.path());
    std::string warnings, names;
    for (const ShortColumns::Held& file : c.held) {
      warnings += trainer().name + ": warning: " + (dir / file.name) + " holds " + std::to_string(file.values) +
                  " of 11383 values: " + file.stopped + "; the rest of its column is 0\n";
      names += (names.empty() ? "" : ", ") + (dir / file.name);
    }
    // Then what the build reads, and the setting that reads what the data holds.
    if (!c.held.empty())
      warnings += WithNames(trainer().name +
                                ": warning: this build reads 11383 values of every column file; built "
                                "with -DPREFIX_SAMPLES=auto it takes the number of samples from the data, see "
                                "docs/own-data.md\n",
                            trainer(), dir.path());
    // nettrain repeats the warnings in one line after its last progress
    // line, which a user who watched the progress lines scroll by still sees.
    const std::size_t n = c.held.size();
    if (trainer().fixedDirectory.empty() && n > 0)
      warnings += "nettrain: warning: " + std::to_string(n) + (n == 1 ? " column file" : " column files") +
                  " held fewer than 11383 values, the rest of each trained as 0: " + names + "\n";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, warnings);
    if (trainer().fixedDirectory.empty()) {
      // Standard output is a pipe here: the transcript keeps its bytes, with
      // no line end after the last progress line.
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 101);
      EXPECT_NE(run.out.back(), '\n');
      EXPECT_EQ(run.out.find("nan"), std::string::npos);
    } else {
      EXPECT_EQ(run.out, "");
    }
    for (const std::string& result : trainer().results) EXPECT_TRUE(IsCompleteAndFreeOfNaN(dir / result));
  }
}

// A column value beyond the range of a double (1e400 reads as an infinity)
// makes results that are not finite: they are written as they are, and the
// warning counts them.
TEST_P(EndToEnd, NonFiniteResultsAreWrittenAndTold) {
  const DataDirectory dir(trainer());
  WriteFile(dir / "i1.txt", "1e400\n" + ReadFile(dir / "i1.txt"));
  const ProcessResult run = RunTrainer(trainer(), dir.path());
  EXPECT_EQ(run.status, 0);
  int nonFinite = 0;
  for (const std::string& result : trainer().results) {
    const std::string text = ReadFile(dir / result);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11383);
    for (std::size_t at = 0; (at = text.find_first_of("ni", at)) != std::string::npos; at = text.find('\n', at))
      ++nonFinite;
  }
  EXPECT_GT(nonFinite, 0);
  EXPECT_EQ(run.err, trainer().name + ": warning: " + std::to_string(nonFinite) +
                         " of the 22766 results are NaN or infinite; the likely cause is a column value beyond the "
                         "range of a double or a target too large for the training\n");
}

// Validation rows beside the data change no byte of the run: its progress,
// its results, and its network file up to the end of the training record,
// after which come the validation rows' record and the best iteration chosen
// on them. Text after a validation file's numbers is warned of, as in a data
// set's.
TEST_P(EndToEnd, ValidationRowsChangeNoByteOfTheTraining) {
  const DataDirectory dir(trainer());
  WriteValidationSet(dir.path(), 700);
  WriteFile(dir / "validation/o1.txt", ReadFile(dir / "validation/o1.txt") + "end\n");
  const ProcessResult run = RunTrainer(trainer(), dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, trainer().name + ": warning: " + dir.path() +
                         "/validation/o1.txt holds 700 values: reading stopped at line 701, at \"end\"; the "
                         "validation set takes those\n");
  EXPECT_EQ(run.out, WholeRunOutput(trainer()));
  EXPECT_TRUE(HoldsTheReference(trainer(), dir.path()));
  const std::string without = ReadFile(std::string(REFERENCE_DIR) + "/../network/" + trainer().network);
  const std::string with = ReadTextFile(dir / trainer().network);
  const std::string record = without.substr(0, without.find("]},\n  \"best\"") + 1);
  EXPECT_EQ(with.substr(0, record.size()), record);
  const std::string validation = ",\n    \"validationSamples\": 700,";
  EXPECT_EQ(with.substr(record.size(), validation.size()), validation);
  EXPECT_NE(with.find("\"chosenOn\": \"validation\""), std::string::npos);
}

// A file-size limit, which Windows does not have, strikes after the
// training. Each check of the writing has a row that only it sees: a write
// that fails part way, and one in the last bytes (102447 in all).
TEST_P(EndToEnd, FileSizeLimitEndsWithOneLineAndStatusOne) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit";
#else
  ExpectEachFaultEndsTheRun(
      trainer(),
      {{"file-size limit", nullptr, "cannot write DIR/R1: File too large", {50000, -1}, true},
       {"file-size limit one byte short", nullptr, "cannot write DIR/R1: File too large", {102446, -1}, true}});
#endif
}

// Files planted where earlier versions put their temporaries, and at names of
// the temporaries' own form, are never followed: the run replaces its results
// and leaves what the links lead to as it was.
TEST_P(EndToEnd, PlantedLinksAndFifosAreNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links and FIFOs need privileges or do not exist on Windows";
#else
  const DataDirectory dir(trainer());
  const std::string& r1 = trainer().results[0];
  const std::string& r2 = trainer().results[1];
  const std::string i1 = ReadFile(dir / "i1.txt");
  fs::create_symlink(dir / "i1.txt", dir / (r1 + ".partial"));
  ASSERT_EQ(mkfifo((dir / (r2 + ".partial")).c_str(), 0600), 0);
  // Of the temporaries' form: taken for those of a killed run, and removed.
  fs::create_symlink(dir / "i1.txt", dir / (r1 + ".0123abcd.partial"));
  ASSERT_EQ(mkfifo((dir / (r2 + ".89abcdef.partial")).c_str(), 0600), 0);
  const ProcessResult run = RunTrainer(trainer(), dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(HoldsTheReference(trainer(), dir.path()));
  EXPECT_EQ(ReadFile(dir / "i1.txt"), i1);
  EXPECT_TRUE(fs::is_symlink(dir / (r1 + ".partial")));
  EXPECT_FALSE(Exists(dir / (r1 + ".0123abcd.partial")));
  EXPECT_FALSE(Exists(dir / (r2 + ".89abcdef.partial")));
#endif
}

// The signals that end a training run part way. None leaves a trace: the
// temporaries exist only while the results are written.
struct Interruption {
  const char* name;
  int signal;
};

TEST_P(EndToEnd, InterruptedRunLeavesTheEarlierResults) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signals to send another process";
#else
  const std::string transcript = WholeRunOutput(trainer());
  const std::string firstLine = transcript.substr(0, transcript.find('\n', kPrompt.size() + 1));
  const Interruption interruptions[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
  for (const Interruption& interruption : interruptions) {
    SCOPED_TRACE(interruption.name);
    const DataDirectory dir(trainer());
    WriteResults(trainer(), dir.path(), "earlier result\n");
    const std::vector<std::string> names = Names(dir.path());
    RunningProgram running = StartTrainer(trainer(), dir.path());
    if (trainer().fixedDirectory.empty()) {
      std::string shown;
      while (running.Running() && (shown = running.OutputSoFar()).size() < firstLine.size()) usleep(200);
      ASSERT_TRUE(running.Running()) << "the run ended before its first progress line showed";
      // Each progress line is handed on when it is printed; held back in the
      // stream's buffer, the first would come only with some 90 others.
      EXPECT_EQ(shown.substr(0, firstLine.size()), firstLine);
      EXPECT_LT(std::count(shown.begin(), shown.end(), '\n'), 90) << "the progress lines were not flushed one by one";
    } else {
      // The run is silent: it is taken to be training a tenth of a second
      // after it started.
      usleep(100000);
      ASSERT_TRUE(running.Running()) << "the run ended before it was interrupted";
    }
    running.Signal(interruption.signal);
    const ProcessResult run = running.Finish();
    EXPECT_EQ(run.status, 128 + interruption.signal);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(ResultsHold(trainer(), dir.path(), "earlier result\n"));
    EXPECT_EQ(Names(dir.path()), names);
  }
#endif
}

// Two runs of the trainer on one directory, on different data, many times
// over: both succeed, waiting for each other where they must, and the result
// files and the network file always hold one run's set, whole. NETTRAIN_RACE_ROUNDS sets the
// rounds.
TEST_P(EndToEnd, TwoRunsOnOneDirectoryNeverMixTheirResults) {
  const bool fixed = !trainer().fixedDirectory.empty();
  int rounds = fixed ? 2 : 6;
  if (const char* asked = std::getenv("NETTRAIN_RACE_ROUNDS")) rounds = std::atoi(asked);
  // The second data set: the sample with its targets swapped, which trains
  // to other results in both files; they are found by one run alone first.
  const DataDirectory dir(trainer());
  const std::string o1 = ReadFile(dir / "o1.txt"), o2 = ReadFile(dir / "o2.txt");
  auto useData = [&](bool swapped) {
    WriteFile(dir / "o1.txt", swapped ? o2 : o1);
    WriteFile(dir / "o2.txt", swapped ? o1 : o2);
  };
  useData(true);
  ASSERT_EQ(RunTrainer(trainer(), dir.path()).status, 0);
  std::vector<std::string> swappedResults, sampleResults;
  for (const std::string& name : SetNames(trainer())) swappedResults.push_back(ReadTextFile(dir / name));
  useData(false);
  ASSERT_EQ(RunTrainer(trainer(), dir.path()).status, 0);
  for (const std::string& name : SetNames(trainer())) sampleResults.push_back(ReadTextFile(dir / name));
  ASSERT_NE(swappedResults, sampleResults);
  int mixed = 0, failed = 0, sample = 0, swapped = 0, lastStarted = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each data set goes first in every other round.
    const bool swappedFirst = round % 2 == 1;
    useData(swappedFirst);
    RunningProgram first = StartTrainer(trainer(), dir.path());
    // The first run has read its data once it shows a progress line, or,
    // when silent, some time after it started (its reading takes a few
    // milliseconds, its training a second); a delay that grows from round to
    // round moves the second run's end across the first's.
    if (fixed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else {
      while (first.Running() && first.OutputSoFar().size() < kPrompt.size() + 2)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    useData(!swappedFirst);
    std::this_thread::sleep_for(std::chrono::milliseconds(round / 2 % 10 * 2));
    RunningProgram second = StartTrainer(trainer(), dir.path());
    const ProcessResult a = first.Finish(), b = second.Finish();
    failed += (a.status != 0 ? 1 : 0) + (b.status != 0 ? 1 : 0);
    std::vector<std::string> now;
    for (const std::string& name : SetNames(trainer())) now.push_back(ReadTextFile(dir / name));
    if (now == sampleResults)
      ++sample;
    else if (now == swappedResults)
      ++swapped;
    else
      ++mixed;
    lastStarted += now == (swappedFirst ? sampleResults : swappedResults) ? 1 : 0;
    EXPECT_EQ(a.status, 0) << "round " << round << ": " << a.err;
    EXPECT_EQ(b.status, 0) << "round " << round << ": " << b.err;
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(NamesBesideTheLock(dir.path()), ColumnsAndResults(trainer()));
  std::printf(
      "%d rounds: %d sets of the sample's data, %d of the swapped targets', %d of the run started last, %d mixed or "
      "partial, %d runs failed\n",
      rounds, sample, swapped, lastStarted, mixed, failed);
}

}  // namespace

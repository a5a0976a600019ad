// Both trainers end to end, each run as a child process on a copy of the
// sample, in what takes no whole training of nettrain_fixed: the suite over
// both trainers' descriptors with the faults as a table, nettrain's
// reference run, builds of other settings, and what only nettrain's prompt
// has. The whole trainings are executables of their own (trains_test.cpp,
// trains_fixed_test.cpp and those of the threads), labelled for the runs
// that leave them out.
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

INSTANTIATE_TEST_SUITE_P(Trainers, EndToEnd, ::testing::Values(Nettrain(), NettrainFixed()), TrainerName);

// nettrain's reference run is quick; nettrain_fixed's, 1000 iterations, is in
// trains_fixed_test.cpp.
TEST(Nettrain, ReproducesTheReferenceRun) { ExpectTheReferenceRun(Nettrain()); }

// A build of auto sizes reads every value up to the first text that does
// not begin a number, and warns of that text as the fixed-size build does.
TEST(NettrainAuto, ShortColumnFilesWarnAndTrainOnWhatTheyHold) {
  const Trainer autoSized{"nettrain", NETTRAIN_AUTO_EXE, {"output1.txt", "output2.txt"}, "network.json", "", ""};
  for (const ShortColumns& c : ShortColumnCases()) {
    if (!c.autoSized) continue;
    SCOPED_TRACE(c.name);
    const DataDirectory dir(autoSized);
    for (const auto& [name, content] : c.contents) WriteFile(dir / name, content);
    const ProcessResult run = RunTrainer(autoSized, dir.path());
    std::string warnings;
    for (const ShortColumns::Held& file : c.held)
      warnings += "nettrain: warning: " + (dir / file.name) + " holds " + std::to_string(file.values) +
                  " values: " + file.stopped + "; the rows after it are not read\n";
    EXPECT_EQ(run.status, 0);
    // The warnings come first; the run's summary line follows them.
    EXPECT_EQ(run.err.substr(0, warnings.size()), warnings);
    EXPECT_EQ(std::count(run.err.begin() + static_cast<std::ptrdiff_t>(std::min(warnings.size(), run.err.size())),
                         run.err.end(), '\n'),
              1)
        << run.err;
    const std::string samples = "\"samples\": " + std::to_string(c.held.front().values) + ",";
    EXPECT_NE(ReadFile(dir / "network.json").find(samples), std::string::npos);
  }
}

// Each output's result file and the network file are one set of files, of
// at most 256: more target columns end the run before it trains, with one
// line, and nothing written.
TEST(NettrainAuto, MoreOutputsThanASetHoldsEndTheRunBeforeItTrains) {
  ScratchDirectory work;
  for (int k = 0; k < 3; ++k) WriteFile(work / ColumnFileName(true, k), "0.1\n0.2\n0.3\n");
  for (int k = 0; k < 256; ++k) WriteFile(work / ColumnFileName(false, k), "0.5\n0.25\n0.75\n");
  const ProcessResult run = RunProgram(NETTRAIN_AUTO_EXE, {}, work.path() + "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "nettrain: " + work.path() +
                         "/: 256 target columns (o1.txt to o256.txt), more than the 255 a run "
                         "trains: their result files and the network file are replaced together, at most 256 files\n");
  EXPECT_EQ(run.out, kPrompt);
  EXPECT_FALSE(Exists(work / "output1.txt"));
  EXPECT_FALSE(Exists(work / "network.json"));
}

// The table file of the set of an import of a table of the sample's
// columns, as nettrain_import writes one into each directory.
TableFile SampleImport(const char* set) {
  TableFile table;
  table.source = "sample.csv";
  table.set = set;
  table.columns = {{"x", "input", "i1.txt", 0.0, 1.0},
                   {"y", "input", "i2.txt", -1.0, 1.0},
                   {"z", "input", "i3.txt", 0.5, 2.0},
                   {"p", "target", "o1.txt", 0.25, 0.75},
                   {"q", "target", "o2.txt", 1.0, 3.0}};
  table.records = 20000;
  table.kept = 20000;
  table.setRecords = {std::string(set) == "training" ? 0u : 1u};
  return table;
}

void WriteTable(const std::string& dir, const TableFile& table) {
  WriteFile(dir + "/table.json", TableFileText(table));
}

// A validation set of the same import trains; it is refused beside a data
// set of another import, or of none.
// (A build of every size auto, which trains 4 iterations, on the sample's
// first 20 rows.)
TEST(Nettrain, ValidationRowsOfTheSameImportTrain) {
  ScratchDirectory dir;
  CopySample(dir.path());
  WriteValidationSet(dir.path(), 3);
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"}) {
    const std::string all = ReadFile(dir / column);
    std::size_t end = 0;
    for (int r = 0; r < 20; ++r) end = all.find('\n', end) + 1;
    WriteFile(dir / column, all.substr(0, end));
  }
  WriteTable(dir.path(), SampleImport("training"));
  WriteTable(dir / "validation", SampleImport("validation"));
  const ProcessResult run = RunProgram(NETTRAIN_AUTO_SIZES_EXE, {}, dir.path() + "\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("chosen on 3 validation rows"), std::string::npos) << run.err;
  EXPECT_NE(ReadFile(dir / "network.json").find("\"chosenOn\": \"validation\""), std::string::npos);
}

// What a missing column file's line says of the built-in sizes.
const std::string kFixedColumnsNote =
    " (this build reads i1.txt to i3.txt and o1.txt and o2.txt; built with -DPREFIX_INPUTS=auto "
    "-DPREFIX_OUTPUTS=auto it takes the inputs and targets from the data directory, see docs/own-data.md)";

std::vector<Fault> CommonFaults() {
  std::vector<Fault> faults;
  for (const char* column : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"})
    faults.push_back({std::string(column) + " missing",
                      [column](const std::string& d, const Trainer&) { fs::remove(d + "/" + column); },
                      std::string("cannot open DIR/") + column + ": No such file or directory" + kFixedColumnsNote});
  faults.push_back({"column file is a directory",
                    [](const std::string& d, const Trainer&) {
                      fs::remove(d + "/o1.txt");
                      fs::create_directory(d + "/o1.txt");
                    },
                    kReadingADirectory + " DIR/o1.txt: " + kIsADirectory});
  faults.push_back({"result file is a directory",
                    [](const std::string& d, const Trainer& t) {
                      fs::remove(d + "/" + t.results[1]);
                      fs::create_directory(d + "/" + t.results[1]);
                    },
                    "cannot create DIR/R2: Is a directory"});
  // The network file is one of the set: its place taken stops the run as
  // early.
  faults.push_back({"network file is a directory",
                    [](const std::string& d, const Trainer& t) { fs::create_directory(d + "/" + t.network); },
                    "cannot create DIR/NETWORK: Is a directory"});
  // UTF-16, as Windows tools save text, would train as zeros.
  const std::string utf16 = "UTF-16 text, which the column files cannot be: save it as UTF-8 or ANSI";
  faults.push_back({"a UTF-16 column file with its byte-order mark",
                    [](const std::string& d, const Trainer&) {
                      WriteFile(d + "/i2.txt", std::string("\xff\xfe"
                                                           "0\0.\0"
                                                           "5\0\r\0\n\0",
                                                           12));
                    },
                    "DIR/i2.txt is " + utf16});
  faults.push_back({"a UTF-16 column file without a byte-order mark",
                    [](const std::string& d, const Trainer&) {
                      WriteFile(d + "/o2.txt", std::string("0\0.\0"
                                                           "5\0\n\0"
                                                           "1\0\n\0",
                                                           12));
                    },
                    "DIR/o2.txt is " + utf16});
  // A validation set that is not one ends the run before its first
  // iteration, as the data set's own files do.
  const std::string rows =
      "DIR/validation/i1.txt 3, DIR/validation/i2.txt 3, DIR/validation/i3.txt 3, "
      "DIR/validation/o1.txt 3, DIR/validation/o2.txt ";
  faults.push_back({"a validation file missing",
                    [](const std::string& d, const Trainer&) {
                      WriteValidationSet(d, 3);
                      fs::remove(d + "/validation/o2.txt");
                    },
                    "cannot open DIR/validation/o2.txt: No such file or directory"});
  faults.push_back({"validation files of unequal counts",
                    [](const std::string& d, const Trainer&) {
                      WriteValidationSet(d, 3);
                      WriteFile(d + "/validation/o2.txt", "0.5\n0.25\n");
                    },
                    "the validation set's column files hold different numbers of values: " + rows + "2"});
  faults.push_back({"validation files without a value",
                    [](const std::string& d, const Trainer&) { WriteValidationSet(d, 0); },
                    "the validation set's column files hold no values, and it needs at least one row: "
                    "DIR/validation/i1.txt 0, DIR/validation/i2.txt 0, DIR/validation/i3.txt 0, "
                    "DIR/validation/o1.txt 0, DIR/validation/o2.txt 0"});
  struct OtherImport {
    const char* name;
    void (*change)(TableFile& validation);
    const char* what;
  };
  const OtherImport others[] = {
      {"another source", [](TableFile& t) { t.source = "other.csv"; },
       "another source (\"other.csv\", not \"sample.csv\")"},
      {"another seed", [](TableFile& t) { t.seed = 2; }, "another seed (2, not 1)"},
      {"another split", [](TableFile& t) { t.validation = 0.2; }, "another split of the table's records"},
      {"another scaling", [](TableFile& t) { t.columns[3].max = 0.8; }, "another scaling"},
      {"other columns", [](TableFile& t) { t.columns[0].name = "w"; }, "other columns"},
  };
  for (const OtherImport& other : others)
    faults.push_back(
        {std::string("a validation set of ") + other.name,
         [change = other.change](const std::string& d, const Trainer&) {
           WriteValidationSet(d, 3);
           WriteTable(d, SampleImport("training"));
           TableFile validation = SampleImport("validation");
           change(validation);
           WriteTable(d + "/validation", validation);
         },
         std::string("DIR/validation/table.json is of another import than DIR/table.json: ") + other.what});
  faults.push_back({"a validation set of no import beside an imported data set",
                    [](const std::string& d, const Trainer&) {
                      WriteValidationSet(d, 3);
                      WriteTable(d, SampleImport("training"));
                    },
                    "DIR/validation/ holds no table.json, and DIR/table.json says the data set comes from a table: "
                    "its validation set comes from the same import, as nettrain_import writes it"});
  faults.push_back({"an imported validation set beside a data set of no import",
                    [](const std::string& d, const Trainer&) {
                      WriteValidationSet(d, 3);
                      WriteTable(d + "/validation", SampleImport("validation"));
                    },
                    "DIR/validation/table.json says the validation set comes from a table, and DIR/ holds no "
                    "table.json of the import it comes from"});
  faults.push_back({"a UTF-16 validation file",
                    [](const std::string& d, const Trainer&) {
                      WriteValidationSet(d, 3);
                      WriteFile(d + "/validation/i3.txt", std::string("\xff\xfe"
                                                                      "0\0.\0"
                                                                      "5\0\r\0\n\0",
                                                                      12));
                    },
                    "DIR/validation/i3.txt is " + utf16});
#ifndef _WIN32
  // A result directory that takes no new file: the place fails before the
  // training. (root may write anyway.)
  if (geteuid() != 0)
    faults.push_back({"a read-only directory", [](const std::string& d, const Trainer&) { chmod(d.c_str(), 0555); },
                      "cannot create DIR/R1: Permission denied"});
#endif
  return faults;
}

TEST_P(EndToEnd, FaultsEndWithOneLineAndStatusOne) { ExpectEachFaultEndsTheRun(trainer(), CommonFaults()); }

// ans at the built-in sizes: max(I, H, O) x max(N, H) doubles.
const std::string kAnsAllocationFailure = "cannot allocate a matrix of 50 x 11383 doubles: out of memory";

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

TEST_P(EndToEnd, AddressSpaceTooSmallForAnsEndsTheRun) {
  if (const char* reason = CannotLimitTheAddressSpace()) GTEST_SKIP() << reason;
  const DataDirectory dir(trainer());
  const long limit = AddressSpaceThatAnsCrosses([&](long bytes) {
    return RunTrainer(trainer(), dir.path(), {-1, bytes});
  });
  ASSERT_GT(limit, 0) << "no address-space limit ended the run at ans";
  ExpectEachFaultEndsTheRun(trainer(),
                            {{"address space too small for ans", nullptr, kAnsAllocationFailure, {-1, limit}}});
}

// Builds with other settings (every size auto, 7 hidden units, mu 0.25 and
// other constants; then also the random start and iRprop-) train a data set
// of 5 inputs and 3 outputs as the plain reference with the same settings
// does, and write Output, Output2 and Output3.
TEST(NettrainFixed, OtherSettingsTrainAsThePlainReference) {
  struct Build {
    const char* program;
    std::string dir;
    Row row;
    // The network file that every platform writes, byte for byte, or none.
    std::string networkFixture;
  };
  const Build builds[] = {
      {NETTRAIN_FIXED_OTHER_EXE, FIXED_OTHER_DIR, {100, 5, 3, 7, 3, 0.25, -2, 7, 3, 0.5, true, true, true}, ""},
      {NETTRAIN_FIXED_OTHER_RULES_EXE, FIXED_OTHER_RULES_DIR,
       WithRules({100, 5, 3, 7, 12, 0.25, -2, 7, 3, 0.5, true, true, true}, StartRule::Random, 5, StepRule::Rprop),
       OTHER_RULES_NETWORK},
  };
  for (const Build& build : builds) {
    SCOPED_TRACE(build.program);
    const std::string& dir = build.dir;
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteDataSet(build.row, dir);
    // A target that no sigmoid reaches leaves nettrain_fixed as silent (in
    // the build whose network file is not a fixture).
    if (build.networkFixture.empty()) {
      const std::string o1 = ReadFile(dir + "/o1.txt");
      WriteFile(dir + "/o1.txt", "1.5" + o1.substr(o1.find('\n')));
    }
    const ProcessResult run = RunProgram(build.program, {}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(LoadDataSet(dir + "/", DataShape{}, "trainers_test"), (DataShape{100, 5, 3}));
    const Reference reference = PlainTraining(build.row, Input, Output);
    for (int o = 0; o < 3; ++o) {
      std::string expected;
      for (int r = 0; r < 100; ++r) AppendResultLine(expected, reference.a2[static_cast<std::size_t>(r * 3 + o)]);
      EXPECT_EQ(ReadTextFile(dir + "/Output" + (o == 0 ? "" : std::to_string(o + 1))), expected) << o;
    }
    EXPECT_FALSE(Exists(dir + "/Output4"));
    if (!build.networkFixture.empty()) {
      EXPECT_EQ(ReadTextFile(dir + "/network_fixed.json"), ReadFile(build.networkFixture));
    }

    // Its validation set holds the same column files as the data set: one
    // beyond the inputs that the build counted is refused, and nothing
    // changes.
    Row wider = build.row;
    wider.samples = 4;
    wider.inputs = 6;
    fs::create_directory(dir + "/validation");
    WriteDataSet(wider, dir + "/validation");
    const std::string results = ReadFile(dir + "/Output");
    const ProcessResult refused = RunProgram(build.program, {}, "");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "nettrain_fixed: " + dir +
                               "/validation/i6.txt is a column file beyond the data set's 5 "
                               "inputs: the validation set holds the same column files as the data directory\n");
    EXPECT_EQ(ReadFile(dir + "/Output"), results);
  }
}

// ---- nettrain's summary line ------------------------------------------------

// The figures that the summary line takes from a run's network file: each
// output's RMSE in the last and in the best iteration, as "%f" writes them
// and joined by ", ", and the best iteration.
struct RecordFigures {
  std::string last, best, bestIteration;
};
// The figures of the record's member ("rmse", or "validationRmse").
RecordFigures FiguresOfTheRecord(const std::string& network, const std::string& member = "rmse") {
  const std::string start = "\"" + member + "\": [";
  const std::size_t record = network.find(start, network.find("\"record\": {"));
  const std::size_t end = network.find("]]", record) + 1;
  std::vector<std::vector<double>> rows;
  for (std::size_t at = network.find('[', record + start.size()); at < end; at = network.find('[', at + 1)) {
    std::vector<double> row;
    const std::string numbers = network.substr(at + 1, network.find(']', at) - at - 1);
    for (std::size_t from = 0; from < numbers.size();) {
      std::size_t used = 0;
      row.push_back(std::stod(numbers.substr(from), &used));
      from += used + 2;  // ", "
    }
    rows.push_back(row);
  }
  const std::size_t iteration = network.find("\"iteration\": ", network.find("\"best\": {"));
  RecordFigures figures;
  figures.bestIteration = network.substr(iteration + 13, network.find(',', iteration) - iteration - 13);
  const auto joined = [](const std::vector<double>& values) {
    std::string text;
    for (const double value : values) {
      std::string line;
      AppendResultLine(line, value);
      line.pop_back();
      text += (text.empty() ? "" : ", ") + line;
    }
    return text;
  };
  if (rows.empty()) return figures;
  figures.last = joined(rows.back());
  figures.best = joined(rows[static_cast<std::size_t>(std::stoi(figures.bestIteration) - 1)]);
  return figures;
}

// A build with a size auto, or one built with the summary line, tells after
// the run what it found and wrote, the warnings joined; targets outside
// (0, 1) are told before the training. Both builds train 4 iterations.
TEST(Nettrain, TheSummaryLineTellsWhatWasFoundAndWritten) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::pair<std::string, std::string>> files;
    // With DIR for the directory, LAST, BEST and B for the figures of the
    // network file, VLAST and VBEST for those of its validation record.
    std::string err;
  };
  const std::string outside =
      "nettrain: warning: 2 of the 12 targets lie outside (0, 1), which a sigmoid output never reaches: scale the "
      "targets into (0, 1) before training (nettrain_import does it)\n";
  const std::string sixValues = "0.1\n0.2\n0.3\n0.4\n0.5\n0.6\n";
  const Case cases[] = {
      {"all sizes auto, one output",
       NETTRAIN_AUTO_SIZES_EXE,
       {{"i1.txt", "0.1\n0.2\n0.3\n0.4\n0.5\n"},
        {"i2.txt", "1\n2\n3\n4\n5\n"},
        {"o1.txt", "0.2\n0.4\n0.6\n0.8\n0.5\n"}},
       "nettrain: trained on 5 samples of 2 inputs and 1 output for 4 iterations; RMSE of output 1 last LAST, best "
       "BEST "
       "(iteration B); wrote DIR/output1.txt, DIR/network.json\n"},
      {"all sizes auto, with validation rows",
       NETTRAIN_AUTO_SIZES_EXE,
       {{"i1.txt", "0.1\n0.2\n0.3\n0.4\n0.5\n"},
        {"o1.txt", "0.2\n0.4\n0.6\n0.8\n0.5\n"},
        {"validation/i1.txt", "0.15\n0.35\n"},
        {"validation/o1.txt", "0.3\n0.7\n"}},
       "nettrain: trained on 5 samples of 1 input and 1 output for 4 iterations; RMSE of output 1 last LAST, best BEST "
       "(iteration B, chosen on 2 validation rows, their RMSE last VLAST, best VBEST); wrote DIR/output1.txt, "
       "DIR/network.json\n"},
      {"all sizes auto, three outputs and targets beyond (0, 1)",
       NETTRAIN_AUTO_SIZES_EXE,
       {{"i1.txt", "1\n2\n3\n4\n"},
        {"o1.txt", "0.5\n0.5\n0.5\n0.5\n"},
        {"o2.txt", "0\n0.5\n0.5\n0.5\n"},
        {"o3.txt", "0.5\n0.5\n0.5\n7\n"}},
       outside +
           "nettrain: trained on 4 samples of 1 input and 3 outputs for 4 iterations; RMSE of outputs 1, 2, 3 last "
           "LAST, best BEST (iteration B); wrote DIR/output1.txt, DIR/output2.txt, DIR/output3.txt, "
           "DIR/network.json\n"},
      {"fixed sizes with the summary line, and a short file",
       NETTRAIN_SUMMARY_FIXED_SIZES_EXE,
       {{"i1.txt", sixValues}, {"i2.txt", sixValues}, {"o1.txt", "0.5\n0.5\n0.5\n0.5\n0.5\n"}},
       "nettrain: warning: DIR/o1.txt holds 5 of 6 values: the file ends after line 5; the rest of its column is 0\n"
       "nettrain: warning: this build reads 6 values of every column file; built with -DNETTRAIN_SAMPLES=auto it "
       "takes the number of samples from the data, see docs/own-data.md\n"
       "nettrain: warning: 1 of the 6 targets lies outside (0, 1), which a sigmoid output never reaches: scale the "
       "targets into (0, 1) before training (nettrain_import does it)\n"
       "nettrain: trained on 6 samples of 2 inputs and 1 output for 4 iterations; RMSE of output 1 last LAST, best "
       "BEST "
       "(iteration B); wrote DIR/output1.txt, DIR/network.json; warning: 1 column file held fewer than 6 values, "
       "the rest of each trained as 0: DIR/o1.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    for (const auto& [name, text] : c.files) {
      if (name.starts_with("validation/")) fs::create_directory(dir / "validation");
      WriteFile(dir / name, text);
    }
    const ProcessResult run = RunProgram(c.program, {}, dir.path() + "\n");
    EXPECT_EQ(run.status, 0);
    const std::string network = ReadFile(dir / "network.json");
    const RecordFigures figures = FiguresOfTheRecord(network);
    const RecordFigures validation = FiguresOfTheRecord(network, "validationRmse");
    std::string expected = c.err;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"VLAST", validation.last},
                                   {"VBEST", validation.best},
                                   {"LAST", figures.last},
                                   {"BEST", figures.best},
                                   {"(iteration B)", "(iteration " + figures.bestIteration + ")"},
                                   {"(iteration B,", "(iteration " + figures.bestIteration + ","},
                                   {"DIR", dir.path()}})
      for (std::size_t at; (at = expected.find(from)) != std::string::npos;) expected.replace(at, from.size(), to);
    EXPECT_EQ(run.err, expected);
    // Standard output is the transcript as ever: the prompt, then a progress
    // line per iteration.
    EXPECT_EQ(run.out.substr(0, kPrompt.size()), kPrompt);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1 + 4);
  }
}

// ---- nettrain's prompt ----------------------------------------------------

const std::string kProgram = NETTRAIN_EXE;
const std::string kReference = std::string(REFERENCE_DIR) + "/nettrain/";

// Standard output that takes nothing: the prompt fails, and the program stops
// before it reads or writes a file.
TEST(Nettrain, UnwritableStandardOutputEndsTheRunFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/full, and its C library starts a program without standard output otherwise";
#endif
  const std::pair<StandardOutput, std::string> cases[] = {
      {StandardOutput::Full, "No space left on device"},
      {StandardOutput::Closed, "Bad file descriptor"},
  };
  for (const auto& [output, reason] : cases) {
    SCOPED_TRACE(reason);
    ScratchDirectory work;
    CopySample(work.path());
    WriteResults(Nettrain(), work.path(), "earlier result\n");
    const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n", "", {}, output);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nettrain: cannot write standard output: " + reason + "\n");
    EXPECT_TRUE(ResultsHold(Nettrain(), work.path(), "earlier result\n"));
  }
}

// On a terminal the last progress line is ended, so that the shell's prompt
// starts on a line of its own; on a pipe (every other test here) the
// transcript keeps its bytes.
TEST(Nettrain, LastProgressLineEndsOnATerminalOnly) {
#if !defined(__linux__) || defined(NETTRAIN_EMULATED)
  GTEST_SKIP() << "a pseudo-terminal is opened with the Linux calls, for the program run directly";
#else
  ScratchDirectory work;
  CopySample(work.path());
  WriteFile(work / "typed", work.path() + "\n");
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    const int slave = open(terminal.c_str(), O_RDWR);
    const int typed = open((work / "typed").c_str(), O_RDONLY);
    if (slave < 0 || typed < 0) _exit(126);
    dup2(typed, 0);
    dup2(slave, 1);
    execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The terminal shows each line end as CR LF.
  std::string expected;
  for (const char c : ReadFile(kReference + "console.txt") + "\n")
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(shown, expected);
#endif
}

TEST(Nettrain, InputWithoutAUsableWord) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "the input ended before a word"},
      {" \n\n\t\n", "the input ended before a word"},
      // As from /dev/zero: no directory's name is that long.
      {std::string(70000, '\0'), "the input holds 65536 bytes without a line end, more than any directory's name"},
  };
  for (const auto& [input, reason] : cases) {
    const ProcessResult run = RunProgram(kProgram, {}, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kPrompt);
    EXPECT_EQ(run.err, "nettrain: no data directory was given: " + reason + "\n");
  }
}

}  // namespace

// nettrain_predict end to end: on the training inputs it gives the trainers'
// result files byte for byte; it takes inputs of any length, and refuses what
// it cannot use with one line and nothing written. What it, the forward pass
// and the training record give on any number of threads or CPUs are threads'
// tests (predict_threads.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "dataset.h"
#include "nettrain/settings.h"
#include "nettrain_fixed/settings.h"
#include "nettrain_predict.h"
#include "network_reader.h"
#include "predict.h"
#include "run.h"
#include "support.h"
#include "table_file.h"

namespace {

// Each trainer is run in process through Train, then nettrain_predict is run as a program on the
// network file just written and the very columns it was trained on. The prediction files must
// match the trainer's own result files, and after a whole training the stored references too.
TEST(NettrainPredict, GivesBothTrainersResultFilesOnTheirTrainingInputs) {
  struct Trainer {
    const char* name;
    std::string directory;
    BuildSettings build;
    TrainingSettings settings;
    // In the order of the network's outputs: results[0] is compared with prediction1.txt and
    // results[1] with prediction2.txt.
    std::vector<std::string> results;
    // Ends in a slash because file names are appended to it directly; networkFixture starts with
    // one because it is itself appended to a directory.
    std::string reference;
    const char* networkFixture;
  };
  ScratchDirectory nettrainDir, fixedDir;
  CopySample(nettrainDir.path());
  CopySample(fixedDir.path());
  const Trainer trainers[] = {
      {"nettrain",
       nettrainDir.path(),
       nettrain::kDefaultSettings,
       nettrain::Settings(nettrain::kDefaultSettings, nettrainDir.path() + "/", 2),
       {"output1.txt", "output2.txt"},
       kReference + "/nettrain/",
       "/network.json"},
      {"nettrain_fixed",
       fixedDir.path(),
       nettrain_fixed::kDefaultSettings,
       nettrain_fixed::Settings(nettrain_fixed::kDefaultSettings, fixedDir.path(), 2),
       {"Output", "Output2"},
       kReference + "/nettrain_fixed/",
       "/network_fixed.json"},
  };
  for (const Trainer& trainer : trainers) {
    SCOPED_TRACE(trainer.name);
    const std::string& directory = trainer.directory;
    // An iteration count of 0 leaves the trainer's own count in place. The stored fixtures come
    // from whole trainings, so after the 3 iterations of an emulated run only the comparison with
    // the result files written by this same training can hold.
    const std::string network = Train(directory, trainer.build, trainer.settings, kEmulated ? 3 : 0);
    // The whole file, record and best iteration included, is the same on
    // every platform (tools/cross_check.sh compares the programs' too).
    if (!kEmulated) {
      EXPECT_EQ(ReadTextFile(network), ReadFile(std::string(NETWORK_FIXTURES) + trainer.networkFixture));
    }
    const ProcessResult run = RunProgram(kProgram, {network, directory}, "");
    // Ends the test here, since the comparisons below read files that only a successful run has
    // written.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    for (int o = 0; o < 2; ++o) {
      const std::string prediction = directory + "/prediction" + std::to_string(o + 1) + ".txt";
      EXPECT_EQ(ReadFile(prediction), ReadFile(directory + "/" + trainer.results[static_cast<std::size_t>(o)]));
      if (!kEmulated) {
        EXPECT_EQ(ReadTextFile(prediction), ReadFile(trainer.reference + trainer.results[static_cast<std::size_t>(o)]));
      }
    }
    // The best iteration's parameters give other outputs, unless it was the last.
    const NetworkFile file = ReadNetworkFile(network);
    ASSERT_EQ(RunProgram(kProgram, {"--best", "--output", nettrainDir / "..", network, directory}, "").status, 0);
    // Both sides are truth values: the two predictions must be equal exactly when the best
    // iteration is the last one. With the best at 7 of 10 iterations, equal files would fail the
    // test just as different ones would with the best at 10. This is also why the --best run has
    // an output directory other than the data directory, where it would replace the file it is
    // compared with.
    EXPECT_EQ(ReadFile(nettrainDir / "../prediction1.txt") == ReadFile(directory + "/prediction1.txt"),
              file.bestIteration == file.iteration);
  }
}

// Seventeen significant digits are enough to tell any two doubles apart, so text written with them
// reads back as the same value. The test computes the outputs in process with ForwardPass and
// compares them with the parsed files by exact equality, without a tolerance.
TEST_F(SmallNetwork, SeventeenDigitsGiveBackEveryDouble) {
  WriteColumns({200, 200, 200});
  ASSERT_EQ(RunProgram(kProgram, {"--digits", "17", dir_ / "network.json", dir_.path()}, "").status, 0);
  std::vector<double> in;
  for (int i = 1; i <= 3; ++i) {
    const std::vector<double> column = LoadWholeColumn(dir_ / ("i" + std::to_string(i) + ".txt"));
    // Sized on the first pass; on later ones the size is already right and resize leaves the
    // values alone. The columns are interleaved row by row, as ForwardPass takes them: row 2 of
    // i3.txt goes to 2 * 3 + 2 = 8.
    in.resize(column.size() * 3);
    for (std::size_t r = 0; r < column.size(); ++r) in[r * 3 + static_cast<std::size_t>(i - 1)] = column[r];
  }
  const NetworkFile network = ReadNetworkFile(dir_ / "network.json");
  std::vector<double> a2(200 * 2);
  // Uses parameters, not bestParameters, because the program was run without --best.
  ForwardPass(network.shape, network.parameters, in.data(), 200, a2.data(), 1);
  for (int o = 0; o < 2; ++o) {
    const std::vector<double> written = LoadWholeColumn(dir_ / ("prediction" + std::to_string(o + 1) + ".txt"));
    // Must hold before the loop below indexes written up to 199.
    ASSERT_EQ(written.size(), 200u);
    for (std::size_t r = 0; r < 200; ++r) EXPECT_EQ(written[r], a2[r * 2 + static_cast<std::size_t>(o)]) << r;
  }
}

// Every refusal: one line naming what is wrong, status 1, no file written.
TEST_F(SmallNetwork, WhatItCannotUseEndsWithOneLineAndNothingWritten) {
  // Built from a readable network file, with both parameter sets resized to the new shape, so that
  // the file itself is accepted and the refusal comes from the missing i4.txt.
  NetworkFile fourInputs = ReadNetworkFile(dir_ / "network.json");
  fourInputs.shape = {4, 5, 2};
  fourInputs.parameters.assign(fourInputs.shape.size(), 0.5);
  fourInputs.bestParameters = fourInputs.parameters;
  fourInputs.rmse.clear();
  WriteFile(dir_ / "four-inputs.json", NetworkFileText(fourInputs));
  // Without its last 10 characters the text begins as JSON but is never closed.
  WriteFile(dir_ / "cut.json", network_.substr(0, network_.size() - 10));
  WriteFile(dir_ / "results.json", "0.500000\n0.250000\n");
  std::filesystem::create_directory(dir_ / "folder.json");
  struct Case {
    const char* name;
    std::vector<int> rows;
    std::string network;
    // The start of the expected error text, not always all of it: a message that stops after a
    // colon leaves the wording that follows open, while one that ends in a line end fixes the
    // whole line.
    std::string message;
  };
  const Case cases[] = {
      {"columns of different lengths",
       {5, 4, 5},
       "network.json",
       "nettrain_predict: the input columns differ in length: " + dir_.path() + "/i1.txt holds 5, " + dir_.path() +
           "/i2.txt holds 4, " + dir_.path() + "/i3.txt holds 5\n"},
      {"a network of four inputs and three files",
       {5, 5, 5},
       "four-inputs.json",
       "nettrain_predict: cannot open " + dir_.path() + "/i4.txt: "},
      {"a file cut short", {5, 5, 5}, "cut.json", "nettrain_predict: " + dir_.path() + "/cut.json: not a JSON text"},
      {"not a network file", {5, 5, 5}, "results.json", "nettrain_predict: " + dir_.path() + "/results.json: "},
      {"no network file", {5, 5, 5}, "none.json", "nettrain_predict: cannot open " + dir_.path() + "/none.json: "},
      {"a directory in the network file's place",
       {5, 5, 5},
       "folder.json",
       "nettrain_predict: " + kReadingADirectory + " " + dir_.path() + "/folder.json: " + kIsADirectory + "\n"},
      {"a network of three inputs and five files",
       {5, 5, 5, 5, 5},
       "network.json",
       "nettrain_predict: " + dir_.path() + " holds 5 input columns (i1.txt to i5.txt) but the network in " +
           dir_.path() + "/network.json takes 3 inputs: give it a directory of the inputs it was trained on\n"},
  };
  // WriteColumns writes only the columns it is given, so i4.txt and i5.txt from a case of five
  // columns would stay behind. Removing a file that does not exist is no error here, so this can
  // run before every case.
  const auto removeExtraColumns = [&] {
    for (const char* name : {"i4.txt", "i5.txt"}) std::filesystem::remove(dir_ / name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the cases independent of their order: the network of four inputs is refused over
    // i4.txt only while no such file is there.
    removeExtraColumns();
    WriteColumns(c.rows);
    const ProcessResult run = RunProgram(kProgram, {dir_ / c.network, dir_.path()}, "");
    EXPECT_EQ(run.status, 1);
    // substr stops at the end of a shorter text, so an error output that is too short or empty
    // shows up as a mismatch.
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // No run in this test succeeds, so a prediction file found here can only come from a run that
    // should have written nothing.
    EXPECT_FALSE(Exists(dir_ / "prediction1.txt"));
    EXPECT_FALSE(Exists(dir_ / "prediction2.txt"));
  }
  // The last case left five columns behind; with them the directory could be refused for its count
  // before the bad number in i2.txt is reached.
  removeExtraColumns();
  WriteColumns({2, 2, 2});
  WriteFile(dir_ / "i2.txt", "0.5\n0,25\n");
  const ProcessResult run = RunProgram(kProgram, {dir_ / "network.json", dir_.path()}, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "nettrain_predict: " + dir_.path() + "/i2.txt: reading stopped at line 2, at \",25\"\n");
}

// A FIFO in the network file's or a column's place is not waited on in
// silence: one warning says so, and what is written to it then is read.
TEST_F(SmallNetwork, AFifoIsWaitedForWithAWord) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs";
#else
  for (const std::string name : {"network.json", "i2.txt"}) {
    SCOPED_TRACE(name);
    WriteColumns({5, 5, 5});
    // Both kinds of file are written anew on each pass, because the pass before removed the one it
    // had turned into a FIFO.
    WriteFile(dir_ / "network.json", network_);
    // Kept before the file is removed, since the same bytes are sent through the FIFO later.
    const std::string content = ReadFile(dir_ / name);
    std::filesystem::remove(dir_ / name);
    ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0600), 0);
    // Started without waiting for its end: the program can finish only after this test has written
    // to the FIFO.
    RunningProgram run = StartProgram(kProgram, {dir_ / "network.json", dir_.path()}, "");
    const std::string warning = "nettrain_predict: warning: " + (dir_ / name) +
                                " is a FIFO that nothing has been written to: waiting for a program to write to it\n";
    while (run.Running() && run.ErrorSoFar() != warning) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Opening a FIFO for writing with O_NONBLOCK fails at once when no process has it open for
    // reading, where a plain open would hang. A valid descriptor therefore proves that the program
    // is holding the FIFO open.
    const int fifo = open((dir_ / name).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0) << "the program does not hold the FIFO open";
    // A non-blocking write may take only part of the data when the pipe has too little room, so
    // the count is checked against the whole content.
    ASSERT_EQ(write(fifo, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    // Closing the writing end is what gives the reader its end of file. With it left open, the
    // program could go on waiting for more and Finish would not return.
    close(fifo);
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.status, 0);
    // Still the one warning and nothing after it: it is neither repeated nor followed by another
    // message once the data arrives.
    EXPECT_EQ(result.err, warning);
    EXPECT_EQ(LoadWholeColumn(dir_ / "prediction1.txt").size(), 5u);
    std::filesystem::remove(dir_ / name);
  }
#endif
}

// Where --onnx must not write: the model would take the place of what is
// no model. Each is refused with one line and status 2, and left as it was.
TEST_F(SmallNetwork, OnnxRefusesPathsOfWhatIsNoModel) {
  WriteColumns({5, 5, 5});
  const std::string network = dir_ / "network.json";
  // A second name for the same file, so comparing the two paths as text would not reveal that the
  // model would replace the network. The expected message names the network by the path given on
  // the command line.
  std::filesystem::create_hard_link(network, dir_ / "same.json");
  struct Case {
    std::string model;
    std::string message;
  };
  std::vector<Case> cases = {
      {network, " is the network file " + network},
      {dir_ / "same.json", " is the network file " + network},
      {dir_ / "i1.txt", " holds something other than an ONNX model"},
  };
#ifndef _WIN32
  ASSERT_EQ(mkfifo((dir_ / "fifo.onnx").c_str(), 0600), 0);
  cases.push_back({dir_ / "fifo.onnx", " is not a regular file"});
  cases.push_back({"/dev/null", " is not a regular file"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // Only a regular file is read before and after the run; reading the FIFO here would block, as
    // nothing writes to it.
    const bool regular = std::filesystem::is_regular_file(c.model);
    const std::string before = regular ? ReadFile(c.model) : "";
    const ProcessResult run = RunProgram(kProgram, {"--onnx", c.model, network}, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "nettrain_predict: --onnx " + c.model + c.message + ": the model would take its place\n");
    if (regular) {
      EXPECT_EQ(ReadFile(c.model), before);
    }
  }
  // Checked once more after all the cases, since the network file was at stake under both of its
  // names.
  EXPECT_EQ(ReadFile(network), network_);
  // A refusal must not leave a half-written model behind under a temporary name either.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
}

// Any shape: a network of four inputs and three outputs gives three files.
TEST_F(SmallNetwork, AnyShapeOfNetwork) {
  NetworkFile wide = ReadNetworkFile(dir_ / "network.json");
  // Four inputs, five hidden units and three outputs. The parameters are then assigned anew to
  // fit, because their number follows from the shape.
  wide.shape = {4, 5, 3};
  wide.parameters.assign(wide.shape.size(), 0.25);
  wide.bestParameters = wide.parameters;
  wide.rmse.clear();
  WriteFile(dir_ / "wide.json", NetworkFileText(wide));
  WriteColumns({7, 7, 7, 7});
  const ProcessResult run = RunProgram(kProgram, {dir_ / "wide.json", dir_.path()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"prediction1.txt", "prediction2.txt", "prediction3.txt"}) {
    const std::vector<double> values = LoadWholeColumn(dir_ / name);
    EXPECT_EQ(values.size(), 7u) << name;
  }
  // The number of files follows the network's outputs, not its four inputs.
  EXPECT_FALSE(Exists(dir_ / "prediction4.txt"));
}

// A network trained on an imported table: its scaling, and the rows of a
// table in that table's units.
class TableNetwork : public SmallNetwork {
 protected:
  // The base SetUp has to run first, as it trains the network and writes the network.json read
  // here. No table is imported: a scaling is added to that network by hand and saved as
  // table-network.json. The plain network.json stays beside it for the case of a network without
  // scaling.
  void SetUp() override {
    SmallNetwork::SetUp();
    NetworkFile network = ReadNetworkFile(dir_ / "network.json");
    // The three inputs come first and the two targets after them, in the network's order. Expected
    // relies on this when it picks columns[k % 3] and columns[3 + k % 2].
    network.table = TableScaling{"plants.csv",
                                 {{"temp", TableFile::kInput, "i1.txt", -5.0, 35.0},
                                  {"light", TableFile::kInput, "i2.txt", 0.0, 1000.0},
                                  {"water", TableFile::kInput, "i3.txt", 0.25, 0.75},
                                  {"yield", TableFile::kTarget, "o1.txt", 1.0, 8.0},
                                  {"height", TableFile::kTarget, "o2.txt", 0.0, 3.0}}};
    WriteFile(dir_ / "table-network.json", NetworkFileText(network));
    network_ = network;
  }
  // The rows' inputs in the table's units: temp, light, water.
  static std::vector<double> Inputs(int rows) {
    std::vector<double> in;
    // The steps are chosen so that every value is exact both as a double and in the six decimals
    // std::to_string writes (1/64 is 0.015625); otherwise the program would read slightly
    // different inputs and the exact comparison would fail. Water passes its scaling's maximum of
    // 0.75 after row 32 and reaches 0.859375 at row 39, so inputs beyond the trained range are
    // covered too.
    for (int r = 0; r < rows; ++r) in.insert(in.end(), {-5.0 + 0.375 * r, 1000.0 - 12.5 * r, 0.25 + r / 64.0});
    return in;
  }
  // What the network predicts for them in the targets' units, worked out
  // here from the scaling's formulas and the forward pass.
  std::vector<double> Expected(int rows) const {
    std::vector<double> in = Inputs(rows);
    for (std::size_t k = 0; k < in.size(); ++k) {
      const TableColumn& column = network_.table->columns[k % 3];
      // Maps the column's range to 0 to 1: a temp of 10 gives (10 + 5) / 40 = 0.375. Values
      // outside the range are not clipped, so water at 0.859375 gives 1.21875.
      in[k] = (in[k] - column.min) / (column.max - column.min);
    }
    std::vector<double> a2(static_cast<std::size_t>(rows) * 2);
    ForwardPass(network_.shape, network_.parameters, in.data(), static_cast<std::size_t>(rows), a2.data(), 1);
    for (std::size_t k = 0; k < a2.size(); ++k) {
      const TableColumn& column = network_.table->columns[3 + k % 2];
      // Targets are scaled to 0.1 to 0.9, so this takes that back: an output of 0.5 for yield
      // gives 0.5 of the range, 1 + 0.5 * 7 = 4.5. The results are compared bit for bit, so the
      // order of the operations matters; an algebraically equal form may round differently.
      a2[k] = column.min + (((a2[k] - 0.1) / 0.8) * (column.max - column.min));
    }
    return a2;
  }
  // Hides SmallNetwork's network_, which holds the text of network.json; this one is the parsed
  // network with the scaling added.
  NetworkFile network_;
};

// The table's lines split at the delimiter, quotes left as they are.
std::vector<std::vector<std::string>> Cells(const std::string& text, const std::string& lineEnd, char delimiter) {
  std::vector<std::vector<std::string>> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find(lineEnd, at);
    std::vector<std::string> cells;
    // When the last line has no line end, end is npos and the length becomes so large that substr
    // takes all that is left.
    const std::string line = text.substr(at, end - at);
    for (std::size_t from = 0;;) {
      const std::size_t next = line.find(delimiter, from);
      // A delimiter inside quotes splits as well, so the header cell "id, name" counts as two
      // pieces. That does no harm to the comparison, because the original and the written table
      // are split the same way. A delimiter at the end of a line gives a last, empty cell.
      cells.push_back(line.substr(from, next - from));
      if (next == std::string::npos) break;
      from = next + 1;
    }
    lines.push_back(cells);
    at = end == std::string::npos ? text.size() : end + lineEnd.size();
  }
  return lines;
}

// The inputs by their names among other columns, every column as it was,
// and the predictions in the targets' units bit for bit; the semicolon
// form with decimal commas and CR LF gives the same doubles in its form.
TEST_F(TableNetwork, PredictsATableInItsOwnUnitsAndDialect) {
  constexpr int kRows = 40;
  const std::vector<double> in = Inputs(kRows);
  const std::vector<double> expected = Expected(kRows);
  struct Form {
    const char* name;
    char delimiter;
    std::string lineEnd;
    bool decimalComma;
  };
  for (const Form& form :
       {Form{"commas", ',', "\n", false}, Form{"semicolons and decimal commas", ';', "\r\n", true}}) {
    SCOPED_TRACE(form.name);
    // Six decimals are enough to write the values of Inputs exactly; the comma form changes the
    // decimal sign and nothing else.
    const auto number = [&](double value) {
      std::string text = std::to_string(value);
      if (form.decimalComma) std::replace(text.begin(), text.end(), '.', ',');
      return text;
    };
    const char d = form.delimiter;
    // The inputs stand in another order than the network's, with a foreign column between them, so
    // they can be found only by name. That column's name contains the delimiter, and its cells
    // contain doubled quotes too, which must come through unchanged.
    std::string table = std::string("water") + d + "\"id" + d + " name\"" + d + "light" + d + "temp" + form.lineEnd;
    for (int r = 0; r < kRows; ++r) {
      const double* row = &in[static_cast<std::size_t>(r) * 3];
      table += number(row[2]) + d + "\"plant " + std::to_string(r) + d + " \"\"x\"\"\"" + d + number(row[1]) + d +
               number(row[0]) + form.lineEnd;
    }
    WriteFile(dir_ / "plants.csv", table);
    const ProcessResult run = RunProgram(kProgram, {dir_ / "table-network.json", dir_ / "plants.csv"}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // No --output was given: the result goes beside the table, with -predicted added before the
    // extension.
    const std::string written = ReadFile(dir_ / "plants-predicted.csv");
    const auto original = Cells(table, form.lineEnd, d);
    const auto lines = Cells(written, form.lineEnd, d);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRows) + 1);
    // Checked on the text itself, since Cells gives the same lines whether or not the last one is
    // ended.
    ASSERT_EQ(written.substr(written.size() - form.lineEnd.size()), form.lineEnd);
    for (std::size_t l = 0; l < lines.size(); ++l) {
      // The two predictions are added after the original columns. This has to hold before the
      // cells are compared and the added ones are indexed.
      ASSERT_EQ(lines[l].size(), original[l].size() + 2) << l;
      EXPECT_TRUE(std::equal(original[l].begin(), original[l].end(), lines[l].begin())) << l;
      for (std::size_t o = 0; o < 2; ++o) {
        std::string cell = lines[l][original[l].size() + o];
        if (l == 0) {
          EXPECT_EQ(cell, o == 0 ? "predicted yield" : "predicted height");
          continue;
        }
        EXPECT_EQ(cell.find(form.decimalComma ? '.' : ','), std::string::npos) << cell;
        // std::from_chars knows only the point as decimal sign, whatever the locale, and would
        // stop at a comma.
        std::replace(cell.begin(), cell.end(), ',', '.');
        double value = 0.0;
        std::from_chars(cell.data(), cell.data() + cell.size(), value);
        EXPECT_EQ(value, expected[(l - 1) * 2 + o]) << "row " << l - 1 << " output " << o + 1 << ": " << cell;
      }
    }
  }
}

// Every refusal: one line, status 1, the table as it was and no predicted
// table.
TEST_F(TableNetwork, WhatItCannotUseEndsWithOneLineAndNothingWritten) {
  const std::string table = dir_ / "plants.csv";
  const std::string good = "temp,light,water\n1,2,0.5\n3,4,0.5\n";
  std::filesystem::create_directory(dir_ / "folder.csv");
  struct Case {
    const char* name;
    std::string table;
    std::vector<std::string> arguments;
    std::string message;  // after "nettrain_predict: "
  };
  // In the messages the / that joins a path binds more tightly than +, so each dir_ / name is a
  // complete path before the text around it is added.
  const Case cases[] = {
      {"a network without scaling",
       good,
       {dir_ / "network.json", table},
       dir_ / "network.json" + " was not trained on an imported table: it has no scaling to read " + table +
           " with; give it a directory of column files in its own units"},
      {"an input column missing",
       "temp,water\n1,0.5\n",
       {dir_ / "table-network.json", table},
       table + ": line 1: the header has no column \"light\", an input of the network in " +
           dir_ / "table-network.json"},
      {"an empty input cell",
       "temp,light,water\n1,2,0.5\n3,,0.5\n",
       {dir_ / "table-network.json", table},
       table + ": line 3: column \"light\": the cell is empty: a prediction needs every input"},
      {"a cell that is no number",
       "temp,light,water\n1,2,0.5\n3,dark,0.5\n",
       {dir_ / "table-network.json", table},
       table + ": line 3: column \"light\": \"dark\" is not a number"},
      {"a row of too few fields",
       "temp,light,water\n1,2\n",
       {dir_ / "table-network.json", table},
       table + ": line 2: the row ends after 2 of the header's 3 fields, without the column \"water\""},
      {"the table itself as the output",
       good,
       {"--output", table, dir_ / "table-network.json", table},
       table + " is the table " + table + " itself: the predictions would take its place"},
      {"a directory as the output",
       good,
       {"--output", dir_ / "folder.csv", dir_ / "table-network.json", table},
       "--output " + dir_ / "folder.csv" + " is not a regular file: the predictions would take its place"},
      {"no table",
       "",
       {dir_ / "table-network.json", dir_ / "none.csv"},
       "cannot open " + dir_ / "none.csv" + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for every case, so that no case sees the table of the one before.
    WriteFile(table, c.table);
    const ProcessResult run = RunProgram(kProgram, c.arguments, "");
    EXPECT_EQ(run.status, 1);
    // The whole error output is compared here, not just its start as for the column files, so the
    // one line and its end are both covered.
    EXPECT_EQ(run.err, "nettrain_predict: " + c.message + "\n");
    // Matters most where the table is also named as the output: the refusal must come before the
    // file is opened for writing.
    EXPECT_EQ(ReadFile(table), c.table);
    EXPECT_FALSE(Exists(dir_ / "plants-predicted.csv"));
    EXPECT_FALSE(Exists(dir_ / "none-predicted.csv"));
  }
}

// Calls the parser directly, without starting the program. A value may follow its option as the
// next argument or after an equals sign, and both forms must give the same result.
TEST(ParsePredictArguments, ReadsBothFormsOfEveryValue) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output, onnx, network, directory, error;
    int digits;
  };
  // The values after the arguments follow the order of Case's fields. After -- an argument that
  // starts with a dash is a plain one, so -d is taken as the directory. Digits of 0 mean that the
  // option was not given, which a user cannot ask for, as the range starts at 1.
  const Case cases[] = {
      {{"--output", "o", "n", "d"}, "o", "", "n", "d", "", 0},
      {{"--output=o", "n", "d"}, "o", "", "n", "d", "", 0},
      {{"--digits=5", "n", "--", "-d"}, "", "", "n", "-d", "", 5},
      {{"--best", "--onnx=m.onnx", "n"}, "", "m.onnx", "n", "", "", 0},
      {{"--output=", "n", "d"}, "", "", "", "", "--output needs a directory", 0},
      {{"--digits", "x", "n", "d"}, "", "", "", "", "--digits takes a number from 1 to 17, not \"x\"", 0},
      {{"--frobnicate", "n", "d"}, "", "", "", "", "unknown option \"--frobnicate\"", 0},
      {{"--best=1", "n", "d"}, "", "", "", "", "--best takes no value, not \"1\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const PredictArguments parsed = ParsePredictArguments(c.arguments);
    EXPECT_EQ(parsed.usageError, c.error);
    // On a usage error only the message is compared; the other fields in those rows are
    // placeholders.
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.output, c.output);
    EXPECT_EQ(parsed.onnx, c.onnx);
    EXPECT_EQ(parsed.network, c.network);
    EXPECT_EQ(parsed.directory, c.directory);
    EXPECT_EQ(parsed.digits, c.digits);
  }
}

// A command line that cannot be understood ends with status 2, while inputs that cannot be used
// end with 1, so a caller can tell them apart. A network alone is an error here, though it is
// enough together with --onnx, and 18 is the first number of digits past the range.
TEST(NettrainPredict, UsageErrorsEndWithStatusTwo) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{},
                                                                                         {"network.json"},
                                                                                         {"--digits", "18", "n", "d"},
                                                                                         {"--frobnicate", "n", "d"},
                                                                                         {"--onnx"},
                                                                                         {"n", ""},
                                                                                         {"--output", "", "n", "d"}}) {
    const ProcessResult run = RunProgram(kProgram, arguments, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // Help that was asked for is no error: it goes to standard output with status 0.
  const ProcessResult help = RunProgram(kProgram, {"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--best"), std::string::npos);
}

}  // namespace

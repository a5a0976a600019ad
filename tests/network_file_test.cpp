// The network file: written and read back to the same bits (and so by
// Python's json module), refused with one message when it is not what the
// trainers write; the training record's errors and best iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "error.h"
#include "layers.h"
#include "nettrain/settings.h"
#include "network_file.h"
#include "network_reader.h"
#include "record.h"
#include "run.h"
#include "support.h"
#include "table_file.h"

namespace {

// Comparing the 64-bit patterns tells 0.0 from -0.0, which == takes for equal, and lets a NaN
// match itself, which == denies.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Doubles that a shortest form easily gets wrong: the extremes, subnormals,
// -0.0, integral values, the usual decimal ones, and random bit patterns.
std::vector<double> HardDoubles(std::size_t count) {
  // 9007199254740993.0 is 2^53 + 1, which no double holds, so the compiler rounds it to 2^53.
  // 5e-324 is the smallest subnormal and 2.2250738585072009e-308 the largest, one step below
  // min().
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -2.0,
                                0.1,
                                0.2,
                                1e23,
                                5e-324,
                                -5e-324,
                                2.2250738585072009e-308,
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                9007199254740993.0,
                                123456789012345680000.0,
                                0.3914793482970737};
  // The fixed seed makes the sequence the same on every run, so a value that fails once can be
  // found again.
  std::mt19937_64 random(19);
  while (values.size() < count) {
    const double x = std::bit_cast<double>(random());
    // Patterns with all exponent bits set are infinities or NaNs, which JSON has no number for.
    // They are dropped and another is drawn, so the loop still ends with count finite values.
    if (std::isfinite(x)) values.push_back(x);
  }
  // This matters when count is below the fifteen fixed values: the loop does not run and the list
  // is cut, so HardDoubles(12) is the first twelve of them.
  values.resize(count);
  return values;
}

// Builds a network whose numbers are hard to write, not ones that a training run could give: the
// rmse values may even be negative. One list is cut into three consecutive parts. For shape 1-1-1
// and 5 iterations it holds 2 * 4 + 5 = 13 values: 0 to 3 are the parameters, 4 to 7 the best
// ones, 8 to 12 the errors.
NetworkFile Example(const NetworkShape& shape, int iterations) {
  NetworkFile network;
  network.shape = shape;
  // The errors take one value per iteration and output, and the sum must match the three cuts
  // below, or the last one would take too few or too many.
  const std::vector<double> values = HardDoubles(2 * shape.size() + iterations * shape.outputs);
  network.parameters.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(shape.size()));
  network.bestParameters.assign(values.begin() + static_cast<std::ptrdiff_t>(shape.size()),
                                values.begin() + static_cast<std::ptrdiff_t>(2 * shape.size()));
  network.rmse.assign(values.begin() + static_cast<std::ptrdiff_t>(2 * shape.size()), values.end());
  network.program = "nettrain";
  network.iteration = iterations;
  network.mu = 0.5;
  network.errorScale = -10;
  network.weightStepDivisor = 100;
  network.biasStepDivisor = 50;
  network.hiddenBiasStart = 0.0;
  network.samples = 11383;
  network.columnValues = {{"i1.txt", 11383}, {"o2.txt", 17}};
  // Iterations count from 1 and the reader refuses a best one outside the record, so callers must
  // ask for at least 2 iterations. This value is not derived from the rmse above.
  network.bestIteration = 2;
  return network;
}

// A failed ASSERT leaves this helper but not the calling test. That is enough to keep the loop
// from indexing past the shorter vector.
void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_EQ(Bits(a[k]), Bits(b[k])) << "value " << k << ": " << a[k];
}

TEST(NetworkFile, ReadsBackEveryFieldAndEveryBit) {
  // The three shapes differ in their hidden units, so the trace of that one number tells which
  // shape failed.
  for (const NetworkShape shape : {NetworkShape{3, 50, 2}, NetworkShape{1, 1, 1}, NetworkShape{4, 7, 3}}) {
    SCOPED_TRACE(shape.hidden);
    const NetworkFile written = Example(shape, 5);
    // The text goes straight from writer to parser without a file. "net" is the name with which
    // the parser's messages begin.
    const NetworkFile read = ParseNetworkFile(NetworkFileText(written), "net");
    EXPECT_EQ(read.shape, shape);
    ExpectSameBits(read.parameters, written.parameters);
    ExpectSameBits(read.bestParameters, written.bestParameters);
    ExpectSameBits(read.rmse, written.rmse);
    EXPECT_EQ(read.program, "nettrain");
    EXPECT_EQ(read.iteration, 5);
    // The settings are compared by their bits too, so a hiddenBiasStart that came back as -0.0
    // would fail here.
    ExpectSameBits({read.mu, read.errorScale, read.weightStepDivisor, read.biasStepDivisor, read.hiddenBiasStart},
                   {0.5, -10, 100, 50, 0.0});
    EXPECT_EQ(read.samples, 11383);
    EXPECT_EQ(read.columnValues, written.columnValues);
    EXPECT_EQ(read.bestIteration, 2);
    EXPECT_FALSE(read.table);
  }
}

// The validation record reads back to the same bits, and the file says
// that the validation rows chose the best iteration; a file without them
// says nothing of it and reads as one without.
TEST(NetworkFile, ValidationRecordReadsBackAndSaysWhichSetChose) {
  const NetworkShape shape{2, 3, 3};
  NetworkFile written = Example(shape, 4);
  // The turn without validation rows must come first: the second one sets fields of the same
  // object, and nothing resets them.
  for (const bool validated : {false, true}) {
    SCOPED_TRACE(validated ? "with validation rows" : "without");
    if (validated) {
      written.validationSamples = 1707;
      // Four iterations of three outputs make 12 errors, and the reader refuses a validation
      // record whose iterations differ in number from those of rmse.
      written.validationRmse = HardDoubles(12);
      // The parameters begin with the same twelve values in the same order. Reversed, the
      // validation errors differ from them, so a mix-up of the two would show.
      std::reverse(written.validationRmse.begin(), written.validationRmse.end());
    }
    const std::string text = NetworkFileText(written);
    EXPECT_EQ(text.find("\"chosenOn\": \"validation\"") != std::string::npos, validated);
    // A wider check than the one before: without validation rows the word may stand nowhere in the
    // text. It works because none of the example's own strings contains it.
    EXPECT_EQ(text.find("validation") != std::string::npos, validated);
    const NetworkFile read = ParseNetworkFile(text, "net");
    EXPECT_EQ(read.validationSamples, written.validationSamples);
    ExpectSameBits(read.validationRmse, written.validationRmse);
    ExpectSameBits(read.rmse, written.rmse);
    EXPECT_EQ(read.bestIteration, 2);
  }
}

// Five columns, three inputs and then two targets, to go with a network of 3 inputs and 2 outputs.
// The file names count from 1 within each role, and every min lies below its max; the reader
// refuses a table that breaks any of this.
TableScaling ExampleScaling() {
  // The quotes in the source name must be escaped in JSON, and the second column's name is UTF-8
  // beyond ASCII. That name is split before its last letter because "e" is a hex digit, which the
  // \x9f escape would otherwise take in.
  return {"plants \"2026\".csv",
          {{"temperature", "input", "i1.txt", -0.0, 0.1},
           {"gr\xc3\xb6\xc3\x9f"
            "e",
            "input", "i2.txt", 5e-324, 1.7976931348623157e308},
           {"light", "input", "i3.txt", 1.0, 2.0},
           {"yield", "target", "o1.txt", -123456789012345680000.0, 0.30000000000000004},
           {"height", "target", "o2.txt", 0.1, 0.2}}};
}

TEST(NetworkFile, ReadsBackTheTableScalingToTheBit) {
  NetworkFile written = Example({3, 4, 2}, 2);
  written.table = ExampleScaling();
  const NetworkFile read = ParseNetworkFile(NetworkFileText(written), "net");
  // An ASSERT rather than an EXPECT, since the lines below dereference the optional, which is
  // undefined when it is empty.
  ASSERT_TRUE(read.table);
  EXPECT_EQ(read.table->source, written.table->source);
  ASSERT_EQ(read.table->columns.size(), written.table->columns.size());
  for (std::size_t k = 0; k < read.table->columns.size(); ++k) {
    const TableColumn &r = read.table->columns[k], &w = written.table->columns[k];
    EXPECT_EQ(r.name, w.name);
    EXPECT_EQ(r.role, w.role);
    EXPECT_EQ(r.file, w.file);
    EXPECT_EQ(Bits(r.min), Bits(w.min)) << k;
    EXPECT_EQ(Bits(r.max), Bits(w.max)) << k;
  }
  // The member changes nothing else of the file.
  NetworkFile without = written;
  without.table.reset();
  std::string text = NetworkFileText(written);
  // The cut starts at the comma before "table" and stops at the comma before "record", so one
  // separator stays between the neighbours. It relies on the writer putting the table directly
  // before the record. Were "table" not found, erase would throw for a position past the end.
  const std::size_t from = text.find(",\n  \"table\"");
  text.erase(from, text.find(",\n  \"record\"") - from);
  EXPECT_EQ(text, NetworkFileText(without));
}

TEST(NetworkFile, BadTableMembersAreRefusedWithWhatIsWrong) {
  NetworkFile good = Example({3, 4, 2}, 2);
  good.table = ExampleScaling();
  const std::string text = NetworkFileText(good);
  // Spoils a copy, so the cases do not affect one another. The first match alone is replaced, and
  // from must repeat the writer's spacing exactly. If it is not found, the EXPECT names it and
  // replace then throws std::out_of_range; an ASSERT cannot stand here, because the lambda returns
  // a value.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string spoiled = text;
    const std::size_t at = spoiled.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return spoiled.replace(at, from.size(), to);
  };
  // Most edits keep the text valid JSON, so that the table's own rules refuse it: the first leaves
  // the old object under the name "x", and the third removes a column together with its leading
  // comma. Columns count from 0, so "light", the third, is columns[2]. Its min and max of 2.0 show
  // that equal bounds are refused as well as reversed ones.
  const std::pair<std::string, std::string> cases[] = {
      {replaced("\"table\": {", "\"table\": [], \"x\": {"), "net: table is not an object"},
      {replaced("\"rule\": \"min and max", "\"rule\": \"mean and sd"), "net: table.rule is not the rule"},
      {replaced(
           ",\n      {\"name\": \"height\", \"role\": \"target\", \"file\": \"o2.txt\", \"min\": 0.1, \"max\": 0.2}",
           ""),
       "net: table.columns is not an array of 5 columns, one per input and output"},
      {replaced("\"role\": \"target\", \"file\": \"o1.txt\"", "\"role\": \"input\", \"file\": \"o1.txt\""),
       "net: table.columns[3].role is not \"target\""},
      {replaced("\"file\": \"i2.txt\"", "\"file\": \"i3.txt\""), "net: table.columns[1].file is not the column file"},
      {replaced("\"min\": 1.0, \"max\": 2.0", "\"min\": 2.0, \"max\": 2.0"),
       "net: table.columns[2] has a min that is not below"},
      {replaced("\"min\": 1.0", "\"min\": null"), "net: table.columns[2].min is not a finite number"},
      {replaced("{\"name\": \"light\",", "{"), "net: table.columns[2] has no \"name\""},
  };
  for (const auto& [spoiled, message] : cases) {
    SCOPED_TRACE(message);
    try {
      ParseNetworkFile(spoiled, "net");
      // Reached when the parser accepted the text. Without this line a case that is no longer
      // refused would pass unnoticed.
      ADD_FAILURE() << "was read";
    } catch (const RunError& failure) {
      // The start of the message is compared, as some cases give just its beginning. Cutting it
      // with substr, rather than testing for a prefix, makes a failure print both texts.
      EXPECT_EQ(std::string(failure.what()).substr(0, message.size()), message);
    }
  }
}

// A short run of nettrain's road in directory, sizes taken from the files.
void TrainBriefly(const std::string& directory) {
  // A copy of the defaults, so the shorter run changes nothing for other users of them.
  BuildSettings build = nettrain::kDefaultSettings;
  build.samples = build.inputs = build.outputs = kAutoSize;
  build.iterations = 2;
  // The output count is left to be found from the column files, so the settings are made in a
  // function that receives it. The directory is passed with its trailing slash in both places.
  TrainOnDirectory(
      directory + "/", build,
      [&](int outputs) {
        TrainingSettings settings = nettrain::Settings(build, directory + "/", outputs);
        settings.showProgress = false;
        return settings;
      },
      "network_file_test");
}

TEST(NetworkFile, TheTrainersCopyTheDirectorysTableScaling) {
  ScratchDirectory data;
  // Three input and two target files of four values each make a network of 3 inputs and 2 outputs,
  // which the five columns of ExampleScaling fit.
  for (const char* name : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"})
    WriteFile(data / name, "0.25\n0.5\n0.75\n0.5\n");
  TrainBriefly(data.path());
  // The run without a table file comes first, to show that the member found later stems from
  // table.json and not from the trainer itself.
  EXPECT_FALSE(ReadNetworkFile(data / "network.json").table) << "no table file, no member";

  TableFile table;
  table.source = "plants.csv";
  table.set = "training";
  table.columns = ExampleScaling().columns;
  // Four records, all kept, agree with the four values in each column file, and setRecords names
  // them from 0.
  table.records = table.kept = 4;
  table.setRecords = {0, 1, 2, 3};
  WriteFile(data / "table.json", TableFileText(table));
  TrainBriefly(data.path());
  const NetworkFile network = ReadNetworkFile(data / "network.json");
  ASSERT_TRUE(network.table);
  EXPECT_EQ(network.table->source, "plants.csv");
  // The loop below indexes five columns on both sides, so a wrong size has to end the test here.
  ASSERT_EQ(network.table->columns.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(Bits(network.table->columns[k].max), Bits(table.columns[k].max));

  // A table file that does not fit the column files, or is no table file,
  // ends the run before anything is written.
  const std::string before = ReadFile(data / "network.json");
  // Takes away the last target, "height". The table file is still well formed, but its 3 inputs
  // and 1 target no longer match the five column files.
  table.columns.pop_back();
  WriteFile(data / "table.json", TableFileText(table));
  try {
    TrainBriefly(data.path());
    ADD_FAILURE() << "trained";
  } catch (const RunError& failure) {
    EXPECT_EQ(std::string(failure.what()), data.path() +
                                               "/table.json: it names 3 input and 1 target columns, and "
                                               "the run reads 3 input and 2 target column files");
  }
  // Valid JSON, but it names the format of a network file, so it is refused for its format before
  // its columns matter.
  WriteFile(data / "table.json", "{\"format\": \"nettrain-network\"}");
  try {
    TrainBriefly(data.path());
    ADD_FAILURE() << "trained";
  } catch (const RunError& failure) {
    // rfind with position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text.
    EXPECT_EQ(std::string(failure.what()).rfind(data.path() + "/table.json: the format is", 0), 0u) << failure.what();
  }
  // Compared after both refused runs, so neither may have replaced or cut short the network of the
  // last good run.
  EXPECT_EQ(ReadFile(data / "network.json"), before);
}

TEST(NetworkFile, TheRulesAreWrittenWhereTheyAreNotTheDefaultsAndReadBack) {
  struct Case {
    StartRule start;
    std::uint64_t seed;
    StepRule step;
    const char* members;  // what the file says of them, after hiddenBiasStart
  };
  // The first case writes no member and still expects all three values back, so a missing member
  // must read as diagonal, seed 1 and normalised. A random start writes its seed even when it is
  // 1. The last seed is 2^64 - 1, which a double cannot hold, so it must pass through the file as
  // an integer.
  const Case cases[] = {
      {StartRule::Diagonal, 1, StepRule::Normalised, ""},
      {StartRule::Random, 1, StepRule::Normalised, "\"start\": \"random\",\n    \"seed\": 1,\n    "},
      {StartRule::Diagonal, 1, StepRule::Rprop, "\"step\": \"rprop\",\n    "},
      {StartRule::Random, 18446744073709551615u, StepRule::Rprop,
       "\"start\": \"random\",\n    \"seed\": 18446744073709551615,\n    \"step\": \"rprop\",\n    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    NetworkFile written = Example({2, 3, 1}, 2);
    written.start = c.start;
    written.seed = c.seed;
    written.step = c.step;
    const std::string text = NetworkFileText(written);
    // The searched text runs from hiddenBiasStart right up to "samples", so it also proves that no
    // further member stands between them. With empty members it proves that the defaults are left
    // out.
    EXPECT_NE(text.find("\"hiddenBiasStart\": 0.0,\n    " + std::string(c.members) + "\"samples\""), std::string::npos)
        << text;
    const NetworkFile read = ParseNetworkFile(text, "net");
    EXPECT_EQ(read.start, c.start);
    EXPECT_EQ(read.seed, c.seed);
    EXPECT_EQ(read.step, c.step);
  }
}

TEST(NetworkFile, NumbersAreShortestAndStayFloats) {
  // The ".0" on integral values matters to Python's json module, which reads 1 as an int and 1.0
  // as a float. The sign of -0.0 must survive too.
  const std::pair<double, const char*> cases[] = {{0.1, "0.1"},     {1.0, "1.0"},    {-0.0, "-0.0"},
                                                  {100.0, "100.0"}, {1e23, "1e+23"}, {5e-324, "5e-324"}};
  for (const auto& [value, text] : cases) {
    // AppendNumber adds to the end of what it is given, so each case starts from a fresh string.
    std::string written;
    AppendNumber(written, value);
    EXPECT_EQ(written, text);
  }
}

TEST(NetworkFile, PythonJsonReadsTheSameBits) {
  if (std::string(PYTHON3_EXE).empty()) GTEST_SKIP() << "no Python 3 here";
  const NetworkFile network = Example({3, 50, 2}, 40);
  ScratchDirectory work;
  WriteFile(work / "network.json", NetworkFileText(network));
  // The script's output is read as the bit pattern of each number in the form of an unsigned
  // integer, so no second decimal conversion can hide a difference.
  const ProcessResult read = RunProgram(PYTHON3_EXE, {JSON_BITS_SCRIPT, work / "network.json"}, "");
  ASSERT_EQ(read.status, 0) << read.err;
  // The order must be that of the script's output: the parameters, the best parameters, then the
  // errors.
  std::vector<double> expected = network.parameters;
  expected.insert(expected.end(), network.bestParameters.begin(), network.bestParameters.end());
  expected.insert(expected.end(), network.rmse.begin(), network.rmse.end());
  std::istringstream lines(read.out);
  std::size_t k = 0;
  for (std::uint64_t bits; lines >> bits; ++k) {
    // Stops before indexing past the end if the script prints too many numbers. Too few, or a word
    // that is no integer, ends the loop early and is caught by the count after it.
    ASSERT_LT(k, expected.size());
    EXPECT_EQ(bits, Bits(expected[k])) << "value " << k << ": " << expected[k];
  }
  EXPECT_EQ(k, expected.size());
}

// Each case spoils the text of a good file and names what the message says.
TEST(NetworkFile, BadFilesAreRefusedWithWhatIsWrong) {
  const NetworkFile good = Example({3, 4, 2}, 2);
  const std::string text = NetworkFileText(good);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string spoiled = text;
    const std::size_t at = spoiled.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return spoiled.replace(at, from.size(), to);
  };
  // The first row of w1 as the file lays it out, and its first number.
  const std::string w1 = "\"w1\": [\n      [";
  // The position just behind the opening bracket of the first row. The layout in w1 must match the
  // writer's to the space, or find fails and the position is meaningless.
  const std::size_t first = text.find(w1) + w1.size();
  // The number is later replaced together with the w1 text before it, because the same digits
  // alone could match an earlier place in the file.
  const std::string firstNumber = text.substr(first, text.find(',', first) - first);
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  // In a 3-4-2 network w1 has 3 rows of 4 values and w2 has 4 rows of 2, which gives the counts in
  // the messages. "]]}" is where the record's rmse closes, so members put there join the record.
  // The best iteration is found with the "parameters" after it, since the trainer's own iteration
  // count is also 2. The case whose validation record has two full rows of 0.5 is wrong in the
  // missing chosenOn alone.
  const Case cases[] = {
      {"not JSON", "output1.txt\n0.5\n", "net: not a JSON text"},
      {"empty", "", "net: the file is empty: not a network file"},
      {"cut short", text.substr(0, text.size() / 2), "net: not a JSON text"},
      {"another format", replaced("\"nettrain-network\"", "\"other\""),
       "net: not a network file of format \"nettrain-network\" version 1 (it says format \"other\", version 1)"},
      {"another version", replaced("\"version\": 1", "\"version\": 2"),
       "net: not a network file of format \"nettrain-network\" version 1 (it says format \"nettrain-network\", "
       "version 2)"},
      {"no shape", replaced("\"shape\"", "\"form\""), "net: the file has no \"shape\""},
      {"a layer without units", replaced("\"hidden\": 4", "\"hidden\": 0"), "net: the shape has a layer without units"},
      {"shape larger than the parameters", replaced("\"hidden\": 4", "\"hidden\": 5"),
       "net: parameters.w1[0] holds 4 values, not 5"},
      {"another activation", replaced("\"sigmoid\"", "\"tanh\""), "net: the activation is \"tanh\", not \"sigmoid\""},
      {"a missing parameter", replaced(w1 + firstNumber + ", ", w1), "net: parameters.w1[0] holds 3 values, not 4"},
      {"an extra parameter", replaced(w1 + firstNumber, w1 + "0.5, " + firstNumber),
       "net: parameters.w1[0] holds 5 values, not 4"},
      {"an extra matrix", replaced("\"b2\":", "\"b3\": [], \"b2\":"), "net: parameters has an unknown member \"b3\""},
      {"a missing matrix", replaced("\"b1\":", "\"c1\":"), "net: parameters has no \"b1\""},
      {"a null parameter", replaced(w1 + firstNumber, w1 + "null"), "net: parameters.w1[0][0] is not a finite number"},
      {"a parameter beyond a double's range", replaced(w1 + firstNumber, w1 + "1e999"),
       "net: parameters.w1[0][0]: \"1e999\" is beyond the range of a double"},
      {"a text parameter", replaced(w1 + firstNumber, w1 + "\"0.5\""),
       "net: parameters.w1[0][0] is not a finite number"},
      {"a rows too few", replaced("\"w2\": [\n", "\"w2\": [\n[], "), "net: parameters.w2 holds 5 rows, not 4"},
      {"no best iteration", replaced("\"best\"", "\"worst\""), "net: the file has no \"best\""},
      {"chosen on validation rows that the record lacks",
       replaced("\"iteration\": 2,\n    \"parameters\"",
                "\"iteration\": 2, \"chosenOn\": \"validation\", \"parameters\""),
       "net: best.chosenOn is \"validation\", and the record has no validation set"},
      {"a validation record without its rows", replaced("]]}", "]], \"validationRmse\": []}"),
       "net: record has \"validationRmse\" without \"validationSamples\""},
      {"validation rows without their record", replaced("]]}", "]], \"validationSamples\": 3}"),
       "net: record has no \"validationRmse\""},
      {"validation rows of no count", replaced("]]}", "]], \"validationSamples\": 0, \"validationRmse\": []}"),
       "net: record.validationSamples is not a positive count"},
      {"a validation record shorter than the training record",
       replaced("]]}", "]], \"validationSamples\": 3, \"validationRmse\": [[0.5, 0.5]]}"),
       "net: record.validationRmse holds 1 iterations, record.rmse 2"},
      {"a validation record that does not say it chose",
       replaced("]]}", "]], \"validationSamples\": 3, \"validationRmse\": [[0.5, 0.5], [0.5, 0.5]]}"),
       "net: best.chosenOn is not \"validation\", and the record has a validation set"},
      {"another start", replaced("\"samples\"", "\"start\": \"zero\", \"samples\""),
       "net: trained_by.start is \"zero\", not \"diagonal\" or \"random\""},
      {"another step", replaced("\"samples\"", "\"step\": \"adam\", \"samples\""),
       "net: trained_by.step is \"adam\", not \"normalised\" or \"rprop\""},
      {"a step that is no text", replaced("\"samples\"", "\"step\": 1, \"samples\""),
       "net: trained_by.step is not a string"},
      {"a negative seed", replaced("\"samples\"", "\"seed\": -1, \"samples\""),
       "net: trained_by.seed is not a whole number from 0 to 2^64 - 1"},
      {"a seed with a fraction", replaced("\"samples\"", "\"seed\": 1.5, \"samples\""),
       "net: trained_by.seed is not a whole number from 0 to 2^64 - 1"},
      {"a seed past 2^64", replaced("\"samples\"", "\"seed\": 18446744073709551616, \"samples\""),
       "net: trained_by.seed is not a whole number from 0 to 2^64 - 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseNetworkFile(c.text, "net");
      ADD_FAILURE() << "was read";
    } catch (const RunError& failure) {
      const std::string message = failure.what();
      EXPECT_EQ(message.substr(0, c.message.size()), c.message);
      // The spoiled texts are full of line breaks, so this catches a message that copies a piece
      // of the file unescaped.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// Files made to hurt the reader: numbers that wrap or vanish, indices past
// what the file holds, nesting and texts that a message would repeat, shapes
// that claim more than the file holds, bytes that are no JSON. Each is
// refused with one short line naming the file, and none is waited on.
TEST(NetworkFile, HostileFilesAreRefusedWithOneShortLine) {
  const std::string text = NetworkFileText(Example({3, 4, 2}, 2));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string spoiled = text;
    const std::size_t at = spoiled.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return spoiled.replace(at, from.size(), to);
  };
  const std::string w1 = "\"w1\": [\n      [";
  const std::size_t first = text.find(w1) + w1.size();
  const std::string firstNumber = text.substr(first, text.find(',', first) - first);
  // Puts raw JSON in the place of w1[0][0]. It need not be a number: one case passes a string that
  // has no closing quote of its own.
  auto weight = [&](const std::string& number) { return replaced(w1 + firstNumber, w1 + number); };
  // depth containers, one in another, around a 0.
  auto nested = [](const std::string& opening, const std::string& closing, std::size_t depth) {
    std::string text;
    // Openings and closings are equal in number, so nested("[", "]", 2) gives [[0]]. The text is
    // valid JSON, and its depth alone is what gets it refused; a reader that recursed once per
    // level could run out of stack at 100000.
    for (std::size_t k = 0; k < depth; ++k) text += opening;
    text += "0";
    for (std::size_t k = 0; k < depth; ++k) text += closing;
    return text;
  };
  // 10 MiB, far above the 300 characters allowed beyond the path, so a message that repeated it
  // whole would fail the length check.
  const std::string huge(10 << 20, 'x');
  // UTF-16BE without a byte-order mark: a zero byte before every character.
  std::string utf16;
  // Pairing a zero byte with each character gives right UTF-16 only for ASCII, which the text of
  // Example is.
  for (const char c : text) utf16 += std::string(1, '\0') + c;
  ScratchDirectory work;
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after "PATH: "
  };
  // 18446744073709551615 is 2^64 - 1, which would become -1 as a signed 64-bit integer, and 1e-400
  // lies below the smallest subnormal, so it would turn into 0. 2147483647 is the largest 32-bit
  // int, where adding 1 overflows. A claim of 200000000 inputs with 4 hidden units would mean 800
  // million weights, or 6.4 GB of doubles; the expected message shows that the rows present are
  // held against the claim.
  const Case cases[] = {
      {"a weight that wraps as an unsigned integer", weight("18446744073709551615"),
       "parameters.w1[0][0] is a whole number too large for a double to hold exactly"},
      {"a weight that wraps as a signed integer", weight("-9223372036854775808"),
       "parameters.w1[0][0] is a whole number too large for a double to hold exactly"},
      {"a weight that underflows", weight("1e-400"), "parameters.w1[0][0]: \"1e-400\" underflows"},
      {"a count that wraps", replaced("\"samples\": 11383", "\"samples\": 18446744073709551615"),
       "trained_by.samples is out of range"},
      {"a best iteration past the record",
       replaced("\"iteration\": 2,\n    \"parameters\"", "\"iteration\": 3,\n    \"parameters\""),
       "best.iteration is 3, not one of the record's 2 iterations"},
      {"the largest best iteration",
       replaced("\"iteration\": 2,\n    \"parameters\"", "\"iteration\": 2147483647,\n    \"parameters\""),
       "best.iteration is 2147483647, not one of the record's 2 iterations"},
      {"a best iteration of 0",
       replaced("\"iteration\": 2,\n    \"parameters\"", "\"iteration\": 0,\n    \"parameters\""),
       "best.iteration is 0, not one of the record's 2 iterations"},
      {"a format of deeply nested arrays", replaced("\"nettrain-network\"", nested("[", "]", 100000)),
       "holds values nested deeper than 16 levels"},
      {"a version of deeply nested arrays", replaced("\"version\": 1", "\"version\": " + nested("[", "]", 100000)),
       "holds values nested deeper than 16 levels"},
      {"an unknown member of deeply nested objects",
       replaced("\"format\"", "\"notes\": " + nested("{\"a\": ", "}", 100000) + ", \"format\""),
       "holds values nested deeper than 16 levels"},
      {"a shape of the largest counts",
       replaced("\"inputs\": 3, \"hidden\": 4, \"outputs\": 2",
                "\"inputs\": 2147483647, \"hidden\": 2147483647, \"outputs\": 2147483647"),
       "parameters.w1 holds 3 rows, not 2147483647"},
      {"a shape that claims far more inputs than the file holds", replaced("\"inputs\": 3", "\"inputs\": 200000000"),
       "parameters.w1 holds 3 rows, not 200000000"},
      {"a long format", replaced("\"nettrain-network\"", "\"" + huge + "\""),
       "not a network file of format \"nettrain-network\" version 1 (it says format \"xxxx"},
      {"a long activation", replaced("\"sigmoid\"", "\"" + huge + "\""), "the activation is \"xxxx"},
      {"a long unknown member", replaced("\"b2\":", "\"" + huge + "\": 0, \"b2\":"),
       "parameters has an unknown member \"xxxx"},
      {"a long number beyond a double's range", weight("1" + std::string(10 << 20, '0') + "e999"),
       "parameters.w1[0][0]: \"1000"},
      {"a long text where a number belongs", weight("\"" + huge), "not a JSON text: "},
      {"a member twice", replaced("\"hidden\": 4", "\"hidden\": 4, \"hidden\": 4"),
       "shape.hidden is in the file twice"},
      {"a block twice", replaced("\"record\":", "\"shape\": {}, \"record\":"), "shape is in the file twice"},
      {"UTF-16 without a byte-order mark", utf16, "UTF-16 text, which a network file cannot be: save it as UTF-8"},
      {"UTF-16 with a byte-order mark", "\xff\xfe{\0}\0", "UTF-16 text, which a network file cannot be"},
      {"zero bytes", std::string(1 << 20, '\0'), "not a JSON text: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same file and goes through ReadNetworkFile, so here the messages
    // begin with the path and not with a given name.
    const std::string path = work / "network.json";
    WriteFile(path, c.text);
    try {
      ReadNetworkFile(path);
      ADD_FAILURE() << "was read";
    } catch (const RunError& failure) {
      const std::string message = failure.what();
      // The 2 stands for the colon and the space between path and message.
      EXPECT_EQ(message.substr(0, path.size() + 2 + c.message.size()), path + ": " + c.message);
      EXPECT_EQ(message.find('\n'), std::string::npos);
      // The limit is counted from the path's length, since that varies with the scratch directory.
      // Printing at most 400 characters keeps a failure from flooding the log with megabytes.
      EXPECT_LT(message.size(), path.size() + 300) << message.substr(0, 400);
    }
  }
}

// Files that are no regular files, and a sparse one: what goes on beyond any
// network file's length is read no further, and bytes that are no JSON end
// the reading at once.
TEST(NetworkFile, DevicesAndSparseFilesAreRefusedAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/zero";
#else
  ScratchDirectory work;
  {
    // The enclosing block closes the stream, which writes out the last byte before the file is
    // read below.
    std::ofstream sparse(work / "sparse.json", std::ios::binary);
    // One byte written at offset 2^31 - 1 makes a file of 2 GiB, and a file system with sparse
    // files stores hardly any of it. The shift is done in streamoff because 2 << 30 does not fit a
    // 32-bit int.
    sparse.seekp((std::streamoff{2} << 30) - 1);
    sparse.put('}');
  }
  // /dev/zero has no end, so a reader that first gathered the whole file would not return. The
  // sparse file also begins with zero bytes but must be refused for its length, so the length is
  // judged before the content.
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "not a JSON text: "},
      {"/dev/null", "the file is empty: not a network file"},
      {work / "sparse.json", "longer than 1 GiB: not a network file"},
  };
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    try {
      ReadNetworkFile(path);
      ADD_FAILURE() << "was read";
    } catch (const RunError& failure) {
      EXPECT_EQ(std::string(failure.what()).substr(0, path.size() + 2 + message.size()), path + ": " + message);
    }
  }
#endif
}

TEST(TrainingRecord, ErrorsOfEachPassAndTheEarliestBest) {
  const NetworkShape shape{1, 1, 2};
  TrainingRecord record(shape, 2, 4);
  // The values lie sample by sample, both outputs of the first sample and then both of the second.
  const double out[] = {1.0, 0.0, 0.5, 0.5};
  // Squared error sums over both outputs: 0.5, 0.125, 0.125 (a tie), 0.5.
  const double passes[4][4] = {
      {0.5, 0.5, 0.5, 0.5}, {0.75, 0.25, 0.5, 0.5}, {1.0, 0.0, 0.25, 0.75}, {0.5, 0.5, 0.5, 0.5}};
  for (int n = 0; n < 4; ++n) {
    // Filling the parameters with the pass number makes it visible which pass best() and last()
    // were copied from.
    record.BeforePass(std::vector<double>(shape.size(), n));
    record.AfterPass(passes[n], out);
  }
  // In the first pass each output is off by 0.5 on one of the two samples and exact on the other,
  // which gives 0.25 / 2 under the root. In the second and third it is off by 0.25, which gives
  // 0.0625 / 2.
  const double first = std::sqrt(0.25 / 2), second = std::sqrt(0.0625 / 2);
  ExpectSameBits(record.rmse(), {first, first, second, second, second, second, first, first});
  // Passes count from 1. The second and third tie at 0.125, and the earlier one stays, so best()
  // holds the values set for n = 1.
  EXPECT_EQ(record.bestIteration(), 2);
  ExpectSameBits(record.best(), std::vector<double>(shape.size(), 1));
  ExpectSameBits(record.last(), std::vector<double>(shape.size(), 3));
}

// Every number of outputs, each of the built-in widths and the general one,
// and a number of samples that leaves a remainder past the eight partial
// sums; errors in 1/8s, whose squares add up exactly in any order.
TEST(TrainingRecord, ErrorsOfAnyNumberOfOutputs) {
  for (const int outputs : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE(outputs);
    const NetworkShape shape{1, 1, outputs};
    // 21 is 2 * 8 + 5, so five samples are left over after two full rounds of eight.
    constexpr int kSamples = 21;
    std::vector<double> a2(static_cast<std::size_t>(kSamples * outputs)), out(a2.size());
    std::vector<double> sums(static_cast<std::size_t>(outputs), 0.0);
    for (std::size_t k = 0; k < a2.size(); ++k) {
      // The two patterns step through the eighths at different paces. For k = 1 the target is
      // 0.125, the output 0.625 and the squared error 0.25. Squares are multiples of 1/64, and 21
      // of them add up without rounding, which is what lets the result be compared to the bit.
      out[k] = static_cast<double>(k % 8) / 8;
      a2[k] = static_cast<double>((k * 5) % 8) / 8;
      const double e = out[k] - a2[k];
      // Values lie sample by sample, so the remainder of k is the output to which the error
      // belongs.
      sums[k % static_cast<std::size_t>(outputs)] += e * e;
    }
    TrainingRecord record(shape, kSamples, 1);
    record.BeforePass(std::vector<double>(shape.size(), 0.0));
    record.AfterPass(a2.data(), out.data());
    std::vector<double> expected;
    for (const double sum : sums) expected.push_back(std::sqrt(sum / kSamples));
    ExpectSameBits(record.rmse(), expected);
  }
}

// With validation rows the best pass is chosen on them alone: on the sum of
// their squared errors, the earliest on a tie, a NaN never replacing a number
// and a number replacing a NaN. The network 1-1-1 with w2 = 0 gives
// sigmoid(b2) for every row, here against targets of 0.5; the training
// errors fall to the last pass, which they would choose.
TEST(TrainingRecord, ValidationRowsChooseTheBestPass) {
  const NetworkShape shape{1, 1, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The three inputs differ but cannot matter, since a w2 of 0 takes the hidden unit out of the
  // result.
  const double validationIn[] = {0.25, -1.0, 3.0}, validationOut[] = {0.5, 0.5, 0.5};
  // Pass 2 replaces the NaN of pass 1, and the NaN of pass 3 does not replace pass 2. Pass 4 is
  // better, as sigmoid(1) is about 0.731 and so 0.231 off the target, against 0.381 for pass 2.
  // Pass 5 ties and loses to the earlier one, and the last two are 0.318 and 0.453 off.
  const double b2[] = {nan, 2.0, nan, 1.0, 1.0, -1.5, 3.0};
  const double trainingOut[] = {1.0};
  for (const bool validated : {false, true}) {
    SCOPED_TRACE(validated ? "with validation rows" : "without");
    // A count of 0 means that there are no validation rows, although the pointers are set in both
    // turns.
    const Samples validation{validationIn, validationOut, validated ? 3 : 0};
    TrainingRecord record(shape, 1, 7, validation);
    for (int n = 0; n < 7; ++n) {
      // The four parameters end with b2, so this sets w1, b1 and w2 to 0.
      record.BeforePass({0.0, 0.0, 0.0, b2[n]});
      // The training output climbs from 0 to 0.75 towards a target of 1, so the training error is
      // least in pass 7. That is the answer without validation rows.
      const double a2 = n / 8.0;
      record.AfterPass(&a2, trainingOut);
    }
    EXPECT_EQ(record.bestIteration(), validated ? 4 : 7);
    EXPECT_EQ(record.validationSamples(), validated ? 3 : 0);
    ASSERT_EQ(record.validationRmse().size(), validated ? 7u : 0u);
    if (!validated) continue;
    ExpectSameBits(record.best(), {0.0, 0.0, 0.0, 1.0});
    const double e = 0.5 - sigmoid(1.0);
    // The same square is added three times and divided by 3, instead of taking e * e directly, so
    // that rounding happens as in a sum over three rows. Index 3 is the fourth pass.
    EXPECT_EQ(Bits(record.validationRmse()[3]), Bits(std::sqrt((e * e + e * e + e * e) / 3)));
    // A pass without a number keeps its NaN in the record, though it cannot be chosen.
    EXPECT_TRUE(std::isnan(record.validationRmse()[0]));
  }
}

TEST(TrainingRecord, APassWithoutANumberIsNeverTheBest) {
  const NetworkShape shape{1, 1, 1};
  TrainingRecord record(shape, 1, 3);
  const double out[] = {0.5};
  // Against a target of 0.5 the errors are NaN, 0.25 and 0. Every comparison with NaN is false, so
  // a record that simply kept the first error as its least would stay at pass 1; here it must move
  // on to pass 3.
  const double passes[] = {std::numeric_limits<double>::quiet_NaN(), 0.25, 0.5};
  for (int n = 0; n < 3; ++n) {
    record.BeforePass(std::vector<double>(shape.size(), n));
    record.AfterPass(&passes[n], out);
  }
  EXPECT_EQ(record.bestIteration(), 3);
}

}  // namespace

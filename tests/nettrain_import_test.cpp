// nettrain_import end to end: the split, the scaled column files and the
// table files equal an independent computation (tests/import_oracle.py, with
// Python's csv module and doubles); a semicolon table with decimal commas
// gives the comma table's files; every bad table ends with one line, status 1
// and nothing written; a set of no rows removes an earlier import's.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dataset.h"
#include "delimited_table.h"
#include "error.h"
#include "import.h"
#include "support.h"
#include "table_file.h"

namespace {

// Most tests here write a table into a scratch directory, start the import program as a separate
// process, and check its exit status, its error text and the files it leaves. Cells builds the
// larger tables from arithmetic on the row number, so the same cells can be written with different
// delimiters, quoting and line ends. The expected numbers are not stored: they come from a second
// program, or from another run of the import on an equivalent table. The split and the argument
// parser are also called directly, without a process. An exit status of 1 stands for a table that
// is refused, 2 for wrong arguments.
const std::string kProgram = NETTRAIN_IMPORT_EXE;
// When this is empty, the comparisons with the oracle are skipped; the checks made before them
// still count.
const std::string kPython = PYTHON3_EXE;

// Rows dealt by hand: with the shuffle of 5 rows from seed 1234567
// (j = next() mod (i + 1) for i = 4, 3, 2, 1), the first round(0.2 * 5) are
// the test rows and the next round(0.4 * 5) the validation rows.
TEST(SplitRows, DealsTheShuffledRowsInOrder) {
  // The expected order is rebuilt here with the same generator and seed, so the test fixes both
  // the sequence of draws and the direction of the shuffle: four draws, from the last place down
  // to place 1.
  SplitMix64 random(1234567);
  std::vector<std::uint64_t> order = {0, 1, 2, 3, 4};
  for (std::uint64_t i = 4; i >= 1; --i) std::swap(order[i], order[random.Next() % (i + 1)]);
  const RowSplit split = SplitRows(5, 0.4, 0.2, 1234567);
  EXPECT_EQ(split.test, (std::vector<std::uint64_t>{order[0]}));
  std::vector<std::uint64_t> validation = {order[1], order[2]};
  // SplitRows gives the rows of a set in ascending order, not in the order they were dealt, so the
  // expected rows are sorted before comparing. The single test row needs no sorting.
  std::sort(validation.begin(), validation.end());
  EXPECT_EQ(split.validation, validation);
  std::vector<std::uint64_t> training = {order[3], order[4]};
  std::sort(training.begin(), training.end());
  EXPECT_EQ(split.training, training);

  // round() halves away from zero: 0.5 * 3 = 1.5 test rows are 2.
  EXPECT_EQ(SplitRows(3, 0.0, 0.5, 1).test.size(), 2u);
  // With both shares 0 every row is a training row, and the shuffle leaves no trace because the
  // set is sorted.
  EXPECT_EQ(SplitRows(7, 0.0, 0.0, 1).training, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
}

// A table of 41 records with the forms a spreadsheet writes: a byte-order
// mark, CR LF, blank lines, quoted names with a delimiter and doubled quotes
// in them, quoted numbers, exponents, signs, and columns left out.
struct Cells {
  // The second name is split into two literals because a hex escape takes in every hex digit that
  // follows it, and C is one. That name holds a comma, so it must be quoted in the comma table but
  // stands bare in the semicolon and tab tables.
  std::vector<std::string> header = {"id",
                                     "temp, \xc2\xb0"
                                     "C",
                                     "light",
                                     "date",
                                     "yield \"kg\"",
                                     "height"};
  std::vector<std::vector<std::string>> rows;
  Cells() {
    for (int r = 0; r < 41; ++r) {
      const std::string id = std::to_string(r);
      // Every third record is negative. Record 0 gives -0.0, record 1 gives 7.37 and record 3
      // gives -21.111.
      std::string temp = r % 3 == 0 ? "-" : "";
      temp += std::to_string(r * 7 % 23);
      temp += '.';
      temp += std::to_string(r * 37 % 1000);
      // The exponent runs from e0 to e3: record 1 gives 2.13e1, record 2 gives 3.26e2.
      const std::string light =
          std::to_string(r % 9 + 1) + "." + std::to_string(r * 13 % 97) + "e" + std::to_string(r % 4);
      const std::string date = "2026-01-" + std::to_string(r % 28 + 1);
      const std::string yield = "0." + std::to_string(r * 104729 % 1000003 + 1);
      // Even records have a fraction and odd ones are whole: 150.25, 161, 172.25. A whole number
      // has no full stop, so it never gets a decimal comma.
      const std::string height = std::to_string(150 + r * 11 % 47) + (r % 2 == 0 ? ".25" : "");
      rows.push_back({id, temp, light, date, yield, height});
    }
  }
  // The table's text with delimiter d; in a semicolon table every second
  // number with a full stop is written with a decimal comma instead.
  std::string Text(char d) const {
    // Here r counts lines of cells with the header as 0, so record rows[k] has r = k + 1. The cell
    // is taken by value: changing its decimal sign leaves rows as it was for the next call with
    // another delimiter.
    auto field = [&](std::string cell, std::size_t r, std::size_t c) {
      const bool number = c == 1 || c == 2 || c == 4 || c == 5;
      // Whether r + c is even decides the form, so one record mixes both: rows[0] has its
      // temperature as -0,0 and its light as 1.0e0.
      if (d == ';' && number && (r + c) % 2 == 0 && cell.find('.') != std::string::npos) cell[cell.find('.')] = ',';
      // A cell must be quoted if it holds the delimiter or a quote. Numbers are quoted without
      // need where r is 1, 6, 11 and so on, so that quoted numbers are read too.
      const bool quote = cell.find_first_of(std::string(1, d) + "\"") != std::string::npos || (number && r % 5 == 1);
      if (!quote) return cell;
      std::string quoted = "\"";
      for (const char ch : cell) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      return quoted + "\"";
    };
    // The UTF-8 byte-order mark comes right before the name id. A reader that kept it as part of
    // the name would not find the column id that the options name.
    std::string text = "\xef\xbb\xbf";
    for (std::size_t r = 0; r <= rows.size(); ++r) {
      const std::vector<std::string>& cells = r == 0 ? header : rows[r - 1];
      for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c != 0) text += d;
        text += field(cells[c], r, c);
      }
      text += r % 10 == 3 ? "\r\n\r\n" : "\r\n";
    }
    return text;
  }
};

// Every column file in directory reads back, by the column reader, as the
// doubles its lines hold.
void ExpectColumnReaderReadsTheLines(const std::string& directory) {
  // The iterator does not go down into subdirectories, so of an import's output this reads the
  // training columns, not those in validation/ and test/.
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // The length is tested first because size() - 4 is unsigned: for a shorter name it would wrap
    // round and substr would throw.
    if (name.size() < 5 || name.substr(name.size() - 4) != ".txt") continue;
    const std::vector<double> read = LoadWholeColumn(entry.path().string());
    std::istringstream lines(ReadTextFile(entry.path().string()));
    std::size_t k = 0;
    for (std::string line; std::getline(lines, line); ++k) {
      double value = 0.0;
      std::from_chars(line.data(), line.data() + line.size(), value);
      // This must be fatal, as the next line indexes read with k. It ends only this function, not
      // the test that called it.
      ASSERT_LT(k, read.size()) << name;
      EXPECT_EQ(read[k], value) << name << " line " << k + 1;
    }
    // After the loop k is the number of lines, so this catches a reader that returns more values
    // than the file has lines.
    EXPECT_EQ(k, read.size()) << name;
  }
}

// One run described twice: options is what the import is given, the other fields are the same
// settings spelled out for the oracle. A setting that options leaves out must appear here with the
// import's default, which is 0.15 for either share and 1 for the seed.
struct OracleCase {
  std::vector<std::string> options;
  std::string targets, inputs, ignore;
  bool drop;
  double validation, test;
  std::uint64_t seed;
};

class NettrainImport : public ::testing::Test {
 protected:
  // Imports the table, reads the training columns back, then has the oracle judge the same
  // directory. A failed ASSERT or the skip returns from this method only, so a caller that loops
  // over cases goes on to the next one.
  void CheckAgainstTheOracle(const std::string& table, const std::string& directory, const OracleCase& c) {
    std::vector<std::string> arguments = {table, directory};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult run = RunProgram(kProgram, arguments, "");
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectColumnReaderReadsTheLines(directory);
    if (kPython.empty()) GTEST_SKIP() << "no Python 3 here";
    const ProcessResult oracle =
        RunProgram(kPython,
                   {IMPORT_ORACLE, table, directory, c.targets, c.inputs, c.ignore, c.drop ? "1" : "0",
                    std::to_string(c.validation), std::to_string(c.test), std::to_string(c.seed)},
                   "");
    EXPECT_EQ(oracle.status, 0) << oracle.out << oracle.err;
  }

  // GoogleTest makes a new fixture object for each test, so each test has its own member here and
  // builds its own files.
  ScratchDirectory dir_;
};

TEST_F(NettrainImport, SplitsAndScalesAsAnIndependentComputation) {
  const Cells cells;
  WriteFile(dir_ / "plants.csv", cells.Text(','));
  // The cases cover a target name with quotes in it, both ways of writing an option's value,
  // inputs named in another order than the table's, an empty test set and the largest 64-bit seed,
  // 2^64 - 1.
  const OracleCase cases[] = {
      {{"--targets", "yield \"kg\",height", "--ignore", "id,date", "--seed", "7", "--validation", "0.2", "--test",
        "0.1"},
       "yield \"kg\",height",
       "",
       "id,date",
       false,
       0.2,
       0.1,
       7},
      {{"--targets=height", "--inputs=light,id", "--test=0"}, "height", "light,id", "", false, 0.15, 0.0, 1},
      {{"--seed", "18446744073709551615", "--targets", "light", "--inputs", "id", "--validation", "0.5"},
       "light",
       "id",
       "",
       false,
       0.5,
       0.15,
       18446744073709551615u},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    // Each case has its own output directory, so files from one cannot pass for those of another.
    CheckAgainstTheOracle(dir_ / "plants.csv", dir_ / ("out" + std::to_string(k)), cases[k]);
  }
}

TEST_F(NettrainImport, DroppedRowsAreToldAndLeftOut) {
  Cells cells;
  cells.rows[4][2] = "";
  // A cell of nothing but spaces counts as empty.
  cells.rows[17][5] = "  ";
  cells.rows[30][3] = "";  // not an input or a target: kept
  WriteFile(dir_ / "gaps.csv", cells.Text(','));
  const ProcessResult refused =
      RunProgram(kProgram, {dir_ / "gaps.csv", dir_ / "out", "--targets", "height", "--ignore", "id,date"}, "");
  EXPECT_EQ(refused.status, 1);
  // The message names only the first gap, the one in rows[4]. The operator / binds tighter than +,
  // so the path is joined before the text is added to it.
  EXPECT_EQ(refused.err, "nettrain_import: " + dir_ / "gaps.csv" +
                             ": line 7: column \"light\": the cell is empty (--drop-incomplete drops such rows)\n");
  EXPECT_FALSE(Exists(dir_ / "out"));

  const ProcessResult run = RunProgram(
      kProgram, {dir_ / "gaps.csv", dir_ / "out", "--targets", "height", "--ignore", "id,date", "--drop-incomplete"},
      "");
  ASSERT_EQ(run.status, 0) << run.err;
  // Two rows and not three: the empty date in rows[30] is in an ignored column.
  EXPECT_EQ(run.err, "nettrain_import: warning: dropped 2 of the 41 rows of " + dir_ / "gaps.csv" +
                         ", each for an empty input or target cell\n");
  if (kPython.empty()) GTEST_SKIP() << "no Python 3 here";
  // The arguments 0.15, 0.15 and 1 are the default shares and seed, which the run above did not
  // set; the "1" before them tells the oracle that incomplete rows were dropped.
  const ProcessResult oracle = RunProgram(
      kPython, {IMPORT_ORACLE, dir_ / "gaps.csv", dir_ / "out", "height", "", "id,date", "1", "0.15", "0.15", "1"}, "");
  EXPECT_EQ(oracle.status, 0) << oracle.out << oracle.err;
}

TEST_F(NettrainImport, TheSemicolonAndDecimalCommaFormGivesTheCommaFormsFiles) {
  const Cells cells;
  std::string tabs = cells.Text('\t');
  WriteFile(dir_ / "comma.csv", cells.Text(','));
  WriteFile(dir_ / "semicolon.csv", cells.Text(';'));
  WriteFile(dir_ / "tab.tsv", tabs);
  // LF alone and CR alone end lines as CR LF does.
  std::string lf, cr;
  // Only a CR directly before an LF is left out. No cell holds a line break, so this changes line
  // ends alone, and the blank lines remain as two LFs in a row, later two CRs.
  for (std::size_t k = 0; k < tabs.size(); ++k)
    if (!(tabs[k] == '\r' && k + 1 < tabs.size() && tabs[k + 1] == '\n')) lf += tabs[k];
  for (const char c : lf) cr += c == '\n' ? '\r' : c;
  WriteFile(dir_ / "lf.tsv", lf);
  WriteFile(dir_ / "cr.tsv", cr);
  const std::vector<std::string> options = {"--targets", "yield \"kg\",height", "--ignore", "id,date", "--seed", "3"};
  for (const char* name : {"comma.csv", "semicolon.csv", "tab.tsv", "lf.tsv", "cr.tsv"}) {
    std::vector<std::string> arguments = {dir_ / name, dir_ / (std::string("out-") + name)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProcessResult run = RunProgram(kProgram, arguments, "");
    // Fatal, because the comparisons below need the output of all five imports.
    ASSERT_EQ(run.status, 0) << name << ": " << run.err;
  }
  // The comma table's output is the yardstick. With id and date ignored and two targets, two
  // inputs are left, hence i1, i2, o1 and o2 in each of the three sets.
  for (const char* name : {"semicolon.csv", "tab.tsv", "lf.tsv", "cr.tsv"})
    for (const char* set : {"", "validation/", "test/"})
      for (const char* file : {"i1.txt", "i2.txt", "o1.txt", "o2.txt", "table.json"}) {
        SCOPED_TRACE(std::string(name) + " " + set + file);
        std::string expected = ReadFile(dir_ / (std::string("out-comma.csv/") + set + file));
        const std::string got = ReadFile(dir_ / (std::string("out-") + name + "/" + set + file));
        if (std::string(file) == "table.json") {
          const std::string source = "\"source\": \"comma.csv\"";
          // table.json records the name of its source, the one difference allowed. If the entry
          // were missing, find would return npos and replace would throw, which fails the test.
          expected.replace(expected.find(source), source.size(), "\"source\": \"" + std::string(name) + "\"");
        }
        EXPECT_EQ(got, expected);
      }
}

// Each bad table, with the line that names the file, the line, the column
// and what was found; nothing is written.
TEST_F(NettrainImport, EveryBadTableEndsWithOneLineAndNothingWritten) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    std::string message;  // after "nettrain_import: PATH"
  };
  // Three records; at the default shares round(0.15 * 3) is 0, so all of them are training rows.
  const std::string good = "a,b,c\n1,2,3\n4,5,6.5\n7,8,9\n";
  const std::vector<std::string> target = {"--targets", "c"};
  // Several tables have a single record and still expect the message about a cell or the header,
  // so those checks come before the count of training rows. In the case of too few, round(0.2 * 3)
  // = 1 row goes to each of the other sets and 1 is left. An unclosed quote is reported at the
  // line where it opens. The UTF-16 text is given its length, 10, because it holds zero bytes at
  // which a plain literal would end.
  const Case cases[] = {
      {"no such column", good, {"--targets", "d"}, ": line 1: the header has no column \"d\" (named by --targets)"},
      {"no such input",
       good,
       {"--targets", "c", "--inputs", "a,x"},
       ": line 1: the header has no column \"x\" (named by --inputs)"},
      {"a column named twice",
       good,
       {"--targets", "c", "--inputs", "a,c"},
       ": line 1: the column \"c\" is named twice by --targets, --inputs and --ignore"},
      {"a name twice in the header", "a,b,a\n1,2,3\n", target,
       ": line 1: the header names the column \"a\" twice, as columns 1 and 3"},
      {"no input left",
       good,
       {"--targets", "c", "--ignore", "a,b"},
       ": line 1: no column of the header is left for the inputs"},
      {"a word", "a,b,c\n1,2,3\n4,five,6\n", target, ": line 3: column \"b\": \"five\" is not a number"},
      {"a header as a value", "a,b,c\n1,2,3\na,b,c\n", target, ": line 3: column \"a\": \"a\" is not a number"},
      {"two commas in a semicolon table", "a;b;c\n1;2,5,1;3\n4;5;6\n7;8;9\n", target,
       ": line 2: column \"b\": \"2,5,1\" is not a number"},
      {"infinity", "a,b,c\n1,inf,3\n", target, ": line 2: column \"b\": \"inf\" is not a number"},
      {"beyond a double", "a,b,c\n1,2,3\n1e999,5,6\n", target,
       ": line 3: column \"a\": \"1e999\" is beyond the range of a double"},
      {"an empty cell", "a,b,c\n1,,3\n", target,
       ": line 2: column \"b\": the cell is empty (--drop-incomplete drops such rows)"},
      {"too few fields", "a,b,c\n1,2,3\n\n4,5\n", target,
       ": line 4: the row ends after 2 of the header's 3 fields, without the column \"c\""},
      {"too many fields", "a,b,c\r\n1,2,3,9\r\n", target,
       ": line 2: the row holds 4 fields, more than the header's 3: the first beyond them is \"9\""},
      {"an unclosed quote", "a,b,c\n1,2,3\n4,\"5,6\n7,8,9\n", target,
       ": line 3: a quoted field goes on to the end of the file, its closing quote missing"},
      {"text after a quote", "a,b,c\n1,\"2\"x,3\n", target,
       ": line 2: text after the closing quote of a field: \"x,3\""},
      {"a tie of delimiters", "a,b;c\n", target,
       ": line 1: the header holds as many commas as semicolons (1 each) outside quotes: which of them separates the "
       "columns cannot be told"},
      {"an empty table", "\r\n\r\n", target, ": the table is empty: it has no header line"},
      {"a constant column", "a,b,c\n1,2,3\n1,5,6\n1,8,9\n", target,
       ": column \"a\" holds 1 in every training row: it cannot be scaled, and carries nothing to learn"},
      {"too few training rows",
       good,
       {"--targets", "c", "--validation", "0.2", "--test", "0.2"},
       ": its 3 rows leave 1 for training, fewer than the 3 a run trains on"},
      {"UTF-16",
       std::string("\xff\xfe"
                   "a\0,\0b\0\n\0",
                   10),
       target, " is UTF-16 text, which the column files cannot be: save it as UTF-8 or ANSI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "bad.csv", c.text);
    std::vector<std::string> arguments = {dir_ / "bad.csv", dir_ / "out"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult run = RunProgram(kProgram, arguments, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nettrain_import: " + dir_ / "bad.csv" + c.message + "\n");
    // All cases share this directory name, so output left by one would also fail those after it.
    EXPECT_FALSE(Exists(dir_ / "out"));
  }
  const ProcessResult missing = RunProgram(kProgram, {dir_ / "none.csv", dir_ / "out", "--targets", "c"}, "");
  EXPECT_EQ(missing.status, 1);
  // rfind from position 0 tests for a prefix. What follows is left open, as the reason for the
  // failure is not fixed here.
  EXPECT_EQ(missing.err.rfind("nettrain_import: cannot open " + dir_ / "none.csv" + ": ", 0), 0u) << missing.err;
}

TEST_F(NettrainImport, ASetOfNoRowsRemovesAnEarlierImportsSetAndColumnsBeyondTheNewOnes) {
  const Cells cells;
  WriteFile(dir_ / "plants.csv", cells.Text(','));
  const std::string out = dir_ / "out";
  ASSERT_EQ(RunProgram(kProgram, {dir_ / "plants.csv", out, "--targets", "height", "--ignore", "id,date"}, "").status,
            0);
  // The first import has three inputs: temperature, light and yield. Without these two checks the
  // test for removed files below could pass although nothing had been there to remove.
  ASSERT_TRUE(Exists(out + "/test/i3.txt"));
  ASSERT_TRUE(Exists(out + "/i3.txt"));
  WriteFile(out + "/test/prediction1.txt", "0.5\n");  // not an import's: stays
  const ProcessResult run = RunProgram(
      kProgram, {dir_ / "plants.csv", out, "--targets", "height", "--inputs", "light,id", "--test", "0"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  // The second import has two inputs and no test rows, so the whole test set must go, and the
  // third input column of the other two sets.
  for (const char* gone :
       {"test/i1.txt", "test/i2.txt", "test/i3.txt", "test/o1.txt", "test/table.json", "i3.txt", "validation/i3.txt"})
    EXPECT_FALSE(Exists(out + "/" + gone)) << gone;
  EXPECT_TRUE(Exists(out + "/test/prediction1.txt"));
  for (const char* there : {"i1.txt", "i2.txt", "o1.txt", "validation/i2.txt", "validation/table.json"})
    EXPECT_TRUE(Exists(out + "/" + there)) << there;
  const TableFile training = ReadTableFile(out + "/table.json");
  const TableFile validation = ReadTableFile(out + "/validation/table.json");
  EXPECT_TRUE(FromTheSameImport(training, validation));
  // With no test set these two hold every record: round(0.15 * 41) = 6 for validation and 35 for
  // training.
  EXPECT_EQ(training.setRecords.size() + validation.setRecords.size(), 41u);
}

// Nothing here writes t.csv. A table that cannot be opened ends with status 1, so status 2 shows
// that the arguments are judged first. Among the cases are shares that add up to 1 and leave
// nothing to train on, a trailing comma that makes an empty name, and a value given to an option
// that takes none.
TEST(NettrainImportArguments, UsageErrorsEndWithStatusTwo) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{},
                                             {"t.csv", "dir"},
                                             {"t.csv", "--targets", "y"},
                                             {"t.csv", "dir", "--targets", "y", "--test", "1"},
                                             {"t.csv", "dir", "--targets", "y", "--validation", "0.6", "--test", "0.4"},
                                             {"t.csv", "dir", "--targets", "y", "--validation", "-0.1"},
                                             {"t.csv", "dir", "--targets", "y", "--seed", "-1"},
                                             {"t.csv", "dir", "--targets", "y,", "--seed", "1"},
                                             {"t.csv", "dir", "--targets"},
                                             {"t.csv", "dir", "--targets", "y", "--drop-incomplete=yes"},
                                             {"t.csv", "dir", "--targets", "y", "--frobnicate"}}) {
    const ProcessResult run = RunProgram(kProgram, arguments, "");
    EXPECT_EQ(run.status, 2) << run.err;
    // Exactly one line end: the error is one line, without a usage text after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // After -- everything is a plain argument, even --seed=5, which makes three of them where two
  // are wanted. Below, the options stand before --, so the two names that begin with a dash are
  // taken as table and directory.
  const ImportArguments parsed = ParseImportArguments({"--targets=a,b", "--", "-table.csv", "--dir", "--seed=5"});
  EXPECT_EQ(parsed.usageError, "a table and a directory are needed");
  const ImportArguments ended = ParseImportArguments({"--seed=5", "--targets", "a,b", "--", "-table.csv", "--dir"});
  EXPECT_EQ(ended.usageError, "");
  EXPECT_EQ(ended.table, "-table.csv");
  EXPECT_EQ(ended.directory, "--dir");
  EXPECT_EQ(ended.targets, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ended.seed, 5u);
  // Asking for help is not an error: the status is 0 and the text goes to standard output.
  const ProcessResult help = RunProgram(kProgram, {"--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--drop-incomplete"), std::string::npos);
}

}  // namespace

// nettrain_report: its figures against values worked out by hand, its
// reading of the result files and the command line, and the built program on
// small directories and on the bundled sample's reference results.
#include "report.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dataset.h"
#include "error.h"
#include "figures.h"
#include "network_file.h"
#include "picture.h"
#include "support.h"
#include "table_file.h"

namespace {

namespace fs = std::filesystem;

// The program runs as a process of its own, so the tests that use this path see exit status,
// output and files, while the others call the report's functions directly.
const std::string kProgram = NETTRAIN_REPORT_EXE;
const std::string kReference = REFERENCE_DIR;
// Stands for a figure with no value, such as R² of targets that do not vary. It equals nothing,
// itself included, so expected values holding it go through ExpectSame rather than EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// Both NaN, or the same double.
void ExpectSame(double actual, double expected, const char* figure) {
  // EXPECT_EQ would fail on two NaNs, so an expected NaN is asked for by kind. Other figures must
  // match to the last bit, with no tolerance, which is why the cases are built from values a
  // double holds exactly.
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << figure << " is " << actual;
  else
    EXPECT_EQ(actual, expected) << figure;
}

// One call of MeasureFit. The two vectors pair up by index, and expected is filled by position:
// samples, nonfinite, rmse, mean absolute error, largest error, its sample, R², then the shares
// within 0.01 and 0.05. Reordering the fields of Fit would silently change what the cases mean.
struct FitCase {
  const char* name;
  std::vector<double> targets, results;
  Fit expected;
};

// The first case, traced: of seven pairs two are not finite, leaving five. The rmse is
// sqrt(500/1024 / 5) = 0.3125, and the mean absolute error is (1 + 15 + 15 + 7)/32 / 5 = 0.2375.
// R² is 1 - 3.90625 = -2.90625. Only the error 0 is within 0.01, a share of 1/5, and 1/32 =
// 0.03125 joins it within 0.05, making 2/5.
TEST(MeasureFit, MatchesFiguresWorkedOutByHand) {
  // The errors are multiples of 1/32 and the target means exact, so every
  // figure below is the double nearest to the exact value.
  const FitCase cases[] = {
      {"errors 0, 1/32, 15/32, -15/32, 7/32 between a NaN result and an infinite target",
       // error:   0    (NaN)   1/32      15/32    -15/32    (inf)   7/32
       {0.5, 0.5, 0.25, 0.5, 0.75, kInfinity, 0.5},
       {0.5, kNaN, 0.28125, 0.96875, 0.28125, 0.5, 0.71875},
       // squares sum to 500/1024, 5 * (10/32)^2; the targets' mean is 0.5 and
       // their squared deviations sum to 0.125; the tie at 15/32 goes to the
       // first, which is line 3 counting the lines left out.
       {5, 2, 0.3125, 1.1875 / 5, 0.46875, 3, 1 - 0.48828125 / 0.125, 0.2, 0.4}},
      {"a perfect fit", {0.1, 0.7, 0.3}, {0.1, 0.7, 0.3}, {3, 0, 0.0, 0.0, 0.0, 0, 1.0, 1.0, 1.0}},
      {"a constant prediction of the mean has R² 0",
       {0.25, 0.75, 0.25, 0.75},
       {0.5, 0.5, 0.5, 0.5},
       {4, 0, 0.25, 0.25, 0.25, 0, 0.0, 0.0, 0.0}},
      {"targets that do not vary leave R² undefined",
       {0.5, 0.5},
       {0.5, 0.75},
       {2, 0, std::sqrt(0.0625 / 2), 0.125, 0.25, 1, kNaN, 0.5, 0.5}},
      {"no finite pair leaves every figure undefined",
       {0.5, -kInfinity},
       {kNaN, 0.5},
       {0, 2, kNaN, kNaN, kNaN, -1, kNaN, kNaN, kNaN}},
      {"errors beyond the range of a double make infinite figures, and R² of two infinities none",
       {-1e308, 1e308},
       {1e308, 1e308},
       {2, 0, kInfinity, kInfinity, kInfinity, 0, kNaN, 0.5, 0.5}},
  };
  // The last case overflows on purpose: 1e308 less -1e308 is beyond the largest double, so the
  // error is infinite. The squared deviations of the targets overflow too, and infinity over
  // infinity leaves R² NaN. The other pair has error 0, hence the shares of 0.5.
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Fit fit = MeasureFit(c.targets, c.results);
    EXPECT_EQ(fit.samples, c.expected.samples);
    EXPECT_EQ(fit.nonfinite, c.expected.nonfinite);
    ExpectSame(fit.rmse, c.expected.rmse, "rmse");
    ExpectSame(fit.meanAbsoluteError, c.expected.meanAbsoluteError, "mae");
    ExpectSame(fit.largestAbsoluteError, c.expected.largestAbsoluteError, "largest error");
    // The index counts the lines as they stand in the files, so a reader can find the sample
    // there. It is -1 when no pair was finite, and the first of equal errors wins.
    EXPECT_EQ(fit.largestErrorSample, c.expected.largestErrorSample);
    ExpectSame(fit.rSquared, c.expected.rSquared, "r squared");
    ExpectSame(fit.within001, c.expected.within001, "within 0.01");
    ExpectSame(fit.within005, c.expected.within005, "within 0.05");
  }
}

// The C libraries spell NaN and infinity differently, so the whole table is compared as text. A
// largest-error sample of -1 is shown as a dash.
TEST(FormatTable, SpellsUndefinedFiguresTheSameEverywhere) {
  Fit undefined{0, 3, kNaN, kNaN, kNaN, -1, kNaN, kNaN, kNaN};
  // 1e20 takes 28 characters with its six decimals and so stretches the mae column for all rows,
  // and 0.0000004 rounds down to 0.000000.
  Fit wide{2, 0, kInfinity, 1e20, 0.0000004, 0, -kInfinity, 0.5, 1.0};
  // A wide figure widens its column, and a long name the first, so that
  // every entry stays under its header.
  EXPECT_EQ(
      FormatTable({{"Output", undefined}, {"Output2", wide}, {"prediction10.txt", undefined}}),
      "result            samples nonfinite     rmse                          mae max_abs_error at_sample r_squared "
      "within_0.01 within_0.05\n"
      "Output                  0         3      nan                          nan           nan         -       nan "
      "        nan         nan\n"
      "Output2                 2         0      inf 100000000000000000000.000000      0.000000         0      -inf "
      "   0.500000    1.000000\n"
      "prediction10.txt        0         3      nan                          nan           nan         -       nan "
      "        nan         nan\n");
}

// Accepted texts are compared by value, refused ones by their whole message. The second argument
// of ParseResults is the name that the messages begin with, here "r".
TEST(ParseResults, TakesTheTrainersLinesOnly) {
  struct Accepted {
    const char* text;
    std::vector<double> values;
  };
  // An empty text is no error at this level and gives no values. That there is nothing to compare
  // is found later, as the case of empty files below shows.
  const Accepted accepted[] = {
      {"0.707617\n1.000000\n", {0.707617, 1.0}},
      {"0.707617\r\n0.000000\r\n", {0.707617, 0.0}},
      // Line ends of old Macs, and all three kinds in one file.
      {"0.707617\r0.000000\r", {0.707617, 0.0}},
      {"0.500000\r0.250000\r\n0.125000\n", {0.5, 0.25, 0.125}},
      {"-0.000001\n123.456789\n", {-0.000001, 123.456789}},
      {"", {}},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseResults(c.text, "r"), c.values);
  }
  // As glibc and the Windows C library print what is not a number.
  const std::vector<double> special = ParseResults("nan\n-nan\nnan(ind)\n-nan(ind)\ninf\n-inf\n", "r");
  // An assertion rather than an expectation, because the lines below index six elements and would
  // read past the end of a shorter vector.
  ASSERT_EQ(special.size(), 6u);
  // The sign of a NaN is not looked at: all four spellings need only give something that is not a
  // number. For infinity the sign counts.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(special[i])) << i;
  EXPECT_EQ(special[4], kInfinity);
  EXPECT_EQ(special[5], -kInfinity);

  struct Rejected {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::string expected = "; expected a number with six digits after the point, as the trainers write them";
  const Rejected rejected[] = {
      {"too few digits", "0.500000\n0.5\n", "r sample 1 (line 2) is not a result line: \"0.5\"" + expected},
      {"too many digits", "0.5000000\n", "r sample 0 (line 1) is not a result line: \"0.5000000\"" + expected},
      {"an exponent", "5.000000e-01\n", "r sample 0 (line 1) is not a result line: \"5.000000e-01\"" + expected},
      {"a plus sign", "+0.500000\n", "r sample 0 (line 1) is not a result line: \"+0.500000\"" + expected},
      {"no digit before the point", ".500000\n", "r sample 0 (line 1) is not a result line: \".500000\"" + expected},
      {"a decimal comma", "0,500000\n", "r sample 0 (line 1) is not a result line: \"0,500000\"" + expected},
      {"a blank before", " 0.500000\n", "r sample 0 (line 1) is not a result line: \" 0.500000\"" + expected},
      {"a blank after", "0.500000 \n", "r sample 0 (line 1) is not a result line: \"0.500000 \"" + expected},
      {"two values on a line", "0.500000 0.500000\n",
       "r sample 0 (line 1) is not a result line: \"0.500000 0.500000\"" + expected},
      {"an empty line", "0.500000\n\n0.500000\n", "r sample 1 (line 2) is not a result line: \"\"" + expected},
      {"a CR after the CR LF", "0.500000\r\n\r0.500000\n", "r sample 1 (line 2) is not a result line: \"\"" + expected},
      {"a word", "0.500000\nnone\n", "r sample 1 (line 2) is not a result line: \"none\"" + expected},
      {"a NaN payload of other characters", "nan(-)\n",
       "r sample 0 (line 1) is not a result line: \"nan(-)\"" + expected},
      {"binary bytes, shown escaped and cut", std::string("\x01\xff\"\\", 4) + std::string(30, 'x') + "\n",
       "r sample 0 (line 1) is not a result line: \"\\x01\\xff\\\"\\\\" + std::string(20, 'x') + "\"..." + expected},
      {"no line end after the last value", "0.500000\n0.70",
       "r ends inside sample 1 (line 2), before its line end: \"0.70\"; the file was cut short"},
  };
  // The last case has its own message because a missing line end means a file cut short: "0.70"
  // may be the beginning of a longer number, so it is reported as an unfinished sample and not as
  // a line of the wrong form.
  for (const Rejected& c : rejected) {
    SCOPED_TRACE(c.name);
    try {
      ParseResults(c.text, "r");
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test through GoogleTest itself.
      ADD_FAILURE() << "accepted";
    } catch (const RunError& failure) {
      // One side is a std::string, so the characters are compared. With a plain char pointer on
      // both sides EXPECT_EQ would compare addresses.
      EXPECT_EQ(failure.what(), c.message);
    }
  }
}

// Mistakes in the arguments come back as text in usageError and are not thrown, so one loop can
// check good and bad command lines alike.
TEST(ParseReportArguments, ReadsTheUsualForms) {
  struct Case {
    std::vector<std::string> arguments;
    bool fixed;
    std::string svg, directory, error;
  };
  // After "--" everything is a directory, even "--fixed", and a lone "-" is one as well. An
  // option's value may follow as the next argument or after an equals sign, and an empty value
  // counts as missing.
  const Case cases[] = {
      {{"dir"}, false, "", "dir", ""},
      {{"--fixed", "dir"}, true, "", "dir", ""},
      {{"dir", "--svg", "a.svg"}, false, "a.svg", "dir", ""},
      {{"--svg=a.svg", "--fixed", "dir"}, true, "a.svg", "dir", ""},
      {{"--", "-dir"}, false, "", "-dir", ""},
      {{"--svg", "a.svg", "--", "--fixed"}, false, "a.svg", "--fixed", ""},
      {{"-"}, false, "", "-", ""},
      {{}, false, "", "", "no data directory given"},
      {{"a", "b"}, false, "", "", "one data directory expected, 2 given"},
      {{""}, false, "", "", "the data directory is an empty text"},
      {{"--fix", "dir"}, false, "", "", "unknown option \"--fix\""},
      {{"-x", "dir"}, false, "", "", "unknown option \"-x\""},
      {{"dir", "--svg"}, false, "", "", "--svg needs a file name"},
      {{"--svg=", "dir"}, false, "", "", "--svg needs a file name"},
  };
  for (const Case& c : cases) {
    // The quotes make an empty argument visible in the trace: the case {""} shows as '' where it
    // would otherwise look like no argument at all.
    std::string shown;
    for (const std::string& a : c.arguments) shown += " '" + a + "'";
    SCOPED_TRACE(shown);
    const ReportArguments parsed = ParseReportArguments(c.arguments);
    EXPECT_EQ(parsed.usageError, c.error);
    // What the other fields hold beside a usage error is left open, so they are compared only for
    // command lines that were accepted.
    if (!c.error.empty()) continue;
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.fixed, c.fixed);
    EXPECT_EQ(parsed.svgPath, c.svg);
    EXPECT_EQ(parsed.directory, c.directory);
  }
  // Help is recognised without a directory and also after one, so neither form may end as a usage
  // error.
  EXPECT_TRUE(ParseReportArguments({"--help"}).help);
  EXPECT_TRUE(ParseReportArguments({"dir", "-h"}).help);
}

// The directory of the hand-worked case above, as files: the first output
// with a NaN result and an infinite target, the second a perfect fit written
// with CR LF line ends.
void WriteSmallDirectory(const std::string& directory) {
  // The sixth target, 1e999, is too large for a double and is read as infinity; the second result
  // is the NaN. That leaves 5 samples and 2 nonfinite in the report. The multiples of 1/32 used
  // here have at most five decimals, so the six digits of a result file hold them exactly.
  WriteFile(directory + "/o1.txt", "0.5\n0.5\n0.25\n0.5\n0.75\n1e999\n0.5\n");
  WriteFile(directory + "/output1.txt", "0.500000\nnan\n0.281250\n0.968750\n0.281250\n0.500000\n0.718750\n");
  WriteFile(directory + "/o2.txt", "0.1\n0.2\n0.3\n0.4\n0.5\n0.6\n0.7\n");
  WriteFile(directory + "/output2.txt",
            "0.100000\r\n0.200000\r\n0.300000\r\n0.400000\r\n0.500000\r\n0.600000\r\n"
            "0.700000\r\n");
}

const char kSmallReport[] =
    "result        samples nonfinite     rmse      mae max_abs_error at_sample r_squared within_0.01 within_0.05\n"
    "output1.txt         5         2 0.312500 0.237500      0.468750         3 -2.906250    0.200000    0.400000\n"
    "output2.txt         7         0 0.000000 0.000000      0.000000         0  1.000000    1.000000    1.000000\n";

TEST(NettrainReport, ReportsTheSmallDirectory) {
  ScratchDirectory work;
  WriteSmallDirectory(work.path());
  const ProcessResult run = RunProgram(kProgram, {work.path()}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The parentheses are needed: kSmallReport and "wrote " are both character arrays, which cannot
  // be added to each other, so a std::string has to be formed first.
  EXPECT_EQ(run.out, kSmallReport + ("wrote " + (work / "fit.svg") + "\n"));
  EXPECT_TRUE(Exists(work / "fit.svg"));
}

// The search goes on behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. The searched text must not be empty, as an empty one would be found
// at every position without end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Paths are taken relative to the directory and include what lies in subdirectories. Two such
// lists, taken before and after a run, show whether it left or removed anything.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory))
    names.push_back(entry.path().lexically_relative(directory).string());
  // A directory is iterated in no set order, so without sorting two lists of the same files could
  // differ.
  std::sort(names.begin(), names.end());
  return names;
}

// Each case starts from the good small directory, spoils one thing and runs the program. The
// message must name the file at fault, and both the earlier picture and the list of files must
// come through unchanged.
TEST(NettrainReport, BadInputEndsWithOneLineAndNoPicture) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> spoil;
    std::vector<std::string> arguments;  // DIR stands for the directory
    std::string message;                 // after "nettrain_report: "
  };
  // The returned function is called long after this one has ended, so it has to hold its own copy
  // of the pointer; the text pointed to is a literal and lives as long as the program.
  auto remove = [](const char* name) { return [name](const std::string& d) { fs::remove(d + "/" + name); }; };
  // Puts a directory where a file is expected, which gives a path that exists but whose contents
  // cannot be read as a file's. This works for any user, whereas taking away read permission would
  // not stop root.
  auto replaceByDirectory = [](const char* name) {
    return [name](const std::string& d) {
      fs::remove(d + "/" + name);
      fs::create_directory(d + "/" + name);
    };
  };
  auto write = [](const char* name, std::string text) {
    return [name, text](const std::string& d) { WriteFile(d + "/" + name, text); };
  };
  // The UTF-16 text is given with its length of 10 because it holds zero bytes, at which a plain
  // literal would end. It is split into pieces because a hexadecimal escape takes in every hex
  // digit that follows: "\xfe" directly before "0" would be read as one longer escape.
  const Case cases[] = {
      {"a missing target file", remove("o1.txt"), {"DIR"}, "cannot open DIR/o1.txt: No such file or directory"},
      {"a missing first result file",
       remove("output1.txt"),
       {"DIR"},
       "cannot open DIR/output1.txt: No such file or directory (run nettrain first)"},
      {"a missing directory",
       [](const std::string&) {},
       {"DIR/none"},
       "cannot open DIR/none/o1.txt: No such file or directory"},
      {"nettrain_fixed's names with --fixed",
       [](const std::string&) {},
       {"--fixed", "DIR"},
       "cannot open DIR/Output: No such file or directory (run nettrain_fixed first)"},
      {"a target file that cannot be read",
       replaceByDirectory("o2.txt"),
       {"DIR"},
       kReadingADirectory + " DIR/o2.txt: " + kIsADirectory},
      {"a result file that cannot be read",
       replaceByDirectory("output1.txt"),
       {"DIR"},
       kReadingADirectory + " DIR/output1.txt: " + kIsADirectory},
      {"fewer results than targets",
       write("output1.txt", "0.500000\n"),
       {"DIR"},
       "DIR/output1.txt holds 1 value but DIR/o1.txt holds 7: they do not pair up sample by sample"},
      {"a target file whose numbers end early",
       write("o2.txt", "0.1\n0.2\n0.3\nn/a\n0.5\n0.6\n0.7\n"),
       {"DIR"},
       "DIR/output2.txt holds 7 values but DIR/o2.txt holds 3: they do not pair up sample by sample"},
      {"a result file that is not the trainers' form",
       write("output2.txt", "0.1\n0.2\n"),
       {"DIR"},
       "DIR/output2.txt sample 0 (line 1) is not a result line: \"0.1\"; expected a number with six digits after "
       "the point, as the trainers write them"},
      {"empty files",
       [](const std::string& d) {
         // Both files are emptied so that their counts agree at 0. Emptying one alone would test
         // the refusal of files that do not pair up instead.
         WriteFile(d + "/o1.txt", "");
         WriteFile(d + "/output1.txt", "");
       },
       {"DIR"},
       "DIR/output1.txt and DIR/o1.txt hold no values: nothing to compare"},
      {"a UTF-16 target file",
       write("o1.txt", std::string("\xff\xfe"
                                   "0\0.\0"
                                   "5\0\n\0",
                                   10)),
       {"DIR"},
       "DIR/o1.txt is UTF-16 text, which the column files cannot be: save it as UTF-8 or ANSI"},
      {"a picture in a missing directory",
       [](const std::string&) {},
       {"--svg", "DIR/none/fit.svg", "DIR"},
       "cannot create DIR/none/fit.svg: No such file or directory"},
      {"a picture in the place of a directory",
       [](const std::string& d) { fs::create_directory(d + "/pictures"); },
       {"--svg", "DIR/pictures", "DIR"},
       "cannot create DIR/pictures: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory work;
    WriteSmallDirectory(work.path());
    WriteFile(work / "fit.svg", "an earlier picture");
    c.spoil(work.path());
    // Taken after the spoiling, which itself adds or removes files, so that only what the program
    // does can make a difference.
    const std::vector<std::string> before = Names(work.path());
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) arguments.push_back(Replace(a, "DIR", work.path()));
    const ProcessResult run = RunProgram(kProgram, arguments, "");
    EXPECT_EQ(run.status, 1);
    // No table either, even where the input is good and only the picture fails: the program prints
    // its figures only once the picture is in place.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "nettrain_report: " + Replace(c.message, "DIR", work.path()) + "\n");
    EXPECT_EQ(ReadFile(work / "fit.svg"), "an earlier picture");
    EXPECT_EQ(Names(work.path()), before);
  }
}

TEST(NettrainReport, APictureCutShortLeavesTheEarlierOne) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so nothing below runs on Windows, although it is still
  // compiled there.
  GTEST_SKIP() << "Windows has no file-size limit to cut the picture short with";
#endif
  ScratchDirectory work;
  WriteSmallDirectory(work.path());
  WriteFile(work / "fit.svg", "an earlier picture");
  // The limit lies below the size of the picture, so writing fails part of the way through, after
  // the file was created without trouble.
  const ProcessResult run = RunProgram(kProgram, {work.path()}, "", "", {.fileSizeBytes = 1000});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // The reason is the system's text for EFBIG. Going over the limit also raises SIGXFSZ, which by
  // default ends a process, so status 1 with a message shows that the program came back from the
  // failed write and reported it.
  EXPECT_EQ(run.err, "nettrain_report: cannot write " + (work / "fit.svg") + ": File too large\n");
  EXPECT_EQ(ReadFile(work / "fit.svg"), "an earlier picture");
  EXPECT_FALSE(Exists(work / "fit.svg.partial"));
}

// --svg may name neither one of the report's inputs, under whatever name,
// nor a device or another file that is not a regular one: one line, exit
// status 2, and nothing touched.
TEST(NettrainReport, APictureIsRefusedWhereItWouldReplaceAnInputOrADevice) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& dir)> place;  // arranges the path and returns it
    std::string message;                                       // after "nettrain_report: --svg PATH "
  };
  // Only the beginning of the message for an input file. The loop below appends the common ending,
  // because the input's path stands between the two parts.
  const std::string input = "is the input file ";
  const std::string notRegular = "is not a regular file: the picture would take its place";
  // A vector and not an array, since the cases with links, devices and FIFOs are added only where
  // the system has them.
  std::vector<Case> cases = {
      {"a target file", [](const std::string& d) { return d + "/o1.txt"; }, input + "DIR/o1.txt"},
      {"a result file", [](const std::string& d) { return d + "/output2.txt"; }, input + "DIR/output2.txt"},
      {"a result file by another way", [](const std::string& d) { return d + "/./sub/../output1.txt"; },
       input + "DIR/output1.txt"},
  };
#ifndef _WIN32
  // A hard link has a path of its own and shares only the file itself with the input, so comparing
  // path texts, even resolved ones, would not notice it. Files have to be compared by identity.
  cases.push_back({"a hard link to a target file",
                   [](const std::string& d) {
                     fs::create_hard_link(d + "/o2.txt", d + "/picture.svg");
                     return d + "/picture.svg";
                   },
                   input + "DIR/o2.txt"});
  cases.push_back({"a symbolic link to a result file",
                   [](const std::string& d) {
                     fs::create_symlink(d + "/output1.txt", d + "/picture.svg");
                     return d + "/picture.svg";
                   },
                   input + "DIR/output1.txt"});
  cases.push_back({"a device", [](const std::string&) { return std::string("/dev/null"); }, notRegular});
  // Opening a FIFO for writing waits until somebody reads from it. The refusal must therefore come
  // before the program tries to open the path, or the test would hang here.
  cases.push_back({"a FIFO",
                   [](const std::string& d) {
                     mkfifo((d + "/picture.svg").c_str(), 0600);
                     return d + "/picture.svg";
                   },
                   notRegular});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory work;
    WriteSmallDirectory(work.path());
    // Must exist before the run: the path "/./sub/../output1.txt" leads through it, and POSIX
    // systems look up each directory on the way even when the next step leaves it again.
    fs::create_directory(work / "sub");
    const std::string svg = c.place(work.path());
    std::map<std::string, std::string> before;
    for (const char* name : {"o1.txt", "o2.txt", "output1.txt", "output2.txt"}) before[name] = ReadFile(work / name);
    // Taken after place has run, as that may have created the link or the FIFO, which must still
    // be there afterwards.
    const std::vector<std::string> names = Names(work.path());
    const ProcessResult run = RunProgram(kProgram, {"--svg", svg, work.path()}, "");
    // Status 2, as for any mistake on the command line, in contrast to the 1 of input that cannot
    // be read or a picture that cannot be written.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    std::string message = Replace(c.message, "DIR", work.path());
    // The message for a file that is not regular already carries this ending and must not get it
    // twice.
    if (message.starts_with(input)) message += ": the picture would take its place";
    EXPECT_EQ(run.err, "nettrain_report: --svg " + svg + " " + message + "\n");
    for (const auto& [name, text] : before) EXPECT_EQ(ReadFile(work / name), text) << name;
    EXPECT_EQ(Names(work.path()), names);
  }
}

// A learning curve's picture is named after its network file; after a
// device's or a pipe's name (/dev/stdin) it would land among the devices.
TEST(NettrainReport, ACurveOfADeviceNeedsItsPictureNamed) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/null";
#else
  // The name of a curve's picture is made from the network file's, as network.json gives
  // network_curve.svg. The complaint is about the command line, with status 2, and comes before
  // the empty content of the device is judged.
  const ProcessResult run = RunProgram(kProgram, {"--curve", "/dev/null"}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "nettrain_report: --curve /dev/null is not a regular file: name the picture with --svg FILE\n");
  EXPECT_FALSE(Exists("/dev/null_curve.svg"));
#endif
}

// A result file is read no further than the trainers could write it: a
// device of endless bytes ends the report at once.
TEST(NettrainReport, AResultFileLongerThanTheTrainersWriteIsRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/zero";
#else
  ScratchDirectory work;
  WriteSmallDirectory(work.path());
  // The link takes the name of the result file, and creating it would fail while the file is still
  // there.
  fs::remove(work / "output1.txt");
  fs::create_symlink("/dev/zero", work / "output1.txt");
  const ProcessResult run = RunProgram(kProgram, {work.path()}, "");
  EXPECT_EQ(run.status, 1);
  // The bound is one line more than the sample's 11383 rows, each at the longest length a result
  // line can have. A limit in bytes is needed because endless zero bytes hold no line end by which
  // lines could be counted.
  EXPECT_EQ(run.err, "nettrain_report: " + (work / "output1.txt") + " is longer than " +
                         std::to_string((11383 + 1) * kLongestResultLine) +
                         " bytes, more than the trainers write for the values they read: not a result file\n");
#endif
}

// Values near the largest double make no coordinate that is not a number:
// they are drawn at the plot's edge, and the titles say how many.
TEST(DrawFit, ValuesBeyondTheAxesAreDrawnAtTheEdgeAndTold) {
  const double largest = std::numeric_limits<double>::max();
  // The second and third results are the largest double and its negative, both beyond 1e300. The
  // squares of their errors overflow, which is why the title gives the RMSE as inf. The first
  // result is exact and stays an ordinary dot.
  FittedOutput output{"r", "t", {0.1, 0.2, 0.3}, {0.1, largest, -largest}, {}};
  output.fit = MeasureFit(output.targets, output.results);
  const std::string svg = DrawFit({output});
  // Looks only into attributes that carry coordinates. The picture's text may well contain "inf",
  // as the title checked below does.
  const std::regex nonFinite(R"((d|x|y|transform)="[^"]*(nan|inf))");
  EXPECT_FALSE(std::regex_search(svg, nonFinite));
  EXPECT_NE(svg.find("RMSE inf (2 values beyond 1e300 drawn at the edge)"), std::string::npos);
  EXPECT_NE(svg.find("r - t by sample (2 values beyond 1e300 drawn at the edge)"), std::string::npos);
}

// The first number of attribute name="..." in the element that holds
// marker, or NaN when there is none.
double AttributeNear(const std::string& svg, const std::string& marker, const std::string& name) {
  // For a label such as ">output 2<" the marker begins at the bracket that closes the opening tag,
  // so the search backwards finds that tag's start and the element is cut out with all its
  // attributes. Only the first occurrence of the marker is looked at.
  const std::size_t at = svg.find(marker);
  // Comparisons of order with NaN are false, so an attribute that was not found makes the caller's
  // EXPECT_GE or EXPECT_LT fail instead of passing unnoticed.
  if (at == std::string::npos) return kNaN;
  const std::size_t start = svg.rfind('<', at), end = svg.find('>', at);
  const std::string element = svg.substr(start, end - start);
  // The blank in front keeps a short name such as "x" from matching the end of a longer
  // attribute's name.
  const std::size_t value = element.find(" " + name + "=\"");
  if (value == std::string::npos) return kNaN;
  // Skips the name and three more characters: the blank, the equals sign and the quote. std::stod
  // then stops by itself at the first character that does not belong to the number.
  return std::stod(element.substr(value + name.size() + 3));
}

// The width of a dot has to shrink as samples are added: at least 5 pixels for 57 samples, at most
// 2 for the 11383 of the bundled sample, and 1000 in between must still be wider than the full
// sample.
TEST(DrawFit, DotsOfAFewSamplesStayVisible) {
  const auto width = [](std::size_t samples) {
    FittedOutput output{"r", "t", std::vector<double>(samples, 0.5), std::vector<double>(samples, 0.25), {}};
    output.fit = MeasureFit(output.targets, output.results);
    // In tenths of a pixel, as the path is scaled.
    return AttributeNear(DrawFit({output}), "class=\"points\"", "stroke-width") / 10;
  };
  EXPECT_GE(width(57), 5.0);
  EXPECT_GT(width(1000), width(11383));
  EXPECT_LE(width(11383), 2.0);
}

// The figures are stored iteration by iteration, one per output: 0.5 and 0.4 belong to iteration
// 1, 0.125 and 0.2 to iteration 3.
TEST(DrawLearningCurve, TheBestIterationsLineStaysOutOfTheLegend) {
  const std::vector<double> rmse = {0.5, 0.4, 0.25, 0.3, 0.125, 0.2};  // 3 iterations of 2 outputs
  const std::vector<double> validation = {0.5, 0.45, 0.3, 0.35, 0.25, 0.3};
  // The first and the last of the three iterations move the line to different places across the
  // plot, once without and once with the validation curves, whose entries make the legend longer
  // and wider.
  for (const bool validated : {false, true})
    for (const int best : {1, 3}) {
      SCOPED_TRACE(std::to_string(best) + (validated ? " with validation rows" : ""));
      const std::string svg = DrawLearningCurve(rmse, 2, best, "t", validated ? validation : std::vector<double>{});
      // The legend's last line is output 2's, the lowest.
      const std::string last = validated ? ">output 2, validation<" : ">output 2<";
      const double legendBaseline = AttributeNear(svg, last, "y");
      const std::size_t line = svg.find("class=\"best\"");
      // Stops here when there is no such line, because the search below would otherwise start from
      // npos.
      ASSERT_NE(line, std::string::npos);
      // The 5 skips the blank, d, =, the quote and the M, so the text begins with the x of the
      // path's first point, and the y follows after the next blank.
      const std::string d = svg.substr(svg.find(" d=\"M", line) + 5);
      const double x = std::stod(d), top = std::stod(d.substr(d.find(' ')));
      const double legendRight = AttributeNear(svg, last, "x");
      // The legend is taken to reach 160 pixels to the left of its labels' x with the longer
      // validation labels and 90 without. In SVG y grows downwards, so a line that crosses this
      // stretch must start at a larger y than the legend's last baseline, with 3 pixels to spare,
      // while one beside it must start above that baseline.
      if (x > legendRight - (validated ? 160 : 90))
        EXPECT_GT(top, legendBaseline + 3) << "the line runs through the legend";
      else
        EXPECT_LT(top, legendBaseline) << "a line clear of the legend runs the plot's height";
    }
}

TEST(NettrainReport, UsageErrorsEndWithStatusTwo) {
  const ProcessResult none = RunProgram(kProgram, {}, "");
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  const std::string usage =
      "usage: nettrain_report [--fixed | --predictions] [--svg FILE] DIR | nettrain_report [--svg FILE] --curve "
      "NETWORK | nettrain_report [--svg FILE] --table OUT.csv";
  EXPECT_EQ(none.err, "nettrain_report: no data directory given (" + usage + ")\n");
  // Begins like --svg but is an option of its own and unknown, so it must not be taken for --svg
  // with something attached.
  const ProcessResult unknown = RunProgram(kProgram, {"--svgfile", "x", "dir"}, "");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "nettrain_report: unknown option \"--svgfile\" (" + usage + ")\n");
  const ProcessResult help = RunProgram(kProgram, {"--help"}, "");
  // Help that was asked for is a success: it goes to standard output with status 0, while the
  // usage after a mistake goes to standard error, on the same line as the complaint.
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Only the first line is compared, so the rest of the help can change freely. Were there no line
  // end, npos + 1 would be 0 and the empty text would fail the comparison.
  EXPECT_EQ(help.out.substr(0, help.out.find('\n') + 1),
            "Usage: nettrain_report [--fixed | --predictions] [--svg FILE] DIR\n");
}

// The bundled sample's targets and the named reference results of one
// trainer, copied into directory.
void CopySampleResults(const std::string& directory, const std::string& trainer,
                       const std::vector<std::string>& results) {
  // The targets may be copied over because the test below calls this twice for one directory, and
  // fs::copy_file throws when the file exists. The result files have different names for the two
  // trainers and need no such option.
  for (const char* name : {"o1.txt", "o2.txt"})
    fs::copy_file(std::string(SAMPLE_DIR) + "/" + name, directory + "/" + name, fs::copy_options::overwrite_existing);
  for (const std::string& name : results)
    fs::copy_file(kReference + "/" + trainer + "/" + name, directory + "/" + name);
}

TEST(NettrainReport, ReportsTheSampleReferenceResults) {
  ScratchDirectory work;
  CopySampleResults(work.path(), "nettrain", {"output1.txt", "output2.txt"});
  CopySampleResults(work.path(), "nettrain_fixed", {"Output", "Output2"});
  // Both trainers' results lie in the directory at this point, so the run also shows that without
  // --fixed only nettrain's files are reported.
  const ProcessResult run = RunProgram(kProgram, {work.path()}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, ReadFile(std::string(REPORT_FIXTURES) + "/nettrain.txt") + "wrote " + (work / "fit.svg") + "\n");
  // The picture in docs/usage.md is this one.
  EXPECT_EQ(ReadFile(work / "fit.svg"), ReadFile(FIT_PICTURE))
      << "docs/fit.svg is out of date: cmake --build build --target fit_picture";
  // The picture is given a name of its own by --svg, which must win over the default name that
  // --fixed has.
  const ProcessResult fixed = RunProgram(kProgram, {"--fixed", "--svg", work / "fixed.svg", work.path()}, "");
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.out,
            ReadFile(std::string(REPORT_FIXTURES) + "/nettrain_fixed.txt") + "wrote " + (work / "fixed.svg") + "\n");
}

// The plots of a picture and their dots, as the XML parser of Python reads
// them; also fails when a dot lies outside its frame.
std::map<std::string, int> DotsByPlot(const std::string& svg) {
  // The argument is the path of a picture, not its text. The script is expected to print one
  // plot's name and its number of dots on each line, which the loop below reads in pairs.
  const ProcessResult check = RunProgram(PYTHON3_EXE, {SVG_POINTS_SCRIPT, svg}, "");
  EXPECT_EQ(check.status, 0) << check.err;
  std::map<std::string, int> dots;
  std::istringstream lines(check.out);
  std::string plot;
  int count;
  while (lines >> plot >> count) dots[plot] = count;
  return dots;
}

TEST(NettrainReport, PictureIsWellFormedWithADotPerFiniteSample) {
  if (std::string(PYTHON3_EXE).empty()) GTEST_SKIP() << "no Python 3 to read the picture with";
  // The first output has 7 lines, but the NaN result and the infinite target leave 5 that can be
  // drawn; the second has all 7. Each output has two plots, the fit and the error by sample, with
  // the same number of dots.
  const std::map<std::string, int> small{{"fit-1", 5}, {"error-1", 5}, {"fit-2", 7}, {"error-2", 7}};
  const std::map<std::string, int> sample{{"fit-1", 11383}, {"error-1", 11383}, {"fit-2", 11383}, {"error-2", 11383}};
  ScratchDirectory work;
  WriteSmallDirectory(work.path());
  ASSERT_EQ(RunProgram(kProgram, {work.path()}, "").status, 0);
  EXPECT_EQ(DotsByPlot(work / "fit.svg"), small);
  EXPECT_EQ(DotsByPlot(FIT_PICTURE), sample);
}

// Predictions of any length and any number of outputs, each picture under
// its own name, and the warning for targets a sigmoid cannot reach.
TEST(NettrainReport, PredictionsOfAnyLengthAndOutputsInAPictureOfTheirOwn) {
  ScratchDirectory work;
  // More rows than the 11383 of the sample, so a bound on the number of values taken over from the
  // result files would show here.
  constexpr int kRows = 20000;
  for (int o = 1; o <= 3; ++o) {
    std::string targets, predictions;
    for (int r = 0; r < kRows; ++r) {
      // Runs from 0.25 to 0.745, and with the 0.125 added to output 2 up to 0.87. All of it lies
      // inside (0, 1), so the warning about a sigmoid's reach must stay away and standard error
      // must be empty.
      const double target = 0.25 + 0.5 * (r % 100) / 100.0;
      targets += std::to_string(target) + "\n";
      // std::to_string writes six digits after the point, the form that the reader of results
      // insists on. The values have three decimals, so nothing is lost, and the offset of 0.125
      // comes back as the rmse of output 2.
      predictions += std::to_string(target + (o == 2 ? 0.125 : 0.0)) + "\n";
    }
    WriteFile(work / ("o" + std::to_string(o) + ".txt"), targets);
    WriteFile(work / ("prediction" + std::to_string(o) + ".txt"), predictions);
  }
  WriteFile(work / "fit.svg", "nettrain's picture");
  const ProcessResult run = RunProgram(kProgram, {"--predictions", work.path()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> split;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);) split.push_back(line);
    return split;
  }();
  // The header, one line for each of the three outputs and the line that names the picture.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  // The first 43 characters reach to the end of the rmse column.
  EXPECT_EQ(lines[1].substr(0, 43), "prediction1.txt    20000         0 0.000000");
  EXPECT_EQ(lines[2].substr(0, 43), "prediction2.txt    20000         0 0.125000");
  EXPECT_EQ(lines[4], "wrote " + (work / "fit_predictions.svg"));
  EXPECT_EQ(ReadFile(work / "fit.svg"), "nettrain's picture");
  EXPECT_NE(ReadFile(work / "fit_predictions.svg").find("id=\"fit-3\""), std::string::npos);

  // The interval is open: 0.0 and 1.0 count as outside just as 1.5 does, and only 0.5 lies inside,
  // which gives 3 of 4. It is a warning only, so the status stays 0.
  WriteFile(work / "o1.txt", "0.0\n1.0\n1.5\n0.5\n");
  WriteFile(work / "prediction1.txt", "0.5\n0.5\n0.5\n0.5\n");
  // Outputs 2 and 3 have to go as well, targets and predictions, so that the report finds a single
  // output.
  for (const char* name : {"o2.txt", "prediction2.txt", "o3.txt", "prediction3.txt"}) fs::remove(work / name);
  const ProcessResult outside = RunProgram(kProgram, {"--predictions", work.path()}, "");
  EXPECT_EQ(outside.status, 0) << outside.err;
  EXPECT_EQ(outside.err,
            "nettrain_report: warning: 3 of the 4 targets lie outside (0, 1), which a sigmoid output never reaches: "
            "scale the targets into (0, 1) before training\n");

  // With the last prediction gone the targets are still there, yet that is an error and not an
  // empty table.
  fs::remove(work / "prediction1.txt");
  const ProcessResult none = RunProgram(kProgram, {"--predictions", work.path()}, "");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "nettrain_report: no prediction files in " + work.path() + " (run nettrain_predict first)\n");
}

TEST(NettrainReport, FixedResultsDrawNoLongerOverNettrainsPicture) {
  ScratchDirectory work;
  CopySampleResults(work.path(), "nettrain_fixed", {"Output", "Output2"});
  // Stands for the picture of an earlier run without --fixed. It has to survive, because each mode
  // has its own default name.
  WriteFile(work / "fit.svg", "nettrain's picture");
  const ProcessResult run = RunProgram(kProgram, {"--fixed", work.path()}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(work / "fit.svg"), "nettrain's picture");
  EXPECT_TRUE(Exists(work / "fit_fixed.svg"));
  EXPECT_EQ(run.out.substr(run.out.rfind("wrote ")), "wrote " + (work / "fit_fixed.svg") + "\n");
}

// The results mode takes its outputs from the network file of the run,
// or else from the result files present, never from two fixed names.
TEST(NettrainReport, ResultsOfAnyNumberOfOutputs) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // DIR stands for the directory
    int targets;                         // o1.txt ... of three samples each
    std::vector<std::string> results;    // of a perfect fit
    int networkOutputs;                  // 0: no network file beside them
    const char* network;                 // its name
    std::vector<std::string> reported;   // the table's lines, or empty
    std::string error;                   // else the message after "nettrain_report: "
  };
  // With a network file its number of outputs decides: with 3, a missing output3.txt is an error
  // though two results are there; with 1, the existing Output2 is passed over. Without one the
  // result files present decide, so three targets beside a single output1.txt make a report of one
  // line.
  const Case cases[] = {
      {"one output", {"DIR"}, 1, {"output1.txt"}, 0, "", {"output1.txt"}, ""},
      {"three outputs of nettrain_fixed",
       {"--fixed", "DIR"},
       3,
       {"Output", "Output2", "Output3"},
       0,
       "",
       {"Output", "Output2", "Output3"},
       ""},
      {"more targets than the results of a build of fewer outputs",
       {"DIR"},
       3,
       {"output1.txt"},
       0,
       "",
       {"output1.txt"},
       ""},
      {"a result file missing that the network file has",
       {"DIR"},
       3,
       {"output1.txt", "output2.txt"},
       3,
       "network.json",
       {},
       "cannot open DIR/output3.txt: No such file or directory (run nettrain first)"},
      {"an earlier run's result beyond the network file's outputs",
       {"--fixed", "DIR"},
       2,
       {"Output", "Output2"},
       1,
       "network_fixed.json",
       {"Output"},
       ""},
  };
  // Three samples fitted perfectly: errors 0, with the largest put at sample 0, and R² and both
  // shares 1. Each result file written below holds the same values as the targets, so this row
  // fits every reported output.
  const std::string row =
      "        3         0 0.000000 0.000000      0.000000         0  1.000000    1.000000    1.000000";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifndef NETTRAIN_READS_NETWORK_FILES
    if (c.networkOutputs != 0) continue;  // this build counts the result files alone
#endif
    ScratchDirectory work;
    for (int o = 0; o < c.targets; ++o) WriteFile(work / ColumnFileName(false, o), "0.25\n0.5\n0.75\n");
    for (const std::string& name : c.results) WriteFile(work / name, "0.250000\n0.500000\n0.750000\n");
    if (c.networkOutputs != 0) {
      NetworkFile network;
      // The last number is the outputs. The rest of the record is the least that makes a
      // consistent file: one iteration, with one rmse per output.
      network.shape = {2, 2, c.networkOutputs};
      network.parameters.assign(network.shape.size(), 0.5);
      network.bestParameters = network.parameters;
      network.program = "nettrain";
      network.iteration = 1;
      network.rmse.assign(static_cast<std::size_t>(c.networkOutputs), 0.25);
      network.bestIteration = 1;
      WriteFile(work / c.network, NetworkFileText(network));
    }
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments) arguments.push_back(Replace(a, "DIR", work.path()));
    const ProcessResult run = RunProgram(kProgram, arguments, "");
    if (!c.error.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "nettrain_report: " + Replace(c.error, "DIR", work.path()) + "\n");
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string picture = c.arguments[0] == "--fixed" ? "fit_fixed.svg" : "fit.svg";
    // A table of no outputs is the header alone, so the expected text does not repeat it. This
    // holds as long as no name is long enough to widen the first column.
    std::string expected = FormatTable({});
    for (const std::string& name : c.reported) {
      std::string padded = name;
      // The shorter names are filled up to 12 characters, so that the figures stand under their
      // headers as they do after output1.txt.
      padded.resize(12, ' ');
      expected += padded + row + "\n";
    }
    EXPECT_EQ(run.out, expected + "wrote " + (work / picture) + "\n");
    const std::string svg = ReadFile(work / picture);
    // Goes one past the number reported: each output must have its plot, and the next number must
    // have none. With one output, fit-1 has to be found and fit-2 must not be.
    for (std::size_t o = 1; o <= c.reported.size() + 1; ++o)
      EXPECT_EQ(svg.find("id=\"fit-" + std::to_string(o) + "\"") != std::string::npos, o <= c.reported.size()) << o;
  }
}

// A directory that an import wrote: the figures in the table's units, by
// the table's names. Results one tenth above their targets in the network's
// units lie range / 8 above them in the table's: 1 for yield, 1.25 for
// depth. The picture's axes are in those units too.
TEST(NettrainReport, ADirectoryOfATableIsReportedInItsUnits) {
  ScratchDirectory work;
  WriteFile(work / "o1.txt", "0.2\n0.4\n0.6\n0.8\n");
  WriteFile(work / "output1.txt", "0.300000\n0.500000\n0.700000\n0.900000\n");
  WriteFile(work / "o2.txt", "0.2\n0.4\n0.6\n0.8\n");
  WriteFile(work / "output2.txt", "0.100000\n0.300000\n0.500000\n0.700000\n");
  // The last two numbers of a column are the ends of its range in the table, which the network
  // sees as 0.1 and 0.9. An error of 0.1 is thus 0.1 / 0.8 of the range: 8 / 8 = 1 for yield and
  // 10 / 8 = 1.25 for depth. The rmse has no sign, so it does not matter that the results of
  // output 2 lie below their targets.
  TableFile table;
  table.source = "plants.csv";
  table.set = "validation";
  table.columns = {{"light", TableFile::kInput, "i1.txt", 0.0, 1.0},
                   {"yield", TableFile::kTarget, "o1.txt", 10.0, 18.0},
                   {"depth", TableFile::kTarget, "o2.txt", -5.0, 5.0}};
  table.records = table.kept = 4;
  table.setRecords = {0, 1, 2, 3};
  WriteFile(work / "table.json", TableFileText(table));
  const ProcessResult run = RunProgram(kProgram, {work.path()}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  // One line more than a plain report of two outputs: the first tells which units the figures are
  // in.
  ASSERT_EQ(out.size(), 5u) << run.out;
  EXPECT_EQ(out[0], "in the units of the table plants.csv, as " + (work / "table.json") + " scales them");
  EXPECT_EQ(out[2].substr(0, 47), "yield (output1.txt)        4         0 1.000000");
  EXPECT_EQ(out[3].substr(0, 47), "depth (output2.txt)        4         0 1.250000");
  const std::string svg = ReadFile(work / "fit.svg");
  EXPECT_NE(svg.find("yield"), std::string::npos);

  // Takes away depth, so the table describes one target while two outputs lie in the directory.
  // Reporting one in table units and the other in the network's would mix scales, so the run ends
  // with an error.
  table.columns.pop_back();
  WriteFile(work / "table.json", TableFileText(table));
  const ProcessResult fewer = RunProgram(kProgram, {work.path()}, "");
  EXPECT_EQ(fewer.status, 1);
  EXPECT_EQ(fewer.err, "nettrain_report: " + (work / "table.json") +
                           " names 1 target columns, but the directory holds 2 outputs\n");
}

// A table that nettrain_predict wrote: each "predicted NAME" against NAME,
// other columns passed over, a row without its target left out, in a
// semicolon table with decimal commas.
TEST(NettrainReport, APredictedTableIsReportedInItsUnits) {
  ScratchDirectory work;
  // For yield the pairs are 10 and 11, 20 and 19, and a missing target beside 31: two samples with
  // errors of 1 and -1, so the rmse is 1, and one row counted as nonfinite. Height agrees in all
  // three rows, row c included, because a gap in one column does not drop the row for the others.
  WriteFile(work / "plants-predicted.csv",
            "id;yield;height;predicted yield;predicted height\r\n"
            "a;10;1,5;11;1,5\r\n"
            "b;20;2,5;19;2,5\r\n"
            "c;;3;31;3\r\n");
  const ProcessResult run = RunProgram(kProgram, {"--table", work / "plants-predicted.csv"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  ASSERT_EQ(out.size(), 5u) << run.out;
  EXPECT_EQ(out[2].substr(0, 46), "predicted yield         2         1 1.000000 1");
  EXPECT_EQ(out[3].substr(0, 46), "predicted height        3         0 0.000000 0");
  EXPECT_EQ(out[4], "wrote " + (work / "plants-predicted_fit.svg"));

  // The second column holds estimates but lacks the prefix "predicted ", and the pairing goes by
  // names alone. It must end with an error and leave no picture behind.
  WriteFile(work / "plain.csv", "yield,estimate\n1,2\n");
  const ProcessResult plain = RunProgram(kProgram, {"--table", work / "plain.csv"}, "");
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "nettrain_report: " + (work / "plain.csv") +
                           ": line 1: no column \"predicted NAME\" beside a column NAME: not a table that "
                           "nettrain_predict wrote for rows with their targets\n");
  EXPECT_FALSE(Exists(work / "plain_fit.svg"));
}

// A build that takes the number of samples from the data trains on more
// rows than the built-in number: its network file tells the report how many
// it read.
TEST(NettrainReport, ResultsOfMoreSamplesThanTheBuiltInNumber) {
  ScratchDirectory work;
  // Goes past the built-in number by an arbitrary amount. Without a network file the report must
  // assume that the trainers stopped at RowsCapacity, and so it refuses the longer result file.
  const int rows = RowsCapacity + 617;
  std::string targets, results;
  for (int r = 0; r < rows; ++r) {
    targets += "0.5\n";
    results += "0.500000\n";
  }
  WriteFile(work / "o1.txt", targets);
  WriteFile(work / "output1.txt", results);
  const ProcessResult without = RunProgram(kProgram, {work.path()}, "");
  EXPECT_EQ(without.status, 1);
  EXPECT_EQ(without.err, "nettrain_report: " + (work / "output1.txt") + " holds " + std::to_string(rows) +
                             " values but the trainers read " + std::to_string(RowsCapacity) + " from " +
                             (work / "o1.txt") + ": they do not pair up sample by sample\n");
#ifdef NETTRAIN_READS_NETWORK_FILES
  NetworkFile network;
  network.shape = {1, 2, 1};
  network.parameters.assign(network.shape.size(), 0.5);
  network.bestParameters = network.parameters;
  network.program = "nettrain";
  network.iteration = 1;
  network.samples = rows;
  network.rmse = {0.0};
  network.bestIteration = 1;
  WriteFile(work / "network.json", NetworkFileText(network));
  const ProcessResult with = RunProgram(kProgram, {work.path()}, "");
  ASSERT_EQ(with.status, 0) << with.err;
  // The header line is skipped, then 21 characters are compared: 11 of the name, 5 blanks and a
  // count of five digits.
  EXPECT_EQ(with.out.substr(with.out.find('\n') + 1, 21), "output1.txt     " + std::to_string(rows));
#endif
}

TEST(NettrainReport, LearningCurveOfANetworkFile) {
  ScratchDirectory work;
  NetworkFile network;
  network.shape = {3, 2, 2};
  network.parameters.assign(network.shape.size(), 0.5);
  network.bestParameters = network.parameters;
  network.program = "nettrain";
  network.iteration = 4;
  // Two figures per iteration, in order: output 1 goes 0.25, 0.125, 0.0625, 0.09375 and output 2
  // goes 0.5, 0.375, 0.4375, 0.5. The best_rmse column shows the figures at the recorded best
  // iteration, 3, so output 2 gets 0.4375 although its own lowest was 0.375.
  network.rmse = {0.25, 0.5, 0.125, 0.375, 0.0625, 0.4375, 0.09375, 0.5};
  network.bestIteration = 3;
  WriteFile(work / "network.json", NetworkFileText(network));
  const ProcessResult run = RunProgram(kProgram, {"--curve", work / "network.json"}, "");
#ifndef NETTRAIN_READS_NETWORK_FILES
  // Leaves the test in builds without network files, where none of the checks below could hold.
  GTEST_SKIP() << "this build reads no network files";
#endif
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "output   first_rmse    best_rmse    last_rmse  (best iteration 3 of 4)\n"
            "     1     0.250000     0.062500     0.093750\n"
            "     2     0.500000     0.437500     0.500000\n"
            "wrote " +
                (work / "network_curve.svg") + "\n");
  const std::string svg = ReadFile(work / "network_curve.svg");
  EXPECT_NE(svg.find("id=\"rmse-1\""), std::string::npos);
  EXPECT_NE(svg.find("id=\"rmse-2\""), std::string::npos);

  // A record without validation rows must not bring up an empty curve or a legend entry for them.
  EXPECT_EQ(svg.find("validation"), std::string::npos);

  // With validation rows, their curve beside each training curve, their
  // figures beside the training rows', and the set that chose the best.
  network.validationSamples = 9;
  // Laid out like the training figures, so iteration 3 holds 0.125 and 0.46875, which are the
  // best_valid entries expected below.
  network.validationRmse = {0.25, 0.5, 0.1875, 0.4375, 0.125, 0.46875, 0.15625, 0.5};
  WriteFile(work / "validated.json", NetworkFileText(network));
  const ProcessResult validated = RunProgram(kProgram, {"--curve", work / "validated.json"}, "");
  ASSERT_EQ(validated.status, 0) << validated.err;
  EXPECT_EQ(validated.out,
            "output   first_rmse    best_rmse    last_rmse  first_valid   best_valid   last_valid  (best iteration 3 "
            "of 4, chosen on 9 validation rows)\n"
            "     1     0.250000     0.062500     0.093750     0.250000     0.125000     0.156250\n"
            "     2     0.500000     0.437500     0.500000     0.500000     0.468750     0.500000\n"
            "wrote " +
                (work / "validated_curve.svg") + "\n");
  const std::string both = ReadFile(work / "validated_curve.svg");
  for (const char* id : {"id=\"rmse-1\"", "id=\"rmse-2\"", "id=\"validation-rmse-1\"", "id=\"validation-rmse-2\"",
                         "best iteration 3 (lowest sum of squared errors on the validation rows)"})
    EXPECT_NE(both.find(id), std::string::npos) << id;

  // Of a table's network the record is in the targets as scaled, and the
  // curve says so.
  network.table = TableScaling{"plants.csv",
                               {{"a", TableFile::kInput, "i1.txt", 0.0, 1.0},
                                {"b", TableFile::kInput, "i2.txt", 0.0, 1.0},
                                {"c", TableFile::kInput, "i3.txt", 0.0, 1.0},
                                {"yield", TableFile::kTarget, "o1.txt", 1.0, 8.0},
                                {"height", TableFile::kTarget, "o2.txt", 0.0, 3.0}}};
  // The scaling names three inputs and two targets, in agreement with the network's shape of 3
  // inputs and 2 outputs.
  WriteFile(work / "table.json", NetworkFileText(network));
  const ProcessResult scaled = RunProgram(kProgram, {"--curve", work / "table.json"}, "");
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  EXPECT_EQ(scaled.out.substr(0, scaled.out.find('\n')),
            "in the network's units: the targets of the table plants.csv scaled into [0.1, 0.9]");
  // The scaling is taken out again so that the two broken files below differ from a plain record
  // only in what each is meant to show.
  network.table.reset();

  // The record has 4 iterations, so the figures of a fifth would be read from behind its end. The
  // number must be refused before it is used as an index.
  network.bestIteration = 5;
  WriteFile(work / "beyond.json", NetworkFileText(network));
  const ProcessResult beyond = RunProgram(kProgram, {"--curve", work / "beyond.json"}, "");
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.err, "nettrain_report: " + (work / "beyond.json") +
                            ": best.iteration is 5, not one of the record's 4 iterations\n");
  EXPECT_FALSE(Exists(work / "beyond_curve.svg"));

  // The first 100 characters leave the JSON unfinished, so the run fails while reading, before the
  // best iteration, still 5, is compared with the record.
  WriteFile(work / "cut.json", NetworkFileText(network).substr(0, 100));
  const ProcessResult cut = RunProgram(kProgram, {"--curve", work / "cut.json"}, "");
  EXPECT_EQ(cut.status, 1);
  // The length is that of the program's name with its colon and blank, 17, the directory,
  // "/cut.json", 9, and the colon and blank behind it, 2. What the reader says about the broken
  // text is left open; only the file's name in front and the single line are fixed.
  EXPECT_EQ(cut.err.substr(0, 18 + work.path().size() + 10), "nettrain_report: " + (work / "cut.json") + ": ");
  EXPECT_EQ(std::count(cut.err.begin(), cut.err.end(), '\n'), 1);
  EXPECT_FALSE(Exists(work / "cut_curve.svg"));
}

}  // namespace

#include "dataset.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "support.h"

namespace {

// The tests that read into Input and Output themselves find them at the
// built-in sizes, as LoadDataSet leaves them.
class BuiltInSizes : public ::testing::Environment {
 public:
  void SetUp() override {
    Input.Reset(RowsCapacity, ColumnsInput);
    Output.Reset(RowsCapacity, ColumnsOutput);
  }
};
const ::testing::Environment* const kBuiltInSizes = ::testing::AddGlobalTestEnvironment(new BuiltInSizes);

void ClearColumn(int column) {
  for (int r = 0; r < Input.rows; ++r) Input[r][column] = 0.0;
}

struct ColumnCase {
  const char* name;
  std::string text;
  std::vector<double> values;  // what the column holds; every later row stays 0.0
  std::string stopped;         // why reading stopped, as the warning says it
};

TEST(LoadColumn, ReadsTheColumnGrammar) {
  const std::string digits300(300, '0');
  // clang-format off
  const ColumnCase cases[] = {
      {"plain lines", "1\n2\n3\n", {1, 2, 3}, "the file ends after line 3"},
      {"no final line end", "1\n2", {1, 2}, "the file ends after line 2"},
      {"CR LF line ends", "0.25\r\n-4\r\n", {0.25, -4}, "the file ends after line 2"},
      {"blank lines and blanks", "\n  1.5  \n\n\t-2\n\n", {1.5, -2}, "the file ends after line 5"},
      {"only blanks", " \n\t\n ", {}, "the file ends after line 3"},
      {"two numbers on a line", "1 2\n3\n", {1, 2, 3}, "the file ends after line 2"},
      {"signs, points and exponents", "1e-3\n-.5\n+2\n5.\n1E+2\n-7e1\n", {1e-3, -0.5, 2, 5, 100, -70},
       "the file ends after line 6"},
      {"a word ends the useful part", "1\n2\nabc\n4\n", {1, 2}, "reading stopped at line 3, at \"abc\""},
      {"nan is not a number", "1\nnan\n3\n", {1}, "reading stopped at line 2, at \"nan\""},
      {"inf is not a number", "1\n-inf\n3\n", {1}, "reading stopped at line 2, at \"-inf\""},
      {"a hex float stops after its 0", "1\n0x1p3\n5\n", {1, 0}, "reading stopped at line 2, at \"x1p3\""},
      {"an exponent needs digits", "1\n2e\n3\n", {1, 2}, "reading stopped at line 2, at \"e\""},
      {"an exponent sign needs digits", "1\n2e+\n3\n", {1, 2}, "reading stopped at line 2, at \"e+\""},
      {"a lone sign", "1\n-\n3\n", {1}, "reading stopped at line 2, at \"-\""},
      {"a lone point", "1\n.\n3\n", {1}, "reading stopped at line 2, at \".\""},
      {"a second point starts the next number", "1.2.3\n", {1.2, 0.3}, "the file ends after line 1"},
      {"a comma ends the number", "1,5\n7\n", {1}, "reading stopped at line 1, at \",5\""},
      // The 0 before a decimal comma is a number of its own.
      {"a decimal comma", "0.5\n0,25\n0,125\n", {0.5, 0}, "reading stopped at line 2, at \",25\""},
      {"a header line", "value\r\n1\r\n", {}, "reading stopped at line 1, at \"value\""},
      {"a long line is cut", "1\n" + std::string(30, 'w') + " x\n", {1},
       "reading stopped at line 2, at \"" + std::string(24, 'w') + "\"..."},
      {"bytes of no text", "1\n\x01\"\\\xff\n", {1}, "reading stopped at line 2, at \"\\x01\\\"\\\\\\xff\""},
      {"empty file", "", {}, "the file is empty"},
      // Lines end in LF, CR LF or CR alone (old Mac files), in any mixture.
      {"CR line ends", "0.1\r0.2\r0.3\rabc", {0.1, 0.2, 0.3}, "reading stopped at line 4, at \"abc\""},
      {"CR line ends to the end", "1\r2\r", {1, 2}, "the file ends after line 2"},
      {"mixed line ends", "1\r\n2\r3\n\rx\n", {1, 2, 3}, "reading stopped at line 5, at \"x\""},
      // A UTF-8 byte-order mark, which Windows editors write, at the start
      // only; elsewhere its bytes are no number.
      {"a UTF-8 byte-order mark", "\xef\xbb\xbf" "0.5\r\n0.25\r\n", {0.5, 0.25}, "the file ends after line 2"},
      {"a UTF-8 byte-order mark before a word", "\xef\xbb\xbfword\n", {}, "reading stopped at line 1, at \"word\""},
      {"a UTF-8 byte-order mark inside", "1\n\xef\xbb\xbf" "2\n", {1},
       "reading stopped at line 2, at \"\\xef\\xbb\\xbf2\""},
      // Zero bytes, but not in every other place of the first line.
      {"NUL bytes", std::string("1\n\0\0002\n", 6), {1}, "reading stopped at line 2, at \"\\x00\\x002\""},
      {"long digit strings", "1" + digits300 + "\n0." + digits300 + "1\n", {1e300, 1e-301},
       "the file ends after line 2"},
      {"beyond the range of a double", "1e400\n-1e400\n1e-400\n4.9e-324\n", {HUGE_VAL, -HUGE_VAL, 0, 4.9e-324},
       "the file ends after line 4"},
  };
  // clang-format on
  ScratchDirectory dir;
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearColumn(1);
    Input[0][1] = -9;  // a stale value survives only where nothing is read
    WriteFile(dir / "column.txt", c.text);
    const ColumnLoad load = LoadColumn(dir / "column.txt", Input, 1);
    EXPECT_EQ(load.held, static_cast<int>(c.values.size()));
    EXPECT_EQ(load.stopped, c.stopped);
    for (std::size_t r = 0; r < c.values.size(); ++r) EXPECT_EQ(Input[r][1], c.values[r]) << "row " << r;
    if (c.values.empty()) {
      EXPECT_EQ(Input[0][1], -9);
    }
    for (int r = static_cast<int>(c.values.size()) + (c.values.empty() ? 1 : 0); r < RowsCapacity; ++r)
      ASSERT_EQ(Input[r][1], 0.0) << "row " << r;
  }
}

// Every number must read as strtod reads it, bit for bit, on both sides of
// each limit of the short road (at most 2^53 in its digits, a decimal
// exponent within 22 of 0) and on numbers of the sample's form.
TEST(ReadColumn, ReadsEveryNumberAsStrtodDoes) {
  // clang-format off
  std::vector<std::string> numbers = {
      "0.134364", "-0.0", "0", "+0.5", "-.5", "5.", "007.250", "1e0", "1E+00", "1e-000",
      "9007199254740992", "9007199254740993", "90071992547409.92", "9007199254740992e22", "9007199254740993e-22",
      "1e22", "1e23", "1e-22", "1e-23", "123456789012345678", "0.1234567890123456789", "4.9e-324", "1e308",
      "1.7976931348623157e308", "2.2250738585072014e-308", "1e1000", "1e-1000", "0.00000000000000000000001",
      "100000000000000000000000", "3.0000000000000004", "0.30000000000000004", "1e0005", "-7e1"};
  // clang-format on
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 20000; ++i) {
    // The sample's form, and up to 17 significant digits with any point and
    // a small exponent.
    char line[64];
    std::snprintf(line, sizeof line, "%.6f", std::uniform_real_distribution<double>(0.0, 1.0)(random));
    numbers.push_back(line);
    const std::string digits = std::to_string(random() % 100000000000000000ull);
    const std::size_t point = random() % (digits.size() + 1);
    std::snprintf(line, sizeof line, "%s%s.%se%d", random() % 2 ? "-" : "", digits.substr(0, point).c_str(),
                  digits.substr(point).c_str(), static_cast<int>(random() % 61) - 30);
    numbers.push_back(line);
  }
  std::string text;
  for (const std::string& number : numbers) text += number + "\n";
  std::vector<double> values(numbers.size());
  const ColumnRead read = ReadColumn(text, values.data(), 1, static_cast<int>(values.size()));
  ASSERT_EQ(read.count, static_cast<int>(numbers.size()));
  for (std::size_t n = 0; n < numbers.size(); ++n) {
    const double expected = std::strtod(numbers[n].c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&values[n], &expected, sizeof expected), 0)
        << numbers[n] << " read as " << std::hexfloat << values[n] << ", not " << expected;
  }
}

TEST(LoadColumn, ReadsExactlyTheCapacityAndNoOtherColumn) {
  ScratchDirectory dir;
  std::string text;
  for (int r = 0; r < RowsCapacity + 10; ++r) text += std::to_string(r) + "\n";
  WriteFile(dir / "long.txt", text);
  for (int r = 0; r < Output.rows; ++r) Output[r][0] = Output[r][1] = -1.0;
  const ColumnLoad load = LoadColumn(dir / "long.txt", Output, 1);
  EXPECT_EQ(load.held, RowsCapacity);
  EXPECT_EQ(load.stopped, "");
  for (int r = 0; r < RowsCapacity; ++r) {
    ASSERT_EQ(Output[r][1], r);
    ASSERT_EQ(Output[r][0], -1.0);
  }
}

// A file whose size is not known is read in pieces until more bytes could
// not change its values, and no further: an endless stream ends its read.
TEST(LoadColumn, ReadsAStreamOnlyAsFarAsItsColumn) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has neither named pipes in the file system nor /dev/zero";
#else
  ScratchDirectory dir;
  const std::string fifo = dir / "stream.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Lines of 101 bytes, so that the first piece of 1 MiB ends inside line
  // 10382, right after the e of its exponent: the number there is 1e1, not 1.
  std::string text;
  for (int r = 0; r < RowsCapacity; ++r) {
    char line[128];
    std::snprintf(line, sizeof line, "%0100d\n", r);
    if (r == 10381) std::snprintf(line, sizeof line, "%094de1    \n", 1);
    text += line;
  }
  ASSERT_EQ(text.substr(1 << 20, 1), "1");
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int out = open(fifo.c_str(), O_WRONLY);
    if (out < 0) return;
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t wrote = write(out, text.data() + at, text.size() - at);
      if (wrote <= 0) break;
      at += static_cast<std::size_t>(wrote);
    }
    const std::string more(4096, '7');
    while (write(out, more.data(), more.size()) > 0) {
    }
    close(out);
  });
  const ColumnLoad load = LoadColumn(fifo, Input, 2);
  writer.join();
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(load.held, RowsCapacity);
  for (int r = 0; r < RowsCapacity; ++r) ASSERT_EQ(Input[r][2], r == 10381 ? 10.0 : r) << "row " << r;
  // A device of endless NUL bytes: the first of them ends the reading.
  const ColumnLoad zeros = LoadColumn("/dev/zero", Input, 2);
  EXPECT_EQ(zeros.held, 0);
  std::string shown;
  for (int i = 0; i < 24; ++i) shown += "\\x00";
  EXPECT_EQ(zeros.stopped, "reading stopped at line 1, at \"" + shown + "\"...");
#endif
}

// However long a file or stream of blanks, it is read no further than
// MostColumnBytes.
TEST(LoadColumn, ReadsNoFurtherThanTheByteLimit) {
  ScratchDirectory dir;
  const std::size_t most = MostColumnBytes(RowsCapacity);
  WriteFile(dir / "blank.txt", "0.5\n" + std::string(most + 1000, '\n'));
  const ColumnLoad load = LoadColumn(dir / "blank.txt", Input, 0);
  EXPECT_EQ(load.held, 1);
  EXPECT_EQ(load.stopped, "reading stopped after " + std::to_string(most) + " bytes, at line " +
                              std::to_string(most - 2) + ", more than any column needs for its values");
}

TEST(LoadColumn, RefusesUtf16) {
  ScratchDirectory dir;
  // clang-format off
  const std::string utf16[] = {
      std::string("\xff\xfe" "0\0.\0" "5\0\n\0", 10),  // with the byte-order mark, little-endian
      std::string("\xfe\xff", 2),                   // the big-endian mark alone
      std::string("0\0.\0" "5\0\r\0\n\0", 10),      // little-endian, no mark
      std::string("\0" "0\0.\0" "5\0\n", 8),          // big-endian, no mark
  };
  // clang-format on
  for (const std::string& text : utf16) {
    SCOPED_TRACE(Quoted(text));
    WriteFile(dir / "wide.txt", text);
    try {
      LoadColumn(dir / "wide.txt", Input, 0);
      ADD_FAILURE() << "read";
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()),
                (dir / "wide.txt") + " is UTF-16 text, which the column files cannot be: save it as UTF-8 or ANSI");
    }
  }
}

TEST(LineNumberAt, CountsEveryKindOfLineEnd) {
  const std::string text = "a\nb\r\nc\rd\r\r\ne";
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2},  {4, 2},  {5, 3},
                                                       {7, 4}, {8, 4}, {9, 5}, {10, 5}, {11, 6}, {99, 6}};
  for (const auto& [offset, line] : cases) EXPECT_EQ(LineNumberAt(text, offset), line) << offset;
}

TEST(LoadColumn, FailuresNameThePathAndTheReason) {
  ScratchDirectory dir;
  const std::string missing = dir / "missing.txt";
  try {
    LoadColumn(missing, Input, 0);
    FAIL() << "no error for a missing file";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open " + missing + ": No such file or directory");
  }
  try {
    LoadColumn(missing, Input, 0, " (a note)");
    FAIL() << "no error for a missing file";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open " + missing + ": No such file or directory (a note)");
  }
  try {
    LoadColumn(dir.path(), Input, 0);
    FAIL() << "no error for a directory";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), kReadingADirectory + " " + dir.path() + ": " + kIsADirectory);
  }
}

TEST(CopyDataSet, CopiesEveryElement) {
  for (int r = 0; r < RowsCapacity; ++r) {
    for (int c = 0; c < ColumnsInput; ++c) Input[r][c] = r + 0.25 * c;
    for (int c = 0; c < ColumnsOutput; ++c) Output[r][c] = -r - 0.5 * c;
  }
  const DataSet data = CopyDataSet();
  for (int r = 0; r < RowsInput; ++r) {
    for (int c = 0; c < ColumnsInput; ++c) ASSERT_EQ(data.in[r][c], Input[r][c]);
    for (int c = 0; c < ColumnsOutput; ++c) ASSERT_EQ(data.out[r][c], Output[r][c]);
  }
}

}  // namespace

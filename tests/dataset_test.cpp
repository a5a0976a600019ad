#include "dataset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "error.h"
#include "support.h"

namespace {

void ClearColumn(int column) {
  for (auto& row : Input) row[column] = 0.0;
}

struct ColumnCase {
  const char* name;
  std::string text;
  std::vector<double> values;  // what the column holds; every later row stays 0.0
};

TEST(LoadColumn, ReadsTheColumnGrammar) {
  const std::string digits300(300, '0');
  const ColumnCase cases[] = {
      {"plain lines", "1\n2\n3\n", {1, 2, 3}},
      {"no final line end", "1\n2", {1, 2}},
      {"CR LF line ends", "0.25\r\n-4\r\n", {0.25, -4}},
      {"blank lines and blanks", "\n  1.5  \n\n\t-2\n\n", {1.5, -2}},
      {"two numbers on a line", "1 2\n3\n", {1, 2, 3}},
      {"signs, points and exponents", "1e-3\n-.5\n+2\n5.\n1E+2\n-7e1\n", {1e-3, -0.5, 2, 5, 100, -70}},
      {"a word ends the useful part", "1\n2\nabc\n4\n", {1, 2}},
      {"nan is not a number", "1\nnan\n3\n", {1}},
      {"inf is not a number", "1\n-inf\n3\n", {1}},
      {"a hex float stops after its 0", "1\n0x1p3\n5\n", {1, 0}},
      {"an exponent needs digits", "1\n2e\n3\n", {1, 2}},
      {"an exponent sign needs digits", "1\n2e+\n3\n", {1, 2}},
      {"a lone sign", "1\n-\n3\n", {1}},
      {"a lone point", "1\n.\n3\n", {1}},
      {"a second point starts the next number", "1.2.3\n", {1.2, 0.3}},
      {"a comma ends the number", "1,5\n7\n", {1}},
      {"empty file", "", {}},
      {"long digit strings", "1" + digits300 + "\n0." + digits300 + "1\n", {1e300, 1e-301}},
  };
  ScratchDirectory dir;
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    ClearColumn(1);
    Input[0][1] = -9;  // a stale value survives only where nothing is read
    WriteFile(dir / "column.txt", c.text);
    const int read = LoadColumn(dir / "column.txt", Input, 1);
    EXPECT_EQ(read, static_cast<int>(c.values.size()));
    for (std::size_t r = 0; r < c.values.size(); ++r) EXPECT_EQ(Input[r][1], c.values[r]) << "row " << r;
    if (c.values.empty()) {
      EXPECT_EQ(Input[0][1], -9);
    }
    for (int r = static_cast<int>(c.values.size()) + (c.values.empty() ? 1 : 0); r < RowsCapacity; ++r)
      ASSERT_EQ(Input[r][1], 0.0) << "row " << r;
  }
}

TEST(LoadColumn, ReadsExactlyTheCapacityAndNoOtherColumn) {
  ScratchDirectory dir;
  std::string text;
  for (int r = 0; r < RowsCapacity + 10; ++r) text += std::to_string(r) + "\n";
  WriteFile(dir / "long.txt", text);
  for (auto& row : Output) row[0] = row[1] = -1.0;
  EXPECT_EQ(LoadColumn(dir / "long.txt", Output, 1), RowsCapacity);
  for (int r = 0; r < RowsCapacity; ++r) {
    ASSERT_EQ(Output[r][1], r);
    ASSERT_EQ(Output[r][0], -1.0);
  }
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

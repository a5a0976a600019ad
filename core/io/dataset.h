// The data set: its column files and the rows read from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuration.h"

// The data set as read from the column files; 0.0 until a value arrives.
extern double Input[RowsCapacity][ColumnsInput];
extern double Output[RowsCapacity][ColumnsOutput];

// The white space of the column files and of the console: blank, tab, line
// feed, vertical tab, form feed and carriage return.
constexpr bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where reading a column text ended: how many numbers it gave, and the
// offset where reading stopped. That is the first byte after the blanks that
// follow the last number when it does not begin a number, the text's size
// when only blanks follow, and the end of the last number when count numbers
// were read.
struct ColumnRead {
  int count;
  std::size_t stop;
};

// Reads up to count numbers from text into first[0], first[stride], ...
// A number is an optional sign, digits with at most one full stop and at
// least one digit, and an optional exponent (e or E, optional sign, digits);
// white space around it, line ends included, is skipped. Reading stops for
// good at the end of the text or at the first text that does not begin a
// number; the elements after that keep their values.
ColumnRead ReadColumn(std::string_view text, double* first, int stride, int count);

// What LoadColumn found in a column file: how many values it held and, when
// that is fewer than RowsCapacity, why reading stopped ("the file is empty",
// "the file ends after line 100", "reading stopped at line 2, at \",25\"").
struct ColumnLoad {
  int held;
  std::string stopped;
};

// Reads the column file at path into the given column of target's rows
// (RowsCapacity values); the rows after the values it held keep 0.0. Throws
// RunError when the file cannot be opened (with openFailureNote after the
// reason) or read.
template <int Width>
ColumnLoad LoadColumn(const std::string& path, double (&target)[RowsCapacity][Width], int column,
                      const std::string& openFailureNote = "");

extern template ColumnLoad LoadColumn<ColumnsInput>(const std::string&, double (&)[RowsCapacity][ColumnsInput], int,
                                                    const std::string&);
extern template ColumnLoad LoadColumn<ColumnsOutput>(const std::string&, double (&)[RowsCapacity][ColumnsOutput],
                                                     int, const std::string&);
extern template ColumnLoad LoadColumn<1>(const std::string&, double (&)[RowsCapacity][1], int, const std::string&);

// Loads the five column files from directory (which ends in "/") into Input
// and Output, and prints one warning line on standard error, prefixed with
// program, for every file that holds fewer than RowsCapacity values, saying
// where its reading stopped. openFailureNote goes after the reason when a
// file cannot be opened. Returns each file's name and how many values it held.
std::vector<std::pair<std::string, int>> LoadDataSet(const std::string& directory, const char* program,
                                                     const std::string& openFailureNote = "");

// Every value of the column file at path, however many it holds, by the
// grammar of ReadColumn. Throws RunError when the file cannot be opened or
// read, or holds text that does not begin a number ("PATH: reading stopped
// at line 2, at \",25\"").
std::vector<double> ReadWholeColumn(const std::string& path);

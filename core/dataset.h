// Configuration of the network and the data set it trains on.
#pragma once

#include <cstdio>
#include <string>

#include "matrix.h"

// Shapes, the same in both programs: N samples, I inputs, H hidden, O outputs.
constexpr int RowsInput = 11383;
constexpr int ColumnsInput = 3;
constexpr int ColumnsOutput = 2;
constexpr int RowsOutput = 11383;
constexpr int neuronHiddenLayer = 50;
constexpr double mu = 0.5;

// Every column file is read for exactly this many values.
constexpr int RowsCapacity = 11383;

static_assert(RowsOutput == RowsInput && RowsInput <= RowsCapacity);
static_assert(RowsInput >= 3, "the progress line shows samples 0 to 2");
static_assert(ColumnsOutput == 2, "there are two result files");

// The data set as read from the column files; 0.0 until a value arrives.
extern double Input[RowsCapacity][ColumnsInput];
extern double Output[RowsCapacity][ColumnsOutput];

// The white space of the column files and of the console: blank, tab, line
// feed, vertical tab, form feed and carriage return.
constexpr bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Reads up to count numbers from file into first[0], first[stride], ...,
// and returns how many it read. A number is an optional sign, digits with at
// most one full stop and at least one digit, and an optional exponent (e or E,
// optional sign, digits); white space around it, line ends included, is
// skipped. Reading stops for good at the end of the file or at the first text
// that does not begin a number; the elements after that keep their values.
int ReadColumn(std::FILE* file, double* first, int stride, int count);

// Reads the column file at path into the given column of target's rows
// (RowsCapacity values). Returns how many values the file held; the rows
// after them keep 0.0. Throws RunError when the file cannot be opened or read.
template <int Width>
int LoadColumn(const std::string& path, double (&target)[RowsCapacity][Width], int column);

extern template int LoadColumn<ColumnsInput>(const std::string&, double (&)[RowsCapacity][ColumnsInput], int);
extern template int LoadColumn<ColumnsOutput>(const std::string&, double (&)[RowsCapacity][ColumnsOutput], int);

// Loads the five column files from directory (which ends in "/") into Input
// and Output, and prints one warning line on standard error, prefixed with
// program, for every file that holds fewer than RowsCapacity values.
void LoadDataSet(const std::string& directory, const char* program);

// The data set as row matrices: in is RowsInput x ColumnsInput, out is
// RowsOutput x ColumnsOutput.
struct DataSet {
  OwnedMatrix in;
  OwnedMatrix out;
};
DataSet CopyDataSet();

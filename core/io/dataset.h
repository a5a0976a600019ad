// The data set: its column files and the rows read from them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuration.h"

// A table of doubles read from column files: rows x columns, row-major,
// element [r][c]. Every column file fills one column.
struct ColumnArray {
  ColumnArray() = default;
  ColumnArray(int rows, int columns) { Reset(rows, columns); }
  // rows x columns elements, all 0.0. Throws RunError "cannot allocate ..."
  // when they do not fit in memory.
  void Reset(int rows, int columns);
  double* operator[](int r) { return values.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns); }
  const double* operator[](int r) const {
    return values.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns);
  }
  const double* data() const { return values.data(); }

  int rows = 0, columns = 0;
  std::vector<double> values;
};

// The data set as read from the column files; 0.0 until a value arrives.
// Empty until LoadDataSet sizes them: sized before main, they would take
// memory where a failure to get it cannot end the run with its one line.
extern ColumnArray Input;
extern ColumnArray Output;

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

// Whether text, less blanks (spaces) around it, is one number of the column
// grammar; if so, value receives its value as ReadColumn reads it, bit for
// bit (an infinity beyond a double's range).
bool ReadNumber(std::string_view text, double& value);

// The text of a file after a UTF-8 byte-order mark at its start. A UTF-16
// file (LoadColumn tells it as below) is refused with the trainers' one line
// naming path.
std::string_view ColumnBody(const std::string& path, std::string_view text);

// What LoadColumn found in a column file: how many values it held and, when
// that is fewer than it was asked for, why reading stopped ("the file is
// empty", "the file ends after line 100", "reading stopped at line 2, at
// \",25\"").
struct ColumnLoad {
  int held;
  std::string stopped;
};

// The line that offset in text lies on, counting from 1, for every message
// that names a line: a line ends in LF, CR LF or CR alone.
std::size_t LineNumberAt(std::string_view text, std::size_t offset);

// The most bytes of a column file that LoadColumn reads for the given number
// of values: 1 KiB per value and 1 MiB besides, far more than any column's
// values need. A file or stream that goes on beyond it is read no further.
std::size_t MostColumnBytes(int values);

// Whether text, the start of a file, is UTF-16: it begins with a UTF-16
// byte-order mark, or its first line (up to 256 bytes) has a zero byte in
// every other place and none in the others, as ASCII text has in UTF-16.
bool IsUtf16(std::string_view text);

// Reads the column file at path into the given column of target's rows
// (target.rows values); the rows after the values it held keep their values.
// A UTF-8 byte-order mark at its start is passed over. Throws RunError when
// the file cannot be opened (with openFailureNote after the reason when
// there is no such file) or read,
// or is UTF-16 (LoadColumn tells it by a UTF-16 byte-order mark, or by a
// zero byte in every other place of its first line).
ColumnLoad LoadColumn(const std::string& path, ColumnArray& target, int column,
                      const std::string& openFailureNote = "");

// The most values and bytes that LoadWholeColumn reads of one column file.
constexpr std::size_t kMostWholeColumnValues = 100000000;
constexpr std::size_t kMostWholeColumnBytes = std::size_t{1} << 30;

// Every value of the column file at path, up to the first text that does not
// begin a number. Throws as LoadColumn does, and RunError when the file goes
// on beyond kMostWholeColumnValues values or kMostWholeColumnBytes bytes.
// stopped, when given, receives where reading stopped when text follows the
// values ("reading stopped at line 2, at \",25\""), and nothing when only
// blanks do.
std::vector<double> LoadWholeColumn(const std::string& path, const std::string& openFailureNote = "",
                                    std::string* stopped = nullptr);

// The same values where they were read: count of them from values on, in
// room for as many as the file could hold, whose pages beyond them are never
// touched. Spares the copy into a vector of a column read once.
struct WholeColumn {
  std::unique_ptr<double[]> values;
  std::size_t count = 0;
};
WholeColumn ReadWholeColumn(const std::string& path, const std::string& openFailureNote = "",
                            std::string* stopped = nullptr);

// The sizes of a data set: samples, inputs and outputs; kAutoSize for any of
// them takes it from the column files.
constexpr int kAutoSize = 0;
struct DataShape {
  int samples = kAutoSize;
  int inputs = kAutoSize;
  int outputs = kAutoSize;
  friend bool operator==(const DataShape&, const DataShape&) = default;
};

// The name of the column file of input k or output k, counted from 0:
// "i1.txt", "i2.txt", ... and "o1.txt", "o2.txt", ...
std::string ColumnFileName(bool input, int k);

// Loads the data set from the column files in directory (which ends in "/")
// into Input and Output, sized as wanted: the inputs i1.txt, i2.txt, ... and
// the outputs o1.txt, o2.txt, ..., read in that order. With a number of
// inputs or outputs of kAutoSize, the files up to the first number that has
// none; the first file is always read, so that its absence fails as any
// missing file does. With a number of samples, that many values of every
// file, and one warning line on standard error, prefixed with program, for
// every file that holds fewer, saying where its reading stopped; the rest of
// its column is 0.0. With kAutoSize, every value of every file, which must
// all hold the same number of values, at least 3: a RunError giving each
// file's count otherwise, and for a file whose reading stopped at text that
// does not begin a number, where and at what text. When they agree, such a
// file is told in one warning line as with a number of samples, and the
// rows after its numbers are not read. openFailureNote goes after the reason when a file
// cannot be opened. Returns the shape it loaded; shortFiles, when given,
// receives the paths that were warned about, and held each file's name with
// how many values it held (at most the number of samples).
DataShape LoadDataSet(const std::string& directory, const DataShape& wanted, const char* program,
                      const std::string& openFailureNote = "", std::vector<std::string>* shortFiles = nullptr,
                      std::vector<std::pair<std::string, int>>* held = nullptr);

// The name of the directory of validation rows beside the column files.
inline constexpr const char* kValidationDirectory = "validation";

// The validation set of a data set: rows x inputs and rows x outputs, read
// from the column files of its own; none when rows is 0.
struct ValidationSet {
  ColumnArray in, out;
  int rows() const { return in.rows; }
};

// Loads the validation set beside the data set that LoadDataSet loaded with
// the shape loaded from directory (which ends in "/"): the column files of
// the same names in directory + "validation/", by the same grammar, every
// value of each file, however many the build reads of the data set's, up to
// the limits of LoadWholeColumn. Without a directory of that name, none.
// Text after a file's numbers that does not begin a number gets one warning
// line on standard error, prefixed with program, and its values before it
// are the file's. counted says whether the numbers of inputs and outputs
// were counted from the files (kAutoSize): then a file beyond them in
// validation/ is refused too. Throws RunError, one line naming the file and
// the reason, when a file is missing, cannot be read or goes on too long,
// when a column file of the data set's counts is in validation/ beyond
// them, or when the files hold different numbers of values or none.
ValidationSet LoadValidationSet(const std::string& directory, const DataShape& loaded, const DataShape& counted,
                                const char* program, const std::string& openFailureNote = "");

// The built-in sizes: LoadDataSet(directory, {RowsCapacity, ColumnsInput,
// ColumnsOutput}, program, openFailureNote).
void LoadDataSet(const std::string& directory, const char* program, const std::string& openFailureNote = "");

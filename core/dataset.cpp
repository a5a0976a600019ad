#include "dataset.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "error.h"

double Input[RowsCapacity][ColumnsInput];
double Output[RowsCapacity][ColumnsOutput];

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }

const char* SkipDigits(const char* at, const char* end) {
  while (at != end && IsDigit(*at)) ++at;
  return at;
}

// The end of the number of the column grammar that starts at at, or at itself
// when no number starts there. The grammar, not the converter, decides where
// a number ends: from_chars would also take "inf", "nan" and more.
const char* NumberEnd(const char* at, const char* end) {
  const char* p = at;
  if (p != end && IsSign(*p)) ++p;
  const char* const integer = p;
  p = SkipDigits(p, end);
  std::ptrdiff_t digits = p - integer;
  if (p != end && *p == '.') {
    const char* const fraction = p + 1;
    p = SkipDigits(fraction, end);
    digits += p - fraction;
  }
  if (digits == 0) return at;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* exponent = p + 1;
    if (exponent != end && IsSign(*exponent)) ++exponent;
    const char* const exponentEnd = SkipDigits(exponent, end);
    // An e without digits is no exponent: the number ends before it, and
    // the next number would have to start at the e.
    if (exponentEnd != exponent) p = exponentEnd;
  }
  return p;
}

// The value of the number [first, last) of the grammar, correctly rounded as
// strtod gives it.
double NumberValue(const char* first, const char* last) {
  if (*first == '+') ++first;  // the one form of the grammar from_chars refuses
  double value;
  const std::from_chars_result converted = std::from_chars(first, last, value);
  if (converted.ec == std::errc() && converted.ptr == last) return value;
  // Beyond the range of a double: from_chars leaves value alone, and the
  // column files have always read as strtod's infinity or underflowed value.
  const std::string number(first, last);
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace

ColumnRead ReadColumn(std::string_view text, double* first, int stride, int count) {
  const char* at = text.data();
  const char* const end = at + text.size();
  int read = 0;
  while (read < count) {
    while (at != end && IsBlank(*at)) ++at;
    const char* const numberEnd = NumberEnd(at, end);
    if (numberEnd == at) break;
    first[static_cast<std::ptrdiff_t>(read) * stride] = NumberValue(at, numberEnd);
    ++read;
    at = numberEnd;
  }
  return {read, static_cast<std::size_t>(at - text.data())};
}

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole text of the file at path, in one read when its size is known.
std::string ReadWholeFile(const std::string& path, const std::string& openFailureNote) {
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rt"));
  if (!file) throw RunError(SystemFailure("cannot open", path, errno) + openFailureNote);
  // One byte more than the size, so that the first read already meets the
  // end of the file. Reading goes on for a file that grows meanwhile or
  // whose size is not known.
  std::error_code unknown;
  const std::uintmax_t size = std::filesystem::file_size(path, unknown);
  std::string text(unknown ? std::size_t{1} << 16 : static_cast<std::size_t>(size) + 1, '\0');
  std::size_t filled = 0;
  errno = 0;
  for (;;) {
    filled += std::fread(text.data() + filled, 1, text.size() - filled, file.get());
    if (filled < text.size()) break;
    text.resize(2 * text.size());
  }
  if (std::ferror(file.get())) throw RunError(SystemFailure("cannot read", path, errno));
  text.resize(filled);
  return text;
}

// Why reading text stopped at the offset stop, for the warning about a short
// column file.
std::string DescribeStop(std::string_view text, std::size_t stop) {
  if (text.empty()) return "the file is empty";
  if (stop == text.size()) {
    const auto lines = std::count(text.begin(), text.end(), '\n') + (text.back() == '\n' ? 0 : 1);
    return "the file ends after line " + std::to_string(lines);
  }
  const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(stop), '\n') + 1;
  // Enough of the line to recognise a decimal comma, a header or a word.
  constexpr std::size_t shown = 24;
  const std::size_t lineEnd = std::min(text.find_first_of("\r\n", stop), text.size());
  const std::size_t length = lineEnd - stop;
  return "reading stopped at line " + std::to_string(line) + ", at " +
         Quoted(text.substr(stop, std::min(length, shown))) + (length > shown ? "..." : "");
}

}  // namespace

template <int Width>
ColumnLoad LoadColumn(const std::string& path, double (&target)[RowsCapacity][Width], int column,
                      const std::string& openFailureNote) {
  const std::string text = ReadWholeFile(path, openFailureNote);
  const ColumnRead read = ReadColumn(text, &target[0][column], Width, RowsCapacity);
  return {read.count, read.count < RowsCapacity ? DescribeStop(text, read.stop) : std::string()};
}

template ColumnLoad LoadColumn<ColumnsInput>(const std::string&, double (&)[RowsCapacity][ColumnsInput], int,
                                             const std::string&);
template ColumnLoad LoadColumn<ColumnsOutput>(const std::string&, double (&)[RowsCapacity][ColumnsOutput], int,
                                              const std::string&);

void LoadDataSet(const std::string& directory, const char* program, const std::string& openFailureNote) {
  struct ColumnFile {
    const char* name;
    bool input;
    int column;
  };
  static constexpr ColumnFile files[] = {
      {"i1.txt", true, 0}, {"i2.txt", true, 1}, {"i3.txt", true, 2}, {"o1.txt", false, 0}, {"o2.txt", false, 1},
  };
  for (const ColumnFile& file : files) {
    const std::string path = directory + file.name;
    const ColumnLoad load = file.input ? LoadColumn(path, Input, file.column, openFailureNote)
                                       : LoadColumn(path, Output, file.column, openFailureNote);
    if (load.held < RowsCapacity)
      std::fprintf(stderr, "%s: warning: %s holds %d of %d values: %s; the rest of its column is 0\n", program,
                   path.c_str(), load.held, RowsCapacity, load.stopped.c_str());
  }
}

DataSet CopyDataSet() {
  DataSet data{OwnedMatrix(RowsInput, ColumnsInput), OwnedMatrix(RowsOutput, ColumnsOutput)};
  for (int r = 0; r < RowsInput; ++r)
    for (int c = 0; c < ColumnsInput; ++c) data.in[r][c] = Input[r][c];
  for (int r = 0; r < RowsOutput; ++r)
    for (int c = 0; c < ColumnsOutput; ++c) data.out[r][c] = Output[r][c];
  return data;
}

#include "dataset.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "error.h"

#ifdef _WIN32
#define getc_unlocked _getc_nolock  // the Windows C library's name for it
#endif

double Input[RowsCapacity][ColumnsInput];
double Output[RowsCapacity][ColumnsOutput];

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Reads the column grammar off a stream. Once a scan fails, every later scan
// of the same text would fail at the same place, so the reader just stops.
class ColumnScanner {
 public:
  explicit ColumnScanner(std::FILE* file) : file_(file) {}

  // Scans the next number into value; false when the text ahead (blanks
  // skipped) does not begin one, or when an earlier scan already stopped.
  bool Next(double& value) {
    if (stopped_) return false;
    int c = SkipBlanks();
    text_.clear();
    if (c == '+' || c == '-') {
      text_.push_back(static_cast<char>(c));
      c = Get();
    }
    int digits = TakeDigits(c);
    if (c == '.') {
      text_.push_back('.');
      c = Get();
      digits += TakeDigits(c);
    }
    if (digits == 0) return Stop();
    if (c == 'e' || c == 'E') {
      const std::size_t mantissa = text_.size();
      text_.push_back('e');
      c = Get();
      if (c == '+' || c == '-') {
        text_.push_back(static_cast<char>(c));
        c = Get();
      }
      if (TakeDigits(c) == 0) {
        // An e without digits is no exponent: the number ends before it,
        // and the next scan would fail at the e.
        text_.resize(mantissa);
        stopped_ = true;
      }
    }
    ungetc(c, file_);
    value = std::strtod(text_.c_str(), nullptr);
    return true;
  }

 private:
  int Get() { return getc_unlocked(file_); }

  int SkipBlanks() {
    int c;
    while (IsBlank(c = Get())) {
    }
    return c;
  }

  // Appends the digits starting with c; leaves in c the character after them.
  int TakeDigits(int& c) {
    int taken = 0;
    for (; IsDigit(c); c = Get(), ++taken) text_.push_back(static_cast<char>(c));
    return taken;
  }

  bool Stop() {
    stopped_ = true;
    return false;
  }

  std::FILE* file_;
  std::string text_;
  bool stopped_ = false;
};

}  // namespace

int ReadColumn(std::FILE* file, double* first, int stride, int count) {
  ColumnScanner scanner(file);
  int read = 0;
  double value;
  while (read < count && scanner.Next(value)) {
    first[static_cast<std::ptrdiff_t>(read) * stride] = value;
    ++read;
  }
  return read;
}

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

template <int Width>
int LoadColumn(const std::string& path, double (&target)[RowsCapacity][Width], int column) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rt"));
  if (!file) throw RunError(SystemFailure("cannot open", path, errno));
  const int read = ReadColumn(file.get(), &target[0][column], Width, RowsCapacity);
  if (std::ferror(file.get())) throw RunError(SystemFailure("cannot read", path, errno));
  return read;
}

template int LoadColumn<ColumnsInput>(const std::string&, double (&)[RowsCapacity][ColumnsInput], int);
template int LoadColumn<ColumnsOutput>(const std::string&, double (&)[RowsCapacity][ColumnsOutput], int);

void LoadDataSet(const std::string& directory, const char* program) {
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
    const int read = file.input ? LoadColumn(path, Input, file.column) : LoadColumn(path, Output, file.column);
    if (read < RowsCapacity)
      std::fprintf(stderr, "%s: warning: %s holds %d of %d values; the rest of its column is 0\n", program,
                   path.c_str(), read, RowsCapacity);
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

#include "dataset.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "error.h"
#include "files.h"

#ifdef _WIN32
#define getc_unlocked _getc_nolock  // the Windows C library's name for it
#endif

double Input[RowsCapacity][ColumnsInput];
double Output[RowsCapacity][ColumnsOutput];

namespace {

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

// The value of the number [first, last) of the grammar when its digits, all
// of them, make an integer m of at most 2^53 and its decimal exponent d lies
// in [-22, 22]: then m and 10^|d| are both doubles, and one multiplication
// or division, rounded once, gives the correctly rounded value. Every value
// of the usual columns ("0.134364") takes this road. False for any other.
bool ShortNumberValue(const char* first, const char* last, double& value) {
  static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::uint64_t largest = std::uint64_t{1} << 53;
  const bool negative = *first == '-';
  const char* p = first + (IsSign(*first) ? 1 : 0);
  std::uint64_t m = 0;
  int scale = 0;  // digits after the point
  bool point = false;
  for (; p != last && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    m = m * 10 + static_cast<std::uint64_t>(*p - '0');
    if (m > largest) return false;  // checked at every digit, so that m never wraps
    scale += point ? 1 : 0;
  }
  int exponent = 0;
  if (p != last) {
    ++p;
    const bool below = *p == '-';
    if (IsSign(*p)) ++p;
    if (last - p > 3) return false;
    for (; p != last; ++p) exponent = exponent * 10 + (*p - '0');
    if (below) exponent = -exponent;
  }
  const int d = exponent - scale;
  if (d < -22 || d > 22) return false;
  const double magnitude = d < 0 ? static_cast<double>(m) / powersOfTen[-d] : static_cast<double>(m) * powersOfTen[d];
  value = negative ? -magnitude : magnitude;
  return true;
}

// The value of the number [first, last) of the grammar, correctly rounded as
// strtod gives it.
double NumberValue(const char* first, const char* last) {
  if (double value; ShortNumberValue(first, last, value)) return value;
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

// A column file open for reading, read into one text in as few reads as
// its size allows.
class ColumnFileReader {
 public:
  ColumnFileReader(const std::string& path, const std::string& openFailureNote) : path_(path) {
    errno = 0;
    file_.reset(std::fopen(path.c_str(), "rt"));
    if (!file_) throw RunError(SystemFailure("cannot open", path, errno) + openFailureNote);
  }

  // How much the first read asks for: one byte more than the size, so that
  // it already meets the end of the file, unless the size is not known (a
  // pipe, a device) or the file is far longer than any column needs.
  std::size_t FirstPiece() const {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path_, unknown);
    constexpr std::uintmax_t largest = std::uintmax_t{64} << 20;
    return unknown || size >= largest ? std::size_t{1} << 20 : static_cast<std::size_t>(size) + 1;
  }

  // Appends up to piece more bytes to text; true when the file has ended.
  bool ReadMore(std::string& text, std::size_t piece) {
    const std::size_t before = text.size();
    text.resize(before + piece);
    errno = 0;
    const std::size_t got = std::fread(text.data() + before, 1, piece, file_.get());
    text.resize(before + got);
    if (std::ferror(file_.get())) throw RunError(SystemFailure("cannot read", path_, errno));
    return got < piece;
  }

 private:
  std::string path_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

// Whether more bytes after text could change what reading it gave: not once
// reading stopped before its end at bytes that no continuation turns into a
// number, or into the exponent of the number before them.
bool Settled(std::string_view text, std::size_t stop) {
  const std::string_view rest = text.substr(stop);
  // Whether rest is nothing but the given characters in order, each of them
  // optional (e standing for e or E, + for either sign).
  auto only = [&](std::string_view start) {
    std::size_t at = 0;
    for (const char c : start)
      if (at < rest.size() && (rest[at] == c || (c == '+' && IsSign(rest[at])) || (c == 'e' && rest[at] == 'E')))
        ++at;
    return at == rest.size();
  };
  // An e and its sign may yet get the exponent's digits; a sign and a point
  // may yet get the digits of a number.
  return !rest.empty() && !only("e+") && !only("+.");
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
  ColumnFileReader file(path, openFailureNote);
  std::string text;
  ColumnRead read;
  // A column file is read whole, in one read; only one whose size is not
  // known or that is far longer than its column is read in growing pieces
  // until more could not change its values, so that an endless stream is no
  // endless read.
  for (std::size_t piece = file.FirstPiece();; piece *= 2) {
    const bool ended = file.ReadMore(text, piece);
    read = ReadColumn(text, &target[0][column], Width, RowsCapacity);
    if (ended || Settled(text, read.stop)) break;
  }
  return {read.count, read.count < RowsCapacity ? DescribeStop(text, read.stop) : std::string()};
}

template ColumnLoad LoadColumn<ColumnsInput>(const std::string&, double (&)[RowsCapacity][ColumnsInput], int,
                                             const std::string&);
template ColumnLoad LoadColumn<ColumnsOutput>(const std::string&, double (&)[RowsCapacity][ColumnsOutput], int,
                                              const std::string&);
template ColumnLoad LoadColumn<1>(const std::string&, double (&)[RowsCapacity][1], int, const std::string&);

std::vector<std::pair<std::string, int>> LoadDataSet(const std::string& directory, const char* program,
                                                     const std::string& openFailureNote) {
  struct ColumnFile {
    const char* name;
    bool input;
    int column;
  };
  static constexpr ColumnFile files[] = {
      {"i1.txt", true, 0}, {"i2.txt", true, 1}, {"i3.txt", true, 2}, {"o1.txt", false, 0}, {"o2.txt", false, 1},
  };
  std::vector<std::pair<std::string, int>> held;
  for (const ColumnFile& file : files) {
    const std::string path = directory + file.name;
    const ColumnLoad load = file.input ? LoadColumn(path, Input, file.column, openFailureNote)
                                       : LoadColumn(path, Output, file.column, openFailureNote);
    if (load.held < RowsCapacity)
      std::fprintf(stderr, "%s: warning: %s holds %d of %d values: %s; the rest of its column is 0\n", program,
                   path.c_str(), load.held, RowsCapacity, load.stopped.c_str());
    held.emplace_back(file.name, load.held);
  }
  return held;
}

std::vector<double> ReadWholeColumn(const std::string& path) {
  ColumnFileReader file(path, "");
  std::string text;
  for (std::size_t piece = file.FirstPiece(); !file.ReadMore(text, piece); piece *= 2) {
  }
  // Read a piece of values at a time, each from where the last stopped, so
  // that the values take no more room than they need.
  constexpr int kPiece = 1 << 16;
  std::vector<double> values;
  std::size_t at = 0;
  for (;;) {
    const std::size_t held = values.size();
    values.resize(held + kPiece);
    const ColumnRead read = ReadColumn(std::string_view(text).substr(at), values.data() + held, 1, kPiece);
    at += read.stop;
    values.resize(held + static_cast<std::size_t>(read.count));
    if (read.count < kPiece) break;
  }
  if (at != text.size()) throw RunError(path + ": " + DescribeStop(text, at));
  return values;
}

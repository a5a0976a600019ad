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
#include <new>
#include <system_error>

#include "error.h"
#include "files.h"

#ifdef _WIN32
#define getc_unlocked _getc_nolock  // the Windows C library's name for it
#endif

ColumnArray Input;
ColumnArray Output;

void ColumnArray::Reset(int newRows, int newColumns) {
  const std::size_t r = static_cast<std::size_t>(newRows < 0 ? 0 : newRows);
  const std::size_t c = static_cast<std::size_t>(newColumns < 0 ? 0 : newColumns);
  if (c != 0 && r > values.max_size() / c)
    throw RunError("cannot allocate the data set of " + std::to_string(newRows) + " x " + std::to_string(newColumns) +
                   " values: it is too large for the address space");
  try {
    values.assign(r * c, 0.0);
  } catch (const std::bad_alloc&) {
    throw RunError("cannot allocate the data set of " + std::to_string(newRows) + " x " + std::to_string(newColumns) +
                   " values: out of memory");
  }
  rows = static_cast<int>(r);
  columns = static_cast<int>(c);
}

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
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool ShortNumberValue(const char* first, const char* last, double& value) {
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
  const double magnitude = d < 0 ? static_cast<double>(m) / kPowersOfTen[-d] : static_cast<double>(m) * kPowersOfTen[d];
  value = negative ? -magnitude : magnitude;
  return true;
}

// The number of the usual columns that starts at at ("0.134364", "-12.5"):
// an optional sign and at most 15 digits with at most one full stop among
// them, and no exponent after. Found and read in one pass, to the value
// that ShortNumberValue gives it: returns its end and sets value; null for
// a number of any other form, or none, which NumberEnd and NumberValue read.
const char* PlainNumber(const char* at, const char* end, double& value) {
  const char* p = at;
  const bool negative = p != end && *p == '-';
  if (p != end && IsSign(*p)) ++p;
  std::uint64_t m = 0;
  const char* const integer = p;
  for (; p != end && IsDigit(*p); ++p) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
  std::ptrdiff_t digits = p - integer, scale = 0;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    for (; p != end && IsDigit(*p); ++p) m = m * 10 + static_cast<std::uint64_t>(*p - '0');
    scale = p - fraction;
    digits += scale;
  }
  // Past 15 digits m may have wrapped; such numbers take the other road.
  if (digits == 0 || digits > 15 || (p != end && (*p == 'e' || *p == 'E'))) return nullptr;
  const double magnitude = static_cast<double>(m) / kPowersOfTen[scale];
  value = negative ? -magnitude : magnitude;
  return p;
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
    if (double value; const char* const plainEnd = PlainNumber(at, end, value)) {
      first[static_cast<std::ptrdiff_t>(read) * stride] = value;
      ++read;
      at = plainEnd;
      continue;
    }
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
    file_.reset(OpenForReading(path.c_str(), "rt"));
    if (!file_) {
      // The note is of a file that is not there, not of one that cannot be
      // reached for another reason (a path too long, no permission).
      const int error = errno;
      throw RunError(SystemFailure("cannot open", path, error) + (error == ENOENT ? openFailureNote : ""));
    }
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
  OpenFile file_;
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
      if (at < rest.size() && (rest[at] == c || (c == '+' && IsSign(rest[at])) || (c == 'e' && rest[at] == 'E'))) ++at;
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
    const bool ended = text.back() == '\n' || text.back() == '\r';
    return "the file ends after line " + std::to_string(LineNumberAt(text, text.size()) - (ended ? 1 : 0));
  }
  // The start of the line shows a decimal comma, a header or a word.
  const std::size_t lineEnd = std::min(text.find_first_of("\r\n", stop), text.size());
  return "reading stopped at line " + std::to_string(LineNumberAt(text, stop)) + ", at " +
         QuotedStart(text.substr(stop, lineEnd - stop));
}

}  // namespace

bool IsUtf16(std::string_view text) {
  if (text.starts_with("\xff\xfe") || text.starts_with("\xfe\xff")) return true;
  const std::string_view line = text.substr(0, std::min<std::size_t>(text.find('\n'), 256));
  if (line.size() < 2) return false;
  for (const std::size_t zeros : {std::size_t{1}, std::size_t{0}}) {  // little-endian, then big-endian
    bool alternating = true;
    for (std::size_t i = 0; i < line.size() && alternating; ++i) alternating = (line[i] == '\0') == (i % 2 == zeros);
    if (alternating) return true;
  }
  return false;
}

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xef\xbb\xbf";

}  // namespace

std::size_t LineNumberAt(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
  return line;
}

std::size_t MostColumnBytes(int values) {
  return static_cast<std::size_t>(values < 0 ? 0 : values) * 1024 + (std::size_t{1} << 20);
}

std::string_view ColumnBody(const std::string& path, std::string_view text) {
  if (IsUtf16(text))
    throw RunError(path + " is UTF-16 text, which the column files cannot be: save it as UTF-8 or ANSI");
  std::string_view body = text;
  if (body.starts_with(kUtf8ByteOrderMark)) body.remove_prefix(kUtf8ByteOrderMark.size());
  return body;
}

bool ReadNumber(std::string_view text, double& value) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (at != end && *at == ' ') ++at;
  while (end != at && end[-1] == ' ') --end;
  const char* const numberEnd = NumberEnd(at, end);
  if (numberEnd == at || numberEnd != end) return false;
  value = NumberValue(at, end);
  return true;
}

ColumnLoad LoadColumn(const std::string& path, ColumnArray& target, int column, const std::string& openFailureNote) {
  ColumnFileReader file(path, openFailureNote);
  const int capacity = target.rows;
  const std::size_t most = MostColumnBytes(capacity);
  std::string text;
  std::string_view body;
  ColumnRead read;
  bool cut = false;
  // A column file is read whole, in one read; only one whose size is not
  // known or that is far longer than its column is read in growing pieces
  // until more could not change its values or it reaches MostColumnBytes, so
  // that an endless stream is no endless read.
  for (std::size_t piece = file.FirstPiece();; piece *= 2) {
    const bool ended = file.ReadMore(text, std::min(piece, most - text.size()));
    body = ColumnBody(path, text);
    read = ReadColumn(body, target[0] + column, target.columns, capacity);
    if (ended || Settled(body, read.stop)) break;
    if (text.size() == most) {
      cut = true;
      break;
    }
  }
  if (read.count == capacity) return {read.count, std::string()};
  if (cut)
    return {read.count, "reading stopped after " + std::to_string(most) + " bytes, at line " +
                            std::to_string(LineNumberAt(body, body.size())) +
                            ", more than any column needs for its values"};
  return {read.count, DescribeStop(body, read.stop)};
}

WholeColumn ReadWholeColumn(const std::string& path, const std::string& openFailureNote, std::string* stopped) try {
  ColumnFileReader file(path, openFailureNote);
  std::string text;
  std::unique_ptr<double[]> room;
  ColumnRead read;
  const auto refuse = [&path] {
    return RunError(path + " goes on beyond " + std::to_string(kMostWholeColumnValues) + " values or " +
                    std::to_string(kMostWholeColumnBytes) + " bytes, more than a column of any size may hold");
  };
  std::string_view body;
  for (std::size_t piece = file.FirstPiece();; piece *= 2) {
    const bool ended = file.ReadMore(text, std::min(piece, kMostWholeColumnBytes + 1 - text.size()));
    body = ColumnBody(path, text);
    // A number takes a byte and the blank after it another, but the last.
    // The room is left as it comes: the pages that no value reaches are
    // never touched.
    const std::size_t most = std::min<std::size_t>(body.size() / 2 + 1, kMostWholeColumnValues + 1);
    room.reset(new double[most]);
    read = ReadColumn(body, room.get(), 1, static_cast<int>(most));
    if (static_cast<std::size_t>(read.count) > kMostWholeColumnValues) throw refuse();
    if (ended || Settled(body, read.stop)) break;
    if (text.size() > kMostWholeColumnBytes) throw refuse();
  }
  if (stopped != nullptr) *stopped = read.stop == body.size() ? std::string() : DescribeStop(body, read.stop);
  return {std::move(room), static_cast<std::size_t>(read.count)};
} catch (const std::bad_alloc&) {
  throw RunError("cannot allocate the values of " + path + ": out of memory");
}

std::vector<double> LoadWholeColumn(const std::string& path, const std::string& openFailureNote,
                                    std::string* stopped) try {
  const WholeColumn column = ReadWholeColumn(path, openFailureNote, stopped);
  return std::vector<double>(column.values.get(), column.values.get() + column.count);
} catch (const std::bad_alloc&) {
  throw RunError("cannot allocate the values of " + path + ": out of memory");
}

std::string ColumnFileName(bool input, int k) {
  std::string name(1, input ? 'i' : 'o');
  name += std::to_string(k + 1);
  name += ".txt";
  return name;
}

namespace {

// How many column files of inputs or outputs directory holds: the first
// always counts, then as many as follow without a gap.
int CountColumnFiles(const std::string& directory, bool input) {
  int count = 1;
  for (std::error_code unknown; std::filesystem::exists(directory + ColumnFileName(input, count), unknown);) ++count;
  return count;
}

}  // namespace

DataShape LoadDataSet(const std::string& directory, const DataShape& wanted, const char* program,
                      const std::string& openFailureNote, std::vector<std::string>* shortFiles,
                      std::vector<std::pair<std::string, int>>* held) {
  DataShape shape = wanted;
  if (shape.inputs == kAutoSize) shape.inputs = CountColumnFiles(directory, true);
  if (shape.outputs == kAutoSize) shape.outputs = CountColumnFiles(directory, false);
  struct ColumnFile {
    std::string path;
    ColumnArray* target;
    int column;
  };
  std::vector<ColumnFile> files;
  for (int k = 0; k < shape.inputs; ++k) files.push_back({directory + ColumnFileName(true, k), &Input, k});
  for (int k = 0; k < shape.outputs; ++k) files.push_back({directory + ColumnFileName(false, k), &Output, k});

  if (shape.samples != kAutoSize) {
    Input.Reset(shape.samples, shape.inputs);
    Output.Reset(shape.samples, shape.outputs);
    for (const ColumnFile& file : files) {
      const ColumnLoad load = LoadColumn(file.path, *file.target, file.column, openFailureNote);
      if (held != nullptr) held->emplace_back(file.path.substr(directory.size()), load.held);
      if (load.held < shape.samples) {
        std::fprintf(stderr, "%s: warning: %s holds %d of %d values: %s; the rest of its column is 0\n", program,
                     file.path.c_str(), load.held, shape.samples, load.stopped.c_str());
        if (shortFiles != nullptr) shortFiles->push_back(file.path);
      }
    }
    return shape;
  }

  std::vector<std::vector<double>> columns;
  std::vector<std::string> stops(files.size());
  for (std::size_t f = 0; f < files.size(); ++f)
    columns.push_back(LoadWholeColumn(files[f].path, openFailureNote, &stops[f]));
  const std::size_t count = columns[0].size();
  const bool same = std::all_of(columns.begin(), columns.end(), [&](const auto& c) { return c.size() == count; });
  if (!same || count < 3) {
    std::string counts;
    for (std::size_t f = 0; f < files.size(); ++f)
      counts += (f == 0 ? "" : ", ") + files[f].path + " " + std::to_string(columns[f].size()) +
                (stops[f].empty() ? "" : " (" + stops[f] + ")");
    throw RunError(std::string(same ? "the column files hold fewer than 3 values each, the fewest a run trains on: "
                                    : "the column files hold different numbers of values: ") +
                   counts);
  }
  if (count > static_cast<std::size_t>(INT_MAX))
    throw RunError("the column files hold more values than a run can train on");
  shape.samples = static_cast<int>(count);
  // Text after the numbers ends a file's values, as with a number of
  // samples, and is told the same way: the rows after it are not read.
  for (std::size_t f = 0; f < files.size(); ++f)
    if (!stops[f].empty())
      std::fprintf(stderr, "%s: warning: %s holds %zu values: %s; the rows after it are not read\n", program,
                   files[f].path.c_str(), count, stops[f].c_str());
  if (held != nullptr)
    for (const ColumnFile& file : files) held->emplace_back(file.path.substr(directory.size()), shape.samples);
  Input.Reset(shape.samples, shape.inputs);
  Output.Reset(shape.samples, shape.outputs);
  for (std::size_t f = 0; f < files.size(); ++f) {
    ColumnArray& target = *files[f].target;
    for (int r = 0; r < shape.samples; ++r) target[r][files[f].column] = columns[f][static_cast<std::size_t>(r)];
    std::vector<double>().swap(columns[f]);
  }
  return shape;
}

ValidationSet LoadValidationSet(const std::string& directory, const DataShape& loaded, const DataShape& counted,
                                const char* program, const std::string& openFailureNote) {
  ValidationSet set;
  const std::string here = directory + kValidationDirectory + "/";
  std::error_code unknown;
  if (!std::filesystem::is_directory(directory + kValidationDirectory, unknown)) return set;
  for (const bool input : {true, false}) {
    const int files = input ? loaded.inputs : loaded.outputs;
    const bool countedFromFiles = (input ? counted.inputs : counted.outputs) == kAutoSize;
    if (countedFromFiles && std::filesystem::exists(here + ColumnFileName(input, files), unknown))
      throw RunError(here + ColumnFileName(input, files) + " is a column file beyond the data set's " +
                     std::to_string(files) + (input ? " inputs" : " outputs") +
                     ": the validation set holds the same column files as the data directory");
  }
  std::vector<std::string> paths;
  for (int k = 0; k < loaded.inputs; ++k) paths.push_back(here + ColumnFileName(true, k));
  for (int k = 0; k < loaded.outputs; ++k) paths.push_back(here + ColumnFileName(false, k));
  std::vector<std::vector<double>> columns;
  for (const std::string& path : paths) {
    std::string stopped;
    columns.push_back(LoadWholeColumn(path, openFailureNote, &stopped));
    if (!stopped.empty())
      std::fprintf(stderr, "%s: warning: %s holds %zu values: %s; the validation set takes those\n", program,
                   path.c_str(), columns.back().size(), stopped.c_str());
  }
  const std::size_t count = columns[0].size();
  const bool same = std::all_of(columns.begin(), columns.end(), [&](const auto& c) { return c.size() == count; });
  if (!same || count == 0) {
    std::string counts;
    for (std::size_t f = 0; f < paths.size(); ++f)
      counts += (f == 0 ? "" : ", ") + paths[f] + " " + std::to_string(columns[f].size());
    throw RunError(std::string(same
                                   ? "the validation set's column files hold no values, and it needs at least one row: "
                                   : "the validation set's column files hold different numbers of values: ") +
                   counts);
  }
  if (count > static_cast<std::size_t>(INT_MAX))
    throw RunError("the validation set's column files hold more values than a run can use");
  const int rows = static_cast<int>(count);
  set.in.Reset(rows, loaded.inputs);
  set.out.Reset(rows, loaded.outputs);
  for (std::size_t f = 0; f < paths.size(); ++f) {
    const bool input = f < static_cast<std::size_t>(loaded.inputs);
    ColumnArray& target = input ? set.in : set.out;
    const int column = input ? static_cast<int>(f) : static_cast<int>(f) - loaded.inputs;
    for (int r = 0; r < rows; ++r) target[r][column] = columns[f][static_cast<std::size_t>(r)];
    std::vector<double>().swap(columns[f]);
  }
  return set;
}

void LoadDataSet(const std::string& directory, const char* program, const std::string& openFailureNote) {
  LoadDataSet(directory, {RowsCapacity, ColumnsInput, ColumnsOutput}, program, openFailureNote);
}

#include "result_lines.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

#if defined(__SIZEOF_INT128__)
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "%f" of a value in [0, 2^32), the range of every result, with integers
// alone: the value is m * 2^-k exactly, so its six digits after the point
// are m * 10^6 / 2^k rounded as printf rounds the exact value, to nearest
// and a tie to even. Writes the digits before line_end and returns where
// they begin; null for any other value.
char* FormatSmallFixed(double value, char* line_end) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // With the sign bit included, negative values come out above 2047.
  const int biased = static_cast<int>(bits >> 52);
  if (biased >= 1023 + 32) return nullptr;
  const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? mantissa : mantissa | std::uint64_t{1} << 52;
  const int k = biased == 0 ? 1074 : 1075 - biased;  // at least 1075 - 1054
  std::uint64_t millionths = 0;
  // With k of 128 and more, m * 10^6 < 2^73 leaves less than 2^-55.
  if (k < 128) {
    __extension__ using Wide = unsigned __int128;
    const Wide scaled = Wide{m} * 1000000u;
    const Wide rest = scaled & ((Wide{1} << k) - 1), half = Wide{1} << (k - 1);
    millionths = static_cast<std::uint64_t>(scaled >> k);
    if (rest > half || (rest == half && (millionths & 1) != 0)) ++millionths;
  }
  char* at = line_end;
  std::uint64_t units = millionths / 1000000;
  auto fraction6 = static_cast<std::uint32_t>(millionths % 1000000);
  for (int pair = 0; pair < 3; ++pair, fraction6 /= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (fraction6 % 100), 2);
  }
  *--at = '.';
  do *--at = static_cast<char>('0' + units % 10);
  while ((units /= 10) != 0);
  return at;
}
#else
char* FormatSmallFixed(double, char*) { return nullptr; }
#endif

}  // namespace

void AppendResultLine(std::string& text, double value) {
  // Room for "%f" of the largest double: 309 digits before the point.
  char line[320];
  char* const newline = line + sizeof line - 1;
  *newline = '\n';
  if (char* begin = FormatSmallFixed(value, newline)) {
    text.append(begin, newline + 1);
    return;
  }
  char* end = std::to_chars(line, newline, value, std::chars_format::fixed, 6).ptr;
  *end++ = '\n';
  text.append(line, end);
}

void AppendResultLines(std::string& text, const double* values, std::size_t count, std::size_t stride) {
  // The lines of the integer path go into one buffer and from there into
  // the text, a string append for many lines instead of one each. Each
  // line, of at most 18 bytes ("4294967295.999999\n"), is formatted to end
  // at a fixed place of its own buffer and copied by a fixed 24 bytes, the
  // bytes after its line end overwritten by the next line or left out.
  constexpr std::size_t kCopied = 24, kLines = 128;
  char batch[kLines * 18 + kCopied];
  std::size_t used = 0;
  char line[2 * kCopied] = {};
  char* const newline = line + kCopied - 1;
  *newline = '\n';
  for (std::size_t k = 0; k < count; ++k) {
    const double value = values[k * stride];
    if (const char* begin = FormatSmallFixed(value, newline)) {
      std::memcpy(batch + used, begin, kCopied);
      used += static_cast<std::size_t>(newline + 1 - begin);
      if (used > sizeof batch - kCopied) {
        text.append(batch, used);
        used = 0;
      }
      continue;
    }
    text.append(batch, used);
    used = 0;
    AppendResultLine(text, value);
  }
  text.append(batch, used);
}

std::vector<std::string> ResultTexts(const double* a2, int rows, int columns) {
  std::vector<std::string> texts(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    std::string& text = texts[static_cast<std::size_t>(c)];
    text.reserve(static_cast<std::size_t>(rows) * 10);
    AppendResultLines(text, a2 + c, static_cast<std::size_t>(rows), static_cast<std::size_t>(columns));
  }
  return texts;
}

int CountNonFinite(const double* a2, int rows, int columns) {
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  return static_cast<int>(std::count_if(a2, a2 + n, [](double v) { return !std::isfinite(v); }));
}

// Fuzz target of the column reader: any bytes as the text of a column file.
// ReadColumn must neither crash nor read out of bounds nor hang, must write
// only the elements it reports, and must read exactly what the column grammar
// below says the text holds, bit for bit.
//
// The grammar is worked out here a second time, token by token with strtod
// as the converter, so that a fault in the reader's scanner (a number ended
// too early or too late, a stray byte past the end of the text, an exponent
// half taken, a converter that takes a form the grammar refuses or rounds
// differently) shows as a disagreement, and so does a wrong report of where
// reading stopped:
//   - white space (space, \t, \n, \v, \f, \r) before a number is skipped;
//   - a number is an optional sign, digits with at most one '.', at least one
//     digit in all, then an optional exponent: e or E, an optional sign and at
//     least one digit; an e without digits is left out of the number, and the
//     scan after it fails at that e;
//   - the first scan that finds no number ends the useful part for good, and
//     so does the end of the text; reading stopped where that scan began
//     (blanks skipped), or after the last number when the count was reached.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dataset.h"

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSign(unsigned char c) { return c == '+' || c == '-'; }

struct GrammarRead {
  std::vector<double> values;
  std::size_t stop;
};

// The values that the grammar finds in text, at most limit of them, and
// where reading stopped.
GrammarRead GrammarValues(const std::uint8_t* text, std::size_t size, std::size_t limit) {
  std::vector<double> values;
  std::size_t at = 0;
  auto has = [&](std::size_t i) { return i < size; };
  while (values.size() < limit) {
    while (has(at) && IsBlank(text[at])) ++at;
    const std::size_t start = at;
    std::size_t end = at;
    if (has(end) && IsSign(text[end])) ++end;
    std::size_t digits = 0;
    for (; has(end) && IsDigit(text[end]); ++end) ++digits;
    if (has(end) && text[end] == '.')
      for (++end; has(end) && IsDigit(text[end]); ++end) ++digits;
    if (digits == 0) break;
    if (has(end) && (text[end] == 'e' || text[end] == 'E')) {
      std::size_t exponent = end + 1;
      if (has(exponent) && IsSign(text[exponent])) ++exponent;
      std::size_t exponentDigits = 0;
      for (; has(exponent) && IsDigit(text[exponent]); ++exponent) ++exponentDigits;
      if (exponentDigits > 0) end = exponent;
    }
    const std::string token(reinterpret_cast<const char*>(text) + start, end - start);
    values.push_back(std::strtod(token.c_str(), nullptr));
    at = end;
  }
  return {values, at};
}

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A NaN with a payload of its own: no number of the grammar reads as it.
const double kUntouched = [] {
  const std::uint64_t bits = 0x7ff4'dead'beef'0001ULL;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}();

[[noreturn]] void Disagree(const char* what, std::size_t size, int count, int stride, long index, double expected,
                           double actual) {
  std::fprintf(stderr,
               "column reader disagrees with the grammar: %s (input of %zu bytes, count %d, stride %d, element %ld: "
               "expected %a, got %a)\n",
               what, size, count, stride, index, expected, actual);
  std::abort();
}

void Check(const std::uint8_t* data, std::size_t size, int count, int stride) {
  // The text lives in a block of exactly its size, so that AddressSanitizer
  // sees any read past its end.
  const std::vector<char> text(data, data + size);
  // One spare row past the last one ReadColumn may write, to catch a write
  // beyond it. The storage is kept from call to call: a fresh large block
  // each time would cost more than the reading.
  static std::vector<double> column;
  column.assign(static_cast<std::size_t>(count + 1) * stride, kUntouched);
  const ColumnRead read = ReadColumn(std::string_view(text.data(), text.size()), column.data(), stride, count);

  const GrammarRead grammar = GrammarValues(data, size, static_cast<std::size_t>(count));
  const std::vector<double>& expected = grammar.values;
  if (read.count != static_cast<int>(expected.size()))
    Disagree("the count differs", size, count, stride, read.count, static_cast<double>(expected.size()),
             static_cast<double>(read.count));
  if (read.stop != grammar.stop)
    Disagree("the place where reading stopped differs", size, count, stride, read.count,
             static_cast<double>(grammar.stop), static_cast<double>(read.stop));
  for (std::size_t i = 0; i < column.size(); ++i) {
    const bool written = i % stride == 0 && i / stride < expected.size();
    const double want = written ? expected[i / stride] : kUntouched;
    if (Bits(column[i]) != Bits(want))
      Disagree(written ? "a value differs" : "an element it did not read was changed", size, count, stride,
               static_cast<long>(i), want, column[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Counts that stop the reader before, at and after the first numbers, and
  // the programs' own; strides of a lone column and of a row of three.
  for (const int count : {0, 1, 64, RowsCapacity})
    for (const int stride : {1, 3}) Check(data, size, count, stride);
  return 0;
}

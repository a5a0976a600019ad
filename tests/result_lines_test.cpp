// The result files' lines: the bytes "%f" writes, on the hardest cases and
// on random doubles, and one text per output.
#include "result_lines.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support.h"

namespace {

std::string PrintfLine(double value) {
#ifdef _WIN32
  // The Windows C library drops the sign of a NaN; the results keep it, as
  // glibc's printf does, so that they are the same bytes everywhere.
  if (std::isnan(value) && std::signbit(value)) return "-nan\n";
#endif
  char line[400];
  std::snprintf(line, sizeof line, "%f\n", value);
  return line;
}

std::string ResultLine(double value) {
  std::string text;
  AppendResultLine(text, value);
  return text;
}

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The result lines must be the bytes "%f" gives, where rounding to six
// digits is hardest: exact ties, the doubles just beside them, -0.0, values
// that round to zero from below, the widest values, and both sides of each
// edge of the range that the results' own integer path takes.
TEST(AppendResultLine, WritesWhatPercentFWrites) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.707617,
                                0.5,
                                -1e-9,
                                -4e-7,
                                -5e-7,
                                1e-7,
                                5e-7,
                                4.999999e-7,
                                1e15,
                                1e22,
                                1e300,
                                DBL_MAX,
                                -DBL_MAX,
                                DBL_MIN,
                                DBL_TRUE_MIN,
                                9007199254740993.0,
                                0.9999995,
                                0.99999949999999,
                                999999.9999995,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::nan(""),
                                -std::nan("")};
  // k / 2^n with n from 7 to 30 and odd k: every one with n >= 7 has a
  // decimal digit beyond the sixth, and for n = 7 it is an exact 5 (0.0078125).
  for (int n = 7; n <= 30; ++n)
    for (std::int64_t k = 1; k < 64; k += 2) {
      const double tie = std::ldexp(static_cast<double>(k), -n);
      values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1.0), 1 + tie, -tie});
    }
  // Every exact tie x.xxxxxx5 below 4 with a 7th decimal 5 that a double holds
  // exactly: the multiples of 1/128 (k/128 = k * 0.0078125).
  for (int k = 1; k < 512; ++k) {
    const double tie = k / 128.0;
    values.insert(values.end(), {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 8.0)});
  }
  // Where the integer path ends: at 2^32 and where m * 10^6 / 2^k leaves
  // the 128 bits (k = 128, from 2^-75 down), with ties beside the top.
  const double top = std::ldexp(1.0, 32);
  for (const double edge : {top, std::nextafter(top, 0.0), top - 1 + 0.0078125, 1e9 + 0.0078125, top - 0.5,
                            std::ldexp(1.0, -75), std::nextafter(std::ldexp(1.0, -75), 0.0), std::ldexp(1.0, -74)})
    values.insert(values.end(), {edge, -edge});
  std::string all;
  for (const double value : values) {
    ASSERT_EQ(ResultLine(value), PrintfLine(value)) << std::hexfloat << value;
    all += PrintfLine(value);
  }
  // Many lines at once, those of the integer path between the others.
  std::string lines;
  AppendResultLines(lines, values.data(), values.size(), 1);
  EXPECT_EQ(lines, all);
}

TEST(AppendResultLine, WritesWhatPercentFWritesOnRandomDoubles) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Pairs of a result and any double; AppendResultLines takes every
  // second of them, the results alone, and all of them.
  std::vector<double> pairs;
  std::string results, all;
  for (int i = 0; i < 200000; ++i) {
    const double output = unit(random);  // the programs' results lie in (0, 1)
    ASSERT_EQ(ResultLine(output), PrintfLine(output)) << std::hexfloat << output;
    const double any = FromBits(random());
    ASSERT_EQ(ResultLine(any), PrintfLine(any)) << std::hexfloat << any;
    pairs.insert(pairs.end(), {output, any});
    results += PrintfLine(output);
    all += PrintfLine(output) + PrintfLine(any);
  }
  std::string lines;
  AppendResultLines(lines, pairs.data(), pairs.size() / 2, 2);
  EXPECT_EQ(lines, results);
  lines.clear();
  AppendResultLines(lines, pairs.data(), pairs.size(), 1);
  EXPECT_EQ(lines, all);
}

// A 3 x 2 matrix of outputs to replace the results with.
struct Outputs {
  Outputs() : matrix(3, 2) {
    const double values[3][2] = {{0.25, 0.5}, {0.0078125, 0.75}, {1.0 / 3, 2.0 / 3}};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 2; ++c) matrix[r][c] = values[r][c];
  }
  std::vector<std::string> Texts() const { return ResultTexts(matrix[0], 3, 2); }
  OwnedMatrix matrix;
  static constexpr const char* first = "0.250000\n0.007812\n0.333333\n";
  static constexpr const char* second = "0.500000\n0.750000\n0.666667\n";
};

TEST(ResultTexts, OneTextPerColumnAndTheNonFiniteCounted) {
  const Outputs outputs;
  EXPECT_EQ(outputs.Texts(), (std::vector<std::string>{Outputs::first, Outputs::second}));
  EXPECT_EQ(CountNonFinite(outputs.matrix[0], 3, 2), 0);
  OwnedMatrix spoilt(2, 2);
  spoilt[0][0] = std::nan("");
  spoilt[1][1] = -std::numeric_limits<double>::infinity();
  spoilt[0][1] = DBL_MAX;
  EXPECT_EQ(CountNonFinite(spoilt[0], 2, 2), 2);
}

}  // namespace

// Checks every path of the exp against a file of expected results.
//
//   exp_verify FILE...
//
// Each line of a FILE is "x y", two C99 hex floats (inf, nan allowed), y
// being exp(x) correctly rounded: tests/fixtures/exp-hard-cases/cases.txt,
// or what tools/exp_oracle writes. At each vector level this CPU has, it
// checks CorrectlyRoundedExp, CorrectlyRoundedExpArray, and the sigmoid of
// -x (the scalar kernel and SigmoidArray) against 1 / (y + 1); then
// CorrectlyRoundedExpAccurate. It needs no MPFR, so that it can run on an
// emulated target. Prints one line per path; the exit status is 1 on any
// mismatch, 2 when a file cannot be read.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dispatch.h"
#include "exp.h"
#include "layers.h"

namespace {

struct Expected {
  std::vector<double> x, y;
};

bool Read(const char* path, Expected& e) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::fprintf(stderr, "exp_verify: cannot open %s\n", path);
    return false;
  }
  char xs[64], ys[64];
  long line = 0;
  int got;
  while ((got = std::fscanf(f, "%63s %63s", xs, ys)) == 2) {
    ++line;
    char *xe, *ye;
    e.x.push_back(std::strtod(xs, &xe));
    e.y.push_back(std::strtod(ys, &ye));
    if (*xe != '\0' || *ye != '\0') {
      std::fprintf(stderr, "exp_verify: %s:%ld: not two hex floats\n", path, line);
      std::fclose(f);
      return false;
    }
  }
  std::fclose(f);
  if (got != EOF) {
    std::fprintf(stderr, "exp_verify: %s: unreadable after line %ld\n", path, line);
    return false;
  }
  return true;
}

bool Same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Prints the path's line and the first few mismatches; returns their count.
long Report(const char* path, const char* level, const Expected& e, const std::vector<double>& got,
            const std::vector<double>& want) {
  long bad = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (Same(got[i], want[i])) continue;
    if (++bad <= 10) std::printf("MISMATCH %s %s x=%a got=%a want=%a\n", path, level, e.x[i], got[i], want[i]);
  }
  std::printf("%-28s %-9s %zu checked, %ld mismatches\n", path, level, got.size(), bad);
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...  (lines \"x y\", y = exp(x) correctly rounded, in hex floats)\n", argv[0]);
    return 2;
  }
  Expected e;
  for (int i = 1; i < argc; ++i)
    if (!Read(argv[i], e)) return 2;
  const std::size_t n = e.x.size();
  std::vector<double> neg(n), sig_want(n), got(n);
  for (std::size_t i = 0; i < n; ++i) {
    neg[i] = -e.x[i];
    sig_want[i] = 1.0 / (e.y[i] + 1.0);
  }

  long bad = 0;
  std::vector<VectorLevel> levels = {VectorLevel::Baseline};
  if (DetectedVectorLevel() != VectorLevel::Baseline) levels.push_back(DetectedVectorLevel());
  for (VectorLevel level : levels) {
    HoldToBaseline(level == VectorLevel::Baseline);
    const char* name = level == VectorLevel::Avx2 ? "avx2" : "baseline";
    for (std::size_t i = 0; i < n; ++i) got[i] = CorrectlyRoundedExp(e.x[i]);
    bad += Report("CorrectlyRoundedExp", name, e, got, e.y);
    // In pieces of varying length, so that every tail length of a vector
    // block is met.
    for (std::size_t i = 0, k = 0; i < n; ++k) {
      const int len = int(std::min<std::size_t>(1 + (k * 7919) % 4099, n - i));
      CorrectlyRoundedExpArray(e.x.data() + i, got.data() + i, len);
      i += std::size_t(len);
    }
    bad += Report("CorrectlyRoundedExpArray", name, e, got, e.y);
    for (std::size_t i = 0; i < n; ++i) got[i] = sigmoid(neg[i]);
    bad += Report("sigmoid(-x)", name, e, got, sig_want);
    SigmoidArray(neg.data(), got.data(), int(n));
    bad += Report("SigmoidArray(-x)", name, e, got, sig_want);
  }
  HoldToBaseline(false);
  for (std::size_t i = 0; i < n; ++i) got[i] = CorrectlyRoundedExpAccurate(e.x[i]);
  bad += Report("CorrectlyRoundedExpAccurate", "any", e, got, e.y);
  return bad ? 1 : 0;
}

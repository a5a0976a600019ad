// CorrectlyRoundedExp, its array forms and the sigmoid against MPFR's
// correctly rounded exp (the oracle), bit for bit, at every vector level.
#include "exp.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "at_each_level.h"
#include "dispatch.h"
#include "exp_uint128.h"
#include "layers.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kMinSub = std::numeric_limits<double>::denorm_min();

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Same bits, except that any NaN matches any NaN.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b); }

// MPFR's exp rounded to nearest as an IEEE double would be: 53 bits, the
// double exponent range, and subnormals rounded once.
double RefExp(double x) {
  static struct Init {
    mpfr_t m;
    Init() {
      mpfr_set_emin(-1073);
      mpfr_set_emax(1024);
      mpfr_init2(m, 53);
    }
  } s;
  mpfr_set_d(s.m, x, MPFR_RNDN);
  int t = mpfr_exp(s.m, s.m, MPFR_RNDN);
  t = mpfr_subnormalize(s.m, t, MPFR_RNDN);
  return mpfr_get_d(s.m, MPFR_RNDN);
}

std::string Hex(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

// Checks f(x) == RefExp(x) for every x; reports the first few mismatches.
void ExpectMatchesMpfr(std::span<const double> xs, double (*f)(double), const std::string& what) {
  long bad = 0;
  std::string detail;
  for (double x : xs) {
    const double got = f(x);
    const double want = RefExp(x);
    if (!Same(got, want)) {
      if (bad < 8) {
        detail += "\n  x=" + Hex(x) + " got " + Hex(got) + " want " + Hex(want);
      }
      ++bad;
    }
  }
  EXPECT_EQ(bad, 0) << what << detail;
}

void ExpectBothPathsMatchMpfr(const std::vector<double>& xs, const std::string& what) {
  ExpectMatchesMpfr(xs, CorrectlyRoundedExp, what);
  ExpectMatchesMpfr(xs, CorrectlyRoundedExpAccurate, what + " (accurate path)");
}

// RN(v) where v is an MPFR value at high precision.
double ToDouble(const mpfr_t v) { return mpfr_get_d(v, MPFR_RNDN); }

// The double nearest to ln(a * 2^k), a > 0.
double LogOf(double a, long k) {
  mpfr_t v;
  mpfr_init2(v, 200);
  mpfr_set_d(v, a, MPFR_RNDN);
  mpfr_mul_2si(v, v, k, MPFR_RNDN);
  mpfr_log(v, v, MPFR_RNDN);
  const double d = ToDouble(v);
  mpfr_clear(v);
  return d;
}

// `count` consecutive doubles on each side of c (c included).
void AddNeighbours(std::vector<double>& xs, double c, int count) {
  xs.push_back(c);
  double up = c, down = c;
  for (int i = 0; i < count; ++i) {
    up = std::nextafter(up, kInf);
    down = std::nextafter(down, -kInf);
    xs.push_back(up);
    xs.push_back(down);
  }
}

// Random arguments, fixed seed: dense over the ranges a sigmoid meets, and
// over the whole double range.
std::vector<double> MakeRandomArgs(std::uint64_t seed, long scale) {
  std::mt19937_64 g(seed);
  std::vector<double> xs;
  auto uniform = [&](double a, double b, long n) {
    std::uniform_real_distribution<double> d(a, b);
    for (long i = 0; i < n; ++i) xs.push_back(d(g));
  };
  uniform(-50, 50, 3 * scale);
  uniform(-10, 10, scale);
  uniform(-1, 1, scale);
  uniform(-750, 712, scale);
  // |x| log-uniform in [2^-62, 746], either sign: dense near zero.
  std::uniform_real_distribution<double> lg(-62, std::log2(746.0));
  for (long i = 0; i < scale; ++i) {
    const double m = std::exp2(lg(g));
    xs.push_back((g() & 1) ? -m : m);
  }
  // Random bit patterns: uniform in sign and exponent, all mantissas,
  // including infinities, NaNs and subnormal arguments.
  for (long i = 0; i < 3 * scale; ++i) xs.push_back(std::bit_cast<double>(g()));
  return xs;
}

constexpr long kRandomScale = 1000000;

const std::vector<double>& RandomArgs() {
  static const std::vector<double> xs = MakeRandomArgs(20240601, kRandomScale);  // 10^7
  return xs;
}

// ---------------------------------------------------------------------------

class ScalarExp : public AtEachLevel<> {};

TEST_P(ScalarExp, SpecialValues) {
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  const double snan = std::numeric_limits<double>::signaling_NaN();
  struct Case {
    double x, want;
  };
  const Case cases[] = {
      {0.0, 1.0},
      {-0.0, 1.0},
      {kInf, kInf},
      {-kInf, 0.0},
      {kMax, kInf},
      {-kMax, 0.0},
      {kMinSub, 1.0},
      {-kMinSub, 1.0},
      {kMinNormal, 1.0},
      {-kMinNormal, 1.0},
      {1.0, 0x1.5bf0a8b145769p+1},
      {-1.0, 0x1.78b56362cef38p-2},
      {710.0, kInf},
      {-746.0, 0.0},
  };
  for (const Case& c : cases) {
    for (auto f : {CorrectlyRoundedExp, CorrectlyRoundedExpAccurate}) {
      const double got = f(c.x);
      EXPECT_EQ(Bits(got), Bits(c.want)) << "x=" << Hex(c.x) << " got " << Hex(got);
      EXPECT_EQ(Bits(got), Bits(RefExp(c.x))) << "x=" << Hex(c.x);
    }
  }
  for (double nan : {qnan, -qnan, snan, -snan}) {
    EXPECT_TRUE(std::isnan(CorrectlyRoundedExp(nan)));
    EXPECT_TRUE(std::isnan(CorrectlyRoundedExpAccurate(nan)));
  }
}

// RandomArgs() in three parts, each a test of its own so that they run side
// by side; together they hold every argument. first and end count in steps
// of kRandomScale, as MakeRandomArgs draws its ranges.
std::span<const double> RandomArgsPart(long first, long end) {
  return std::span<const double>(RandomArgs())
      .subspan(static_cast<std::size_t>(first * kRandomScale), static_cast<std::size_t>((end - first) * kRandomScale));
}

TEST_P(ScalarExp, RandomArgumentsWithinFiftyMatchMpfr) {
  ExpectMatchesMpfr(RandomArgsPart(0, 3), CorrectlyRoundedExp, "random arguments in [-50, 50]");
}

TEST_P(ScalarExp, RandomArgumentsNearZeroAndOverTheFiniteRangeMatchMpfr) {
  ExpectMatchesMpfr(RandomArgsPart(3, 7), CorrectlyRoundedExp,
                    "random arguments in [-10, 10], [-1, 1], [-750, 712] and near 0");
}

TEST_P(ScalarExp, RandomBitPatternsMatchMpfr) {
  ExpectMatchesMpfr(RandomArgsPart(7, 10), CorrectlyRoundedExp, "random bit patterns");
}

TEST(CorrectlyRoundedExpAccurate, RandomArgumentsMatchMpfr) {
  // Every argument through the slow path, which the fast path otherwise
  // hands only the few arguments its rounding test gives up.
  ExpectMatchesMpfr(MakeRandomArgs(777, 300000), CorrectlyRoundedExpAccurate, "accurate path, random arguments");
}

TEST_P(ScalarExp, OverflowThreshold) {
  std::vector<double> xs;
  AddNeighbours(xs, 709.782712893384, 3000);
  ExpectBothPathsMatchMpfr(xs, "around the overflow threshold");
  // The last argument with a finite result, found from the oracle, and the
  // first one that overflows.
  double x = LogOf(kMax, 0);
  while (std::isfinite(RefExp(std::nextafter(x, kInf)))) x = std::nextafter(x, kInf);
  for (auto f : {CorrectlyRoundedExp, CorrectlyRoundedExpAccurate}) {
    EXPECT_EQ(f(x), RefExp(x));
    EXPECT_TRUE(std::isfinite(f(x)));
    EXPECT_EQ(f(std::nextafter(x, kInf)), kInf);
  }
}

TEST_P(ScalarExp, UnderflowThresholds) {
  std::vector<double> xs;
  AddNeighbours(xs, LogOf(1.0, -1022), 3000);  // result leaves the normal range
  AddNeighbours(xs, LogOf(1.0, -1075), 3000);  // result rounds to 0 below this
  AddNeighbours(xs, LogOf(1.0, -1074), 1000);  // smallest subnormal
  AddNeighbours(xs, LogOf(1.5, -1074), 1000);  // midpoint between the two smallest
  // Powers of two and midpoints across the subnormal range, where the
  // number of result bits changes and rounding at the wrong precision shows.
  for (long k = 1020; k <= 1075; ++k) {
    AddNeighbours(xs, LogOf(1.0, -k), 50);
    AddNeighbours(xs, LogOf(1.5, -k), 50);
  }
  for (int m = 1; m <= 200; ++m) AddNeighbours(xs, LogOf(m + 0.5, -1074), 20);
  AddNeighbours(xs, -708.0, 200);  // edge of the fast path
  AddNeighbours(xs, 708.0, 200);
  ExpectBothPathsMatchMpfr(xs, "around the underflow thresholds");

  EXPECT_EQ(CorrectlyRoundedExp(LogOf(1.0, -1074)), kMinSub);
  EXPECT_EQ(Bits(CorrectlyRoundedExp(-745.2)), Bits(0.0));
}

TEST_P(ScalarExp, SubnormalResultsDense) {
  std::mt19937_64 g(5);
  std::uniform_real_distribution<double> d(-745.2, -708.3);
  std::vector<double> xs(600000);
  for (double& x : xs) x = d(g);
  ExpectMatchesMpfr(xs, CorrectlyRoundedExp, "subnormal results");
}

TEST_P(ScalarExp, TinyArguments) {
  // exp(x) rounds to 1 or to a neighbour of 1 depending on which side of
  // 2^-53 (above 1) or 2^-54 (below 1) |x| lies.
  std::vector<double> xs;
  for (int k = 40; k <= 70; ++k) {
    for (double sign : {1.0, -1.0}) {
      AddNeighbours(xs, sign * std::ldexp(1.0, -k), 40);
      AddNeighbours(xs, sign * std::ldexp(1.5, -k), 10);
    }
  }
  for (double x : {0x1p-60, 0x1p-1022, 0x1p-1000, 0x1p-100}) {
    AddNeighbours(xs, x, 5);
    AddNeighbours(xs, -x, 5);
  }
  ExpectBothPathsMatchMpfr(xs, "tiny arguments");
}

TEST_P(ScalarExp, HardCasesNearOne) {
  // exp(x) = 1 + x + x^2/2 + ...: for x an odd multiple of 2^-53 (of 2^-54
  // when negative) 1 + x is a midpoint and exp(x) lies only x^2/2 above it,
  // down to 2^-109.  The fast path must give these up, and the accurate one
  // must still round them up.
  std::vector<double> xs;
  for (int m = 0; m < 4096; ++m) {
    xs.push_back(std::ldexp(2.0 * m + 1, -53));
    xs.push_back(-std::ldexp(2.0 * m + 1, -54));
  }
  ExpectBothPathsMatchMpfr(xs, "near-midpoint arguments near 0");
  for (double x : xs) {
    EXPECT_FALSE(exp_internal::FastEval(x).ok) << "x=" << Hex(x);
  }
  EXPECT_EQ(CorrectlyRoundedExp(0x1p-53), 1.0 + 0x1p-52);
  EXPECT_EQ(CorrectlyRoundedExp(-0x1p-54), 1.0);
}

TEST_P(ScalarExp, MultiplesOfLn2AndNeighbours) {
  std::vector<double> xs;
  mpfr_t v;
  mpfr_init2(v, 200);
  for (long k = -1080; k <= 1030; ++k) {
    mpfr_const_log2(v, MPFR_RNDN);
    mpfr_mul_si(v, v, k, MPFR_RNDN);
    AddNeighbours(xs, ToDouble(v), 6);
    // Also at the fast path's table spacing ln2/512 (which includes the
    // accurate path's ln2/128) near the ends of the range.
    if (k % 97 == 0) {
      for (int j = 1; j < 512; j += 9) {
        mpfr_const_log2(v, MPFR_RNDN);
        mpfr_mul_si(v, v, 512 * k + j, MPFR_RNDN);
        mpfr_div_2ui(v, v, 9, MPFR_RNDN);
        AddNeighbours(xs, ToDouble(v), 2);
      }
    }
  }
  mpfr_clear(v);
  ExpectBothPathsMatchMpfr(xs, "k*ln2 and neighbours");
}

// The rounding test and the final rounding rest on these error bounds.
// Unscaled values need MPFR's full exponent range, not the double one.
class WideRangeMpfr {
 protected:
  WideRangeMpfr() {
    emin_ = mpfr_get_emin();
    emax_ = mpfr_get_emax();
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_inits2(320, x_, e_, a_, (mpfr_ptr) nullptr);
  }
  ~WideRangeMpfr() {
    mpfr_clears(x_, e_, a_, (mpfr_ptr) nullptr);
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }

  // Arguments in [2^-60, 708] in magnitude, both signs.
  static std::vector<double> Args() {
    std::mt19937_64 g(99);
    std::vector<double> xs;
    std::uniform_real_distribution<double> u(-708, 708), lg(-60, std::log2(708.0));
    for (int i = 0; i < 150000; ++i) {
      xs.push_back(u(g));
      const double m = std::exp2(lg(g));
      xs.push_back((i & 1) ? -m : m);
    }
    return xs;
  }
  mpfr_t x_, e_, a_;
  mpfr_exp_t emin_, emax_;
};

class ErrorBound : public AtEachLevel<>, protected WideRangeMpfr {};
class AccurateErrorBound : public ::testing::Test, protected WideRangeMpfr {};

TEST_P(ErrorBound, FastPath) {
  // |s + lo - exp(x) 2^-e| must stay below kFastErrorBound less the
  // rounding of lo +- kFastErrorBound (at most 2^-74).
  const double limit = exp_internal::kFastErrorBound - 0x1p-74;
  double worst = 0, worst_x = 0;
  for (double x : Args()) {
    const exp_internal::FastApprox f = exp_internal::FastEval(x);
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_exp(e_, x_, MPFR_RNDN);
    mpfr_div_2si(e_, e_, f.e, MPFR_RNDN);
    mpfr_set_d(a_, f.s, MPFR_RNDN);
    mpfr_add_d(a_, a_, f.lo, MPFR_RNDN);
    mpfr_sub(a_, a_, e_, MPFR_RNDN);
    const double err = std::fabs(ToDouble(a_));
    if (err > worst) worst = err, worst_x = x;
  }
  EXPECT_LE(worst, limit) << "x=" << Hex(worst_x);
  // Below the sum of the contributions written out at kFastErr, too (< 4 U).
  EXPECT_LE(worst, 0x1p-70) << "x=" << Hex(worst_x);
}

TEST_F(AccurateErrorBound, RandomArguments) {
  std::vector<double> xs = Args();
  std::mt19937_64 g(7);
  std::uniform_real_distribution<double> ends(-746, 746);
  for (int i = 0; i < 50000; ++i) xs.push_back(ends(g));
  // v - exact, in units of v's last bit: the most it exceeds the exact value
  // and the most it falls below it, both recorded (--gtest_output=xml).
  double above = 0, below = 0, above_x = 0, below_x = 0;
  for (double x : xs) {
    const exp_internal::AccurateApprox a = exp_internal::AccurateEval(x);
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_exp(e_, x_, MPFR_RNDN);
    mpfr_div_2si(e_, e_, a.e - 126, MPFR_RNDN);  // in units of v
    mpfr_set_ui(a_, a.hi, MPFR_RNDN);
    mpfr_mul_2ui(a_, a_, 64, MPFR_RNDN);
    mpfr_add_ui(a_, a_, a.lo, MPFR_RNDN);
    mpfr_sub(a_, a_, e_, MPFR_RNDN);
    const double err = ToDouble(a_);
    if (err > above) above = err, above_x = x;
    if (-err > below) below = -err, below_x = x;
  }
  RecordProperty("v_above_exact_units", std::to_string(above));
  RecordProperty("v_below_exact_units", std::to_string(below));
  EXPECT_LE(above, exp_internal::kAccurateErrorUnits) << "x=" << Hex(above_x);
  EXPECT_LE(below, exp_internal::kAccurateErrorUnits) << "x=" << Hex(below_x);
}

// The published hardest-to-round arguments with their correctly rounded
// results (tests/fixtures/exp-hard-cases).
struct Case {
  double x, y;
};

const std::vector<Case>& HardCases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> v;
    std::ifstream in(EXP_HARD_CASES);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string x, y;
      words >> x >> y;
      v.push_back({std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr)});
    }
    return v;
  }();
  return cases;
}

// Three neighbours either side of each hard case, and the negatives of both
// (a sigmoid evaluates exp(-x)), with MPFR's results.
const std::vector<Case>& NeighboursAndNegatives() {
  static const std::vector<Case> cases = [] {
    std::vector<double> xs;
    for (const Case& c : HardCases()) {
      if (std::isnan(c.x)) continue;
      AddNeighbours(xs, c.x, 3);
      AddNeighbours(xs, -c.x, 3);
    }
    std::vector<Case> v;
    for (double x : xs) v.push_back({x, RefExp(x)});
    return v;
  }();
  return cases;
}

// Checks the scalar, array and accurate exp on every case.
void ExpectEveryPathGives(const std::vector<Case>& cases, const std::string& what) {
  std::vector<double> xs, ys(cases.size());
  for (const Case& c : cases) xs.push_back(c.x);
  CorrectlyRoundedExpArray(xs.data(), ys.data(), int(xs.size()));
  long bad[3] = {};
  std::string detail;
  for (size_t i = 0; i < cases.size(); ++i) {
    const double got[3] = {CorrectlyRoundedExp(xs[i]), ys[i], CorrectlyRoundedExpAccurate(xs[i])};
    for (int path = 0; path < 3; ++path) {
      if (Same(got[path], cases[i].y)) continue;
      if (bad[path]++ < 4) {
        static const char* const kPath[] = {"scalar", "array", "accurate"};
        detail += std::string("\n  ") + kPath[path] + " x=" + Hex(xs[i]) + " got " + Hex(got[path]) + " want " +
                  Hex(cases[i].y);
      }
    }
  }
  EXPECT_EQ(bad[0] + bad[1] + bad[2], 0) << what << detail;
}

TEST_P(ScalarExp, PublishedHardCases) {
  ASSERT_EQ(HardCases().size(), 167592u) << "reading " << EXP_HARD_CASES;
  ExpectEveryPathGives(HardCases(), "hard cases");
}

TEST_P(ScalarExp, PublishedHardCasesNeighboursAndNegatives) {
  ExpectEveryPathGives(NeighboursAndNegatives(), "neighbours and negatives of the hard cases");
}

// The scalar kernel of the training step on its own: 1 / (exp(-x) + 1) with
// the correctly rounded exp, the same bits as the array form. The arguments
// are ones where the C library's exp is known to round the wrong way (the
// negated hard cases) and random ones; the test checks that enough of them
// would show a sigmoid built on the C library's exp.
TEST_P(ScalarExp, SigmoidKernelIsTheCorrectlyRoundedFormula) {
  std::vector<double> xs;
  for (const Case& c : HardCases()) xs.push_back(-c.x);
  std::mt19937_64 g(11);
  std::uniform_real_distribution<double> u(-40, 40);
  for (int i = 0; i < 1000000; ++i) xs.push_back(u(g));
  std::vector<double> array(xs.size());
  SigmoidArray(xs.data(), array.data(), int(xs.size()));
  long bad = 0, libc_differs = 0;
  std::string detail;
  for (size_t i = 0; i < xs.size(); ++i) {
    const double want = 1.0 / (RefExp(-xs[i]) + 1.0);
    const double got = sigmoid(xs[i]);
    if (!Same(got, want) || !Same(array[i], want)) {
      if (bad++ < 8) detail += "\n  x=" + Hex(xs[i]) + " got " + Hex(got) + " array " + Hex(array[i]);
    }
    if (!Same(1.0 / (std::exp(-xs[i]) + 1.0), want)) ++libc_differs;
  }
  EXPECT_EQ(bad, 0) << detail;
  EXPECT_GT(libc_differs, 100) << "too few arguments where the C library's exp would change the sigmoid";
}

NETTRAIN_AT_EACH_LEVEL(ScalarExp);
NETTRAIN_AT_EACH_LEVEL(ErrorBound);

// ---------------------------------------------------------------------------
// Array forms, at each level.

class ArrayPath : public AtEachLevel<> {};

double ScalarSigmoid(double x) { return 1.0 / (CorrectlyRoundedExp(-x) + 1.0); }

using ArrayFn = void (*)(const double*, double*, int);

// Runs `array` over xs in chunks of varying length (not multiples of the
// vector width, starting at varying alignments) and compares with `scalar`.
void ExpectArrayMatchesScalar(const std::vector<double>& xs, ArrayFn array, double (*scalar)(double),
                              const std::string& what) {
  std::vector<double> ys(xs.size());
  static const int kLengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 31, 64, 101, 1000, 4093};
  size_t pos = 0;
  for (int i = 0; pos < xs.size(); ++i) {
    const int len = int(std::min<size_t>(kLengths[i % std::size(kLengths)], xs.size() - pos));
    array(xs.data() + pos, ys.data() + pos, len);
    pos += len;
  }
  long bad = 0;
  std::string detail;
  for (size_t i = 0; i < xs.size(); ++i) {
    const double want = scalar(xs[i]);
    if (!Same(ys[i], want)) {
      if (bad < 8) detail += "\n  x=" + Hex(xs[i]) + " got " + Hex(ys[i]) + " want " + Hex(want);
      ++bad;
    }
  }
  EXPECT_EQ(bad, 0) << what << detail;
}

std::vector<double> SpecialLaden() {
  std::vector<double> xs;
  const double specials[] = {0.0,     -0.0,     kInf,    -kInf,    std::numeric_limits<double>::quiet_NaN(),
                             kMax,    -kMax,    kMinSub, -kMinSub, 709.78,
                             709.79,  -745.0,   -708.5,  708.0,    -708.0,
                             0x1p-60, -0x1p-54, 0x1p-53, 1e-300,   50.0,
                             -50.0};
  std::mt19937_64 g(3);
  std::uniform_real_distribution<double> u(-40, 40);
  for (int i = 0; i < 20000; ++i) {
    xs.push_back((g() % 5 == 0) ? specials[g() % std::size(specials)] : u(g));
  }
  return xs;
}

TEST_P(ArrayPath, ExpMatchesScalarOnRandomArguments) {
  ExpectArrayMatchesScalar(RandomArgs(), CorrectlyRoundedExpArray, CorrectlyRoundedExp, "exp array, random arguments");
}

TEST_P(ArrayPath, ExpMatchesScalarWithSpecials) {
  ExpectArrayMatchesScalar(SpecialLaden(), CorrectlyRoundedExpArray, CorrectlyRoundedExp,
                           "exp array with special values");
}

TEST_P(ArrayPath, SigmoidMatchesScalarFormula) {
  std::vector<double> xs = SpecialLaden();
  const std::vector<double>& r = RandomArgs();
  xs.insert(xs.end(), r.begin(), r.begin() + 2000000);
  ExpectArrayMatchesScalar(xs, SigmoidArray, ScalarSigmoid, "sigmoid array");
}

TEST_P(ArrayPath, EveryLengthAndInPlace) {
  const std::vector<double> src = SpecialLaden();
  std::vector<int> lengths;
  for (int n = 0; n <= 70; ++n) lengths.push_back(n);
  for (int n : {255, 256, 257, 1023, 4099}) lengths.push_back(n);  // across chunks
  for (int n : lengths) {
    for (int offset : {0, 1, 3}) {
      const double* x = src.data() + (n <= 70 ? 100 * n : 0) + offset;
      std::vector<double> y(n + 1, -1.0), inplace(x, x + n), sig(x, x + n);
      CorrectlyRoundedExpArray(x, y.data(), n);
      CorrectlyRoundedExpArray(inplace.data(), inplace.data(), n);
      SigmoidArray(sig.data(), sig.data(), n);
      for (int i = 0; i < n; ++i) {
        const double want = CorrectlyRoundedExp(x[i]);
        EXPECT_TRUE(Same(y[i], want)) << "n=" << n << " i=" << i << " x=" << Hex(x[i]);
        EXPECT_TRUE(Same(inplace[i], want)) << "in place, n=" << n << " i=" << i;
        EXPECT_TRUE(Same(sig[i], ScalarSigmoid(x[i]))) << "sigmoid in place, n=" << n;
      }
      EXPECT_EQ(y[n], -1.0) << "wrote past the end, n=" << n;
    }
  }
}

NETTRAIN_AT_EACH_LEVEL(ArrayPath);

// The 128-bit helper of the accurate path against exact arithmetic: the
// compiler's 128-bit integers where they exist, and MPFR at 256 bits for the
// high half of a 256-bit product. Its product in 32-bit halves is the one
// that runs on targets without a 128-bit type.
TEST(UInt128, MatchesExactArithmetic) {
  using exp_internal::UInt128;
  std::mt19937_64 g(13);
  std::vector<std::uint64_t> words = {0, 1, 2, 0xffffffffu, 0x100000000u, ~std::uint64_t(0), 1ull << 63};
  for (int i = 0; i < 200; ++i) words.push_back(g() >> (g() % 64));
  mpfr_t mx, my, mp;
  mpfr_inits2(256, mx, my, mp, (mpfr_ptr) nullptr);
  auto set = [](mpfr_t m, UInt128 a) {
    mpfr_set_ui(m, 0, MPFR_RNDN);
    for (std::uint64_t word : {a.hi, a.lo}) {
      for (int half = 1; half >= 0; --half) {
        mpfr_mul_2ui(m, m, 32, MPFR_RNDN);
        mpfr_add_ui(m, m, (word >> (32 * half)) & 0xffffffffu, MPFR_RNDN);
      }
    }
  };
  for (std::uint64_t a : words) {
    for (std::uint64_t b : words) {
      const UInt128 x{a, b}, y{b, a ^ 0x5555};
      set(mx, x);
      set(my, y);
      mpfr_mul(mp, mx, my, MPFR_RNDN);  // exact at 256 bits
      mpfr_div_2ui(mp, mp, 128, MPFR_RNDN);
      mpfr_floor(mp, mp);
      set(mx, exp_internal::MulHigh(x, y));
      ASSERT_TRUE(mpfr_equal_p(mx, mp)) << std::hex << a << " " << b;
#if defined(__SIZEOF_INT128__)
      __extension__ using Native = unsigned __int128;
      auto native = [](UInt128 v) { return (Native(v.hi) << 64) | v.lo; };
      ASSERT_EQ(native(exp_internal::MulWidePortable(a, b)), Native(a) * b) << a << " * " << b;
      ASSERT_EQ(native(x + y), native(x) + native(y));
      ASSERT_EQ(native(x - y), native(x) - native(y));
      for (int sh : {0, 1, 7, 24, 40, 63, 64, 65, 100, 127}) {
        ASSERT_EQ(native(x << sh), native(x) << sh) << sh;
        ASSERT_EQ(native(x >> sh), native(x) >> sh) << sh;
      }
      ASSERT_EQ(x >= y, native(x) >= native(y));
#endif
    }
  }
  mpfr_clears(mx, my, mp, (mpfr_ptr) nullptr);
}

}  // namespace

// Writes arguments of the exp with their correctly rounded results from
// MPFR, as lines "x y" in C99 hex floats, for tools/exp_verify to check on
// any target.
//
//   exp_oracle [-n COUNT] [-u ULPS] [-s SEED] CASES > expected.txt
//
// CASES is a file of the same form (tests/fixtures/exp-hard-cases/cases.txt);
// for each of its arguments x it writes x and its ULPS neighbours either side
// (default 3), and the same for -x (a sigmoid evaluates exp(-x)); then COUNT
// random arguments (default 10^6) spread over what a sigmoid meets: three in
// four uniform in [-40, 40], the others of magnitude log-uniform in
// [2^-60, 745], either sign.
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// splitmix64: reproducible from the seed alone.
struct Rng {
  std::uint64_t s;
  std::uint64_t Next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double Uniform() { return double(Next() >> 11) * 0x1p-53; }  // [0, 1)
};

struct Oracle {
  mpfr_t m;
  Oracle() {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_init2(m, 53);
  }
  ~Oracle() { mpfr_clear(m); }
  // exp(x) rounded as a double: 53 bits, the double range, subnormals rounded once.
  double Exp(double x) {
    mpfr_set_d(m, x, MPFR_RNDN);
    const int t = mpfr_exp(m, m, MPFR_RNDN);
    mpfr_subnormalize(m, t, MPFR_RNDN);
    return mpfr_get_d(m, MPFR_RNDN);
  }
};

void Write(Oracle& oracle, double x) { std::printf("%a %a\n", x, oracle.Exp(x)); }

void WriteWithNeighbours(Oracle& oracle, double x, int ulps) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Write(oracle, x);
  double up = x, down = x;
  for (int i = 0; i < ulps; ++i) {
    if (up != kInf) Write(oracle, up = std::nextafter(up, kInf));
    if (down != -kInf) Write(oracle, down = std::nextafter(down, -kInf));
  }
}

}  // namespace

int main(int argc, char** argv) {
  long count = 1000000;
  int ulps = 3;
  std::uint64_t seed = 1;
  const char* cases = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-n") && i + 1 < argc) {
      count = long(std::strtod(argv[++i], nullptr));  // accepts 1e6
    } else if (!std::strcmp(argv[i], "-u") && i + 1 < argc) {
      ulps = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-s") && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 0);
    } else if (cases == nullptr && argv[i][0] != '-') {
      cases = argv[i];
    } else {
      cases = nullptr;
      break;
    }
  }
  if (cases == nullptr) {
    std::fprintf(stderr, "usage: %s [-n COUNT] [-u ULPS] [-s SEED] CASES > expected.txt\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(cases, "r");
  if (f == nullptr) {
    std::fprintf(stderr, "exp_oracle: cannot open %s\n", cases);
    return 2;
  }
  Oracle oracle;
  char xs[64], ys[64];
  while (std::fscanf(f, "%63s %63s", xs, ys) == 2) {
    const double x = std::strtod(xs, nullptr);
    if (std::isnan(x)) continue;
    WriteWithNeighbours(oracle, x, ulps);
    WriteWithNeighbours(oracle, -x, ulps);
  }
  std::fclose(f);

  Rng rng{seed};
  for (long i = 0; i < count; ++i) {
    if (i % 4 != 3) {
      Write(oracle, -40.0 + 80.0 * rng.Uniform());
    } else {
      const double m = std::exp2(-60.0 + (std::log2(745.0) + 60.0) * rng.Uniform());
      Write(oracle, (rng.Next() & 1) ? -m : m);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

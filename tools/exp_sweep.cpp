// Checks CorrectlyRoundedExp against MPFR on many arguments, in parallel.
//
//   exp_sweep [-n COUNT] [-t THREADS] [-s SEED] [--path scalar|array|accurate]
//             [--baseline]
//
// Half of the arguments are random 64-bit patterns (every sign, exponent and
// mantissa, NaNs and infinities included), half uniform in the range a
// sigmoid meets, [-50, 50]. --path checks CorrectlyRoundedExp (the default),
// CorrectlyRoundedExpArray in batches of 4093 arguments, or
// CorrectlyRoundedExpAccurate; --baseline holds the vector level to the
// baseline (the scalar path without fma, the 16-byte array path) instead of
// the one this CPU runs. Prints the count checked and the count of
// mismatches; the exit status is 1 on any mismatch. The scalar path also
// tells how often the fast path's rounding test gives an argument of the
// sigmoid's range up to the accurate path.
#include "exp.h"

#include <mpfr.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.h"

namespace {

std::uint64_t Mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// splitmix64: fast, and good enough to spread arguments.
struct Rng {
  std::uint64_t s;
  std::uint64_t Next() { return Mix(s += 0x9e3779b97f4a7c15ull); }
};

std::mutex print_mutex;

struct Counts {
  long checked = 0, mismatches = 0;
  long inSigmoidRange = 0, givenUp = 0;  // of the [-50, 50] half, scalar path
};

// Arguments for the i-th draw r of the generator.
double Arg(long i, std::uint64_t r) {
  return (i & 1) ? std::bit_cast<double>(r) : -50.0 + 100.0 * double(r >> 11) * 0x1p-53;
}

struct Oracle {
  mpfr_t m;
  Oracle() {
    mpfr_set_emin(-1073);  // per thread: MPFR keeps these in thread-local storage
    mpfr_set_emax(1024);
    mpfr_init2(m, 53);
  }
  ~Oracle() { mpfr_clear(m); }
  double Exp(double x) {
    mpfr_set_d(m, x, MPFR_RNDN);
    int t = mpfr_exp(m, m, MPFR_RNDN);
    t = mpfr_subnormalize(m, t, MPFR_RNDN);
    return mpfr_get_d(m, MPFR_RNDN);
  }
};

void Check(double x, double got, Oracle& oracle, Counts& c) {
  const double want = oracle.Exp(x);
  ++c.checked;
  const bool same =
      (std::isnan(got) && std::isnan(want)) || std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want);
  if (!same && ++c.mismatches <= 20) {
    std::lock_guard<std::mutex> lock(print_mutex);
    std::printf("MISMATCH x=%a got=%a want=%a\n", x, got, want);
  }
}

Counts Sweep(long count, std::uint64_t seed, bool accurate, bool array) {
  Oracle oracle;
  Rng rng{seed};
  Counts c;
  if (array) {
    constexpr long kBatch = 4093;
    std::vector<double> xs(kBatch), ys(kBatch);
    for (long done = 0; done < count; done += kBatch) {
      const long len = count - done < kBatch ? count - done : kBatch;
      for (long k = 0; k < len; ++k) xs[k] = Arg(done + k, rng.Next());
      CorrectlyRoundedExpArray(xs.data(), ys.data(), int(len));
      for (long k = 0; k < len; ++k) Check(xs[k], ys[k], oracle, c);
    }
    return c;
  }
  double (*f)(double) = accurate ? CorrectlyRoundedExpAccurate : CorrectlyRoundedExp;
  for (long i = 0; i < count; ++i) {
    const double x = Arg(i, rng.Next());
    Check(x, f(x), oracle, c);
    if (!accurate && !(i & 1) && std::fabs(x) >= 0x1p-60) {
      ++c.inSigmoidRange;
      c.givenUp += !exp_internal::FastEval(x).ok;
    }
  }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  long n = 1000000000;
  int threads = int(std::thread::hardware_concurrency());
  std::uint64_t seed = 1;
  bool accurate = false, array = false;
  const char* path_name = "scalar";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-n") && i + 1 < argc) {
      n = long(std::strtod(argv[++i], nullptr));  // accepts 1e9
    } else if (!std::strcmp(argv[i], "-t") && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-s") && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 0);
    } else if (!std::strcmp(argv[i], "--path") && i + 1 < argc) {
      path_name = argv[++i];
      accurate = !std::strcmp(path_name, "accurate");
      array = !std::strcmp(path_name, "array");
      if (!accurate && !array && std::strcmp(path_name, "scalar")) {
        std::fprintf(stderr, "unknown path %s\n", path_name);
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--baseline")) {
      HoldToBaseline(true);
    } else {
      std::fprintf(stderr,
                   "usage: %s [-n COUNT] [-t THREADS] [-s SEED] "
                   "[--path scalar|array|accurate] [--baseline]\n",
                   argv[0]);
      return 2;
    }
  }
  if (threads < 1) threads = 1;

  const auto start = std::chrono::steady_clock::now();
  std::vector<Counts> counts(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    const long share = n / threads + (t < n % threads ? 1 : 0);
    pool.emplace_back([&, t, share] {
      // Hashed starting points: the threads' streams do not overlap in practice
      // (consecutive starting states would give shifted copies of one stream).
      counts[t] = Sweep(share, Mix(Mix(seed) + std::uint64_t(t)), accurate, array);
    });
  }
  Counts total;
  for (int t = 0; t < threads; ++t) {
    pool[t].join();
    total.checked += counts[t].checked;
    total.mismatches += counts[t].mismatches;
    total.inSigmoidRange += counts[t].inSigmoidRange;
    total.givenUp += counts[t].givenUp;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s (%s level): checked %ld arguments, %ld mismatches, %d threads, %.1f s\n",
              array      ? "CorrectlyRoundedExpArray"
              : accurate ? "CorrectlyRoundedExpAccurate"
                         : "CorrectlyRoundedExp",
              ActiveVectorLevel() == VectorLevel::Avx2 ? "avx2" : "baseline", total.checked, total.mismatches, threads,
              secs);
  if (total.inSigmoidRange > 0)
    std::printf(
        "the fast path's rounding test gave %ld of %ld arguments in [-50, 50] to the accurate path%s\n", total.givenUp,
        total.inSigmoidRange,
        total.givenUp > 0
            ? (", 1 in " + std::to_string(std::lround(double(total.inSigmoidRange) / double(total.givenUp)))).c_str()
            : "");
  return total.mismatches ? 1 : 0;
}

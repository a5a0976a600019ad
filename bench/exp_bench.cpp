// Sigmoid and exp throughput: CorrectlyRoundedExp against the C library's
// exp, scalar and array forms.
//
// One iteration covers 589,824 arguments in [-10, 10] (about as many as the
// 591,916 pre-activations of one training pass), drawn from a normal distribution of standard
// deviation 3 clipped to the range, as a sigmoid layer sees them.
#include "exp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "dispatch.h"

namespace {

constexpr int kCount = 589824;

const std::vector<double>& Args() {
  static const std::vector<double> xs = [] {
    std::mt19937_64 g(42);
    std::normal_distribution<double> d(0.0, 3.0);
    std::vector<double> v(kCount);
    for (double& x : v) {
      x = std::fmin(10.0, std::fmax(-10.0, d(g)));
    }
    return v;
  }();
  return xs;
}

void SetCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kCount);
  // Seconds per evaluation (printed with an SI prefix, e.g. 5.1n).
  state.counters["per_eval"] =
      benchmark::Counter(double(kCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <double (*Exp)(double)>
void BM_ScalarSigmoid(benchmark::State& state) {
  const std::vector<double>& xs = Args();
  std::vector<double> ys(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      ys[i] = 1.0 / (Exp(-xs[i]) + 1.0);
    }
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}

template <double (*Exp)(double)>
void BM_ScalarExp(benchmark::State& state) {
  const std::vector<double>& xs = Args();
  std::vector<double> ys(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      ys[i] = Exp(xs[i]);
    }
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}

double StdExp(double x) { return std::exp(x); }

// Runs a benchmark with the level held to the baseline (range 0) or at the
// detected one (range 1), e.g. the scalar path without fma as on CPUs
// lacking it.
template <void (*Bench)(benchmark::State&)>
void BM_AtLevel(benchmark::State& state) {
  if (state.range(0) == 1 && DetectedVectorLevel() == VectorLevel::Baseline) {
    state.SkipWithError("the baseline is the only level on this CPU");
    return;
  }
  HoldToBaseline(state.range(0) == 0);
  Bench(state);
  HoldToBaseline(false);
}

template <void (*Array)(const double*, double*, int)>
void BM_Array(benchmark::State& state) {
  const std::vector<double>& xs = Args();
  std::vector<double> ys(kCount);
  for (auto _ : state) {
    Array(xs.data(), ys.data(), kCount);
    benchmark::DoNotOptimize(ys.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state);
}

void Levels(benchmark::internal::Benchmark* b) {
  b->ArgName("detected");  // 0: held to the baseline
  b->Arg(0);
  b->Arg(1);
}

BENCHMARK(BM_ScalarSigmoid<StdExp>)->Name("ScalarSigmoid/std_exp");
BENCHMARK(BM_AtLevel<BM_ScalarSigmoid<CorrectlyRoundedExp>>)->Name("ScalarSigmoid/CorrectlyRoundedExp")->Apply(Levels);
BENCHMARK(BM_ScalarExp<StdExp>)->Name("ScalarExp/std_exp");
BENCHMARK(BM_AtLevel<BM_ScalarExp<CorrectlyRoundedExp>>)->Name("ScalarExp/CorrectlyRoundedExp")->Apply(Levels);
BENCHMARK(BM_AtLevel<BM_Array<SigmoidArray>>)->Name("SigmoidArray")->Apply(Levels);
BENCHMARK(BM_AtLevel<BM_Array<CorrectlyRoundedExpArray>>)->Name("CorrectlyRoundedExpArray")->Apply(Levels);

}  // namespace

BENCHMARK_MAIN();

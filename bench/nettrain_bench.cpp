// Microbenchmarks of the kernels at the shapes the training step gives them,
// of the activations of one iteration, and of whole iterations on the sample.
//
// Every kernel benchmark takes an argument: 0 runs the kernels as the
// programs do (AVX2 when the processor has it), 1 holds them to SSE2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "dataset.h"
#include "dispatch.h"
#include "matrix.h"
#include "nettrain/settings.h"
#include "nettrain_fixed/settings.h"
#include "training.h"

namespace {

constexpr int N = RowsInput, I = ColumnsInput, H = neuronHiddenLayer, O = ColumnsOutput;

// A rows x columns matrix of values in (-1, 1) of varied magnitude, the same
// on every run.
OwnedMatrix Filled(int rows, int columns, unsigned seed) {
  OwnedMatrix m(rows, columns);
  unsigned state = seed;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      state = state * 1664525u + 1013904223u;
      m[r][c] = std::ldexp(static_cast<double>(state >> 8) / (1u << 24) - 0.5, -static_cast<int>(state % 5));
    }
  return m;
}

// ans, made once for all benchmarks: it is program-wide.
Matrix Ans() {
  static const OwnedMatrix buffer = CreateAns(N);
  return buffer;
}

void SetKernels(benchmark::State& state) { HoldToBaseline(state.range(0) != 0); }

void Finish(benchmark::State& state, double multiplyAdds) {
  HoldToBaseline(false);
  state.counters["madd/s"] = benchmark::Counter(multiplyAdds, benchmark::Counter::kIsIterationInvariantRate);
}

// MatrixMultiply(p, q, rows, inner, columns) with the shape of one product of
// the step, over all samples at once; p and q fresh matrices, or ans.
void Multiply(benchmark::State& state, int rows, int inner, int columns, bool pIsAns, bool qIsAns) {
  SetKernels(state);
  const OwnedMatrix p = Filled(rows, inner, 1), q = Filled(inner, columns, 2), d(rows, columns);
  const Matrix ansNow = Ans();
  if (pIsAns) MatrixTranspose(Filled(inner, rows, 1), inner, rows);
  if (qIsAns) MatrixTranspose(Filled(columns, inner, 2), columns, inner);
  for (auto _ : state) {
    MatrixMultiply(pIsAns ? ansNow : p.get(), qIsAns ? ansNow : q.get(), rows, inner, columns, d);
    benchmark::DoNotOptimize(d[0][0]);
    benchmark::ClobberMemory();
  }
  Finish(state, 1.0 * rows * inner * columns);
}

void BM_Multiply_in_w1(benchmark::State& s) { Multiply(s, N, I, H, false, false); }
void BM_Multiply_a1_w2(benchmark::State& s) { Multiply(s, N, H, O, false, false); }
void BM_Multiply_delta2_ans(benchmark::State& s) { Multiply(s, N, O, H, false, true); }
void BM_Multiply_ans_delta2(benchmark::State& s) { Multiply(s, H, N, O, true, false); }
void BM_Multiply_ans_delta1(benchmark::State& s) { Multiply(s, I, N, H, true, false); }
BENCHMARK(BM_Multiply_in_w1)->Arg(0)->Arg(1);
BENCHMARK(BM_Multiply_a1_w2)->Arg(0)->Arg(1);
BENCHMARK(BM_Multiply_delta2_ans)->Arg(0)->Arg(1);
BENCHMARK(BM_Multiply_ans_delta2)->Arg(0)->Arg(1);
BENCHMARK(BM_Multiply_ans_delta1)->Arg(0)->Arg(1);

// The step's a1^T . delta2 and in^T . delta1 over all samples, read without a
// transpose.
void TransposedProduct(benchmark::State& state, int inner, int columnsP, int columnsQ) {
  SetKernels(state);
  const OwnedMatrix p = Filled(inner, columnsP, 3), q = Filled(inner, columnsQ, 4), sums(columnsP, columnsQ);
  for (auto _ : state) {
    for (int a = 0; a < columnsP; ++a)
      for (int b = 0; b < columnsQ; ++b) sums[a][b] = 0.0;
    AccumulateTransposedProduct(p, q, inner, columnsP, columnsQ, sums);
    benchmark::DoNotOptimize(sums[0][0]);
    benchmark::ClobberMemory();
  }
  Finish(state, 1.0 * inner * columnsP * columnsQ);
}

void BM_TransposedProduct_a1_delta2(benchmark::State& s) { TransposedProduct(s, N, H, O); }
void BM_TransposedProduct_in_delta1(benchmark::State& s) { TransposedProduct(s, N, I, H); }
BENCHMARK(BM_TransposedProduct_a1_delta2)->Arg(0)->Arg(1);
BENCHMARK(BM_TransposedProduct_in_delta1)->Arg(0)->Arg(1);

void Transpose(benchmark::State& state, int rows, int columns) {
  const OwnedMatrix p = Filled(rows, columns, 5);
  Ans();
  for (auto _ : state) {
    benchmark::DoNotOptimize(MatrixTranspose(p, rows, columns));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * rows * columns);
}

void BM_Transpose_a1(benchmark::State& s) { Transpose(s, N, H); }
void BM_Transpose_in(benchmark::State& s) { Transpose(s, N, I); }
void BM_Transpose_w2(benchmark::State& s) { Transpose(s, H, O); }
BENCHMARK(BM_Transpose_a1);
BENCHMARK(BM_Transpose_in);
BENCHMARK(BM_Transpose_w2);

void Max(benchmark::State& state, int rows, int columns) {
  const OwnedMatrix p = Filled(rows, columns, 6);
  for (auto _ : state) benchmark::DoNotOptimize(MaxMatrix(p, rows, columns));
}

void BM_MaxMatrix_delta_w1(benchmark::State& s) { Max(s, I, H); }
void BM_MaxMatrix_delta_w2(benchmark::State& s) { Max(s, H, O); }
BENCHMARK(BM_MaxMatrix_delta_w1);
BENCHMARK(BM_MaxMatrix_delta_w2);

// The activations of one iteration: N x (H + O) arguments, spread like the
// sums that reach them, through SigmoidArray. bench/whole_run.sh reads this
// benchmark's time per iteration to work out the share of sigmoid.
void BM_SigmoidArray_iteration(benchmark::State& state) {
  constexpr int n = N * (H + O);
  const OwnedMatrix x = Filled(1, n, 7), y(1, n);
  for (int i = 0; i < n; ++i) x[0][i] *= 16.0;
  for (auto _ : state) {
    SigmoidArray(x[0], y[0], n);
    benchmark::DoNotOptimize(y[0][n - 1]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SigmoidArray_iteration);

// Whole iterations of either trainer on the sample, continuing from wherever
// the previous benchmark iteration left the parameters. The second argument
// is the number of threads of the step; times are wall-clock times.
void Iteration(benchmark::State& state, double hiddenBiasStart, const TrainingSettings& settings) {
  SetKernels(state);
  static const bool loaded = (LoadDataSet(std::string(SAMPLE_DIR) + "/", "nettrain_bench"), true);
  (void)loaded;
  const DataSet data = CopyDataSet();
  const Parameters p = CreateStartingParameters(hiddenBiasStart);
  TrainingStep step(data.in, data.out, settings, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    step.Iterate(p.w1, p.w2, p.b1, p.b2);
    benchmark::ClobberMemory();
  }
  HoldToBaseline(false);
}

void BM_TrainingIteration_nettrain(benchmark::State& s) {
  Iteration(s, nettrain::hiddenBiasStart, nettrain::Settings("unused/"));
}
void BM_TrainingIteration_nettrain_fixed(benchmark::State& s) {
  Iteration(s, nettrain_fixed::hiddenBiasStart, nettrain_fixed::Settings("unused"));
}
BENCHMARK(BM_TrainingIteration_nettrain)
    ->ArgsProduct({{0, 1}, {1}})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Every thread count up to the machine's, to see where more stop helping.
BENCHMARK(BM_TrainingIteration_nettrain_fixed)
    ->ArgsProduct({{0, 1}, {1}})
    ->ArgsProduct({{0}, benchmark::CreateDenseRange(2, 16, 1)})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Microbenchmarks of the kernels at the shapes the training step gives them,
// of the activations of one iteration, and of whole iterations on the sample.
//
// Every kernel benchmark takes an argument: 0 runs the kernels as the
// programs do (AVX2 when the processor has it), 1 holds them to SSE2.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dataset.h"
#include "dispatch.h"
#include "exp.h"
#include "layers.h"
#include "nettrain/settings.h"
#include "nettrain_fixed/settings.h"
#ifdef NETTRAIN_BENCH_PREDICT
#include "predict.h"
#endif
#include "record.h"
#include "row_matrices.h"
#include "training.h"
#include "update.h"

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
  static const OwnedMatrix buffer = CreateAns(N, N);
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

// The passes of layers.h over one iteration's samples, in the training
// step's blocks of 64 with one block's activations reused, as the step keeps
// them in the cache; their times add up to an iteration's but for the
// updates. The hidden activations include their sigmoid, which
// SigmoidArray_block times alone.
constexpr int kBlock = 64;

struct PassValues {
  PassValues()
      : in(Filled(1, N * I, 11)),
        out(Filled(1, N * O, 12)),
        w1(Filled(1, I * H, 13)),
        b1(Filled(1, H, 14)),
        w2(Filled(1, H * O, 15)),
        b2(Filled(1, O, 17)),
        z1(Filled(1, kBlock * H, 18)),
        a1(1, kBlock * H),
        z2(Filled(1, kBlock * O, 19)),
        a2(1, N * O),
        delta2(Filled(1, N * O, 20)),
        sums(1, H * O + I * H + H + O, true) {
    SigmoidArray(z1[0], a1[0], kBlock * H);
  }
  OwnedMatrix in, out, w1, b1, w2, b2, z1, a1, z2, a2, delta2, sums;
};

template <class Pass>
void OverBlocks(benchmark::State& state, Pass pass) {
  SetKernels(state);
  PassValues v;
  for (auto _ : state) {
    for (int first = 0; first < N; first += kBlock) pass(v, first, first + kBlock <= N ? kBlock : N - first);
    benchmark::ClobberMemory();
  }
  HoldToBaseline(false);
}

void BM_Pass_HiddenActivations(benchmark::State& s) {
  OverBlocks(s, [](PassValues& v, int first, int rows) {
    HiddenActivations(v.in[0] + first * I, I, rows, v.w1[0], v.b1[0], H, v.a1[0]);
  });
}
void BM_Pass_OutputSums(benchmark::State& s) {
  OverBlocks(s, [](PassValues& v, int, int rows) { ContinueOutputSums(v.a1[0], rows, H, v.w2[0], O, true, v.z2[0]); });
}
void BM_Pass_OutputLayer(benchmark::State& s) {
  OverBlocks(s, [](PassValues& v, int first, int rows) {
    OutputLayer(v.z2[0], v.out[0] + first * O, rows, O, v.b2[0], -10.0, v.a2[0] + first * O, v.delta2[0] + first * O,
                v.sums[0]);
  });
}
void BM_Pass_HiddenGradients(benchmark::State& s) {
  OverBlocks(s, [](PassValues& v, int first, int rows) {
    double* sums = v.sums[0];
    AccumulateHiddenGradients(v.in[0] + first * I, I, v.a1[0], v.delta2[0] + first * O, O, rows, H, v.w2[0], sums,
                              sums + H * O, sums + H * O + I * H);
  });
}
void BM_SigmoidArray_block(benchmark::State& s) {
  OverBlocks(s, [](PassValues& v, int, int rows) { SigmoidArray(v.z1[0], v.a1[0], rows * H); });
}
BENCHMARK(BM_Pass_HiddenActivations)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SigmoidArray_block)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass_OutputSums)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass_OutputLayer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass_HiddenGradients)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
  const NetworkShape shape{I, H, O};
  Network network = StartingNetwork(shape, hiddenBiasStart);
  TrainingStep step({data.in[0], data.out[0], N}, shape, settings, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    step.Iterate(network);
    benchmark::ClobberMemory();
  }
  HoldToBaseline(false);
}

// The same with the training record of the trainers: the parameters copied
// before each pass, the errors of its outputs after it (record.h). Against
// BM_TrainingIteration_nettrain at the same arguments, the record's cost.
void BM_TrainingIteration_recorded(benchmark::State& state) {
  SetKernels(state);
  static const bool loaded = (LoadDataSet(std::string(SAMPLE_DIR) + "/", "nettrain_bench"), true);
  (void)loaded;
  const DataSet data = CopyDataSet();
  const NetworkShape shape{I, H, O};
  Network network = StartingNetwork(shape, nettrain::kDefaultSettings.hiddenBiasStart);
  TrainingStep step({data.in[0], data.out[0], N}, shape, nettrain::Settings(nettrain::kDefaultSettings, "unused/", O),
                    static_cast<int>(state.range(1)));
  TrainingRecord record(shape, N, 0);
  for (auto _ : state) {
    record.BeforePass(network.parameters);
    step.Iterate(network);
    record.AfterPassErrors(step.squaredErrorSums());
    benchmark::ClobberMemory();
  }
  HoldToBaseline(false);
}
BENCHMARK(BM_TrainingIteration_recorded)
    ->ArgsProduct({{0, 1}, {1}})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same with validation rows beside the sample, as many as an import's
// 70/15/15 split gives beside its training rows (15/70 of them): the
// sample's first rows, applied to the parameters of every pass and their
// errors recorded (record.h). Against BM_TrainingIteration_recorded, the
// validation rows' cost.
void BM_TrainingIteration_validated(benchmark::State& state) {
  SetKernels(state);
  static const bool loaded = (LoadDataSet(std::string(SAMPLE_DIR) + "/", "nettrain_bench"), true);
  (void)loaded;
  const DataSet data = CopyDataSet();
  const NetworkShape shape{I, H, O};
  Network network = StartingNetwork(shape, nettrain::kDefaultSettings.hiddenBiasStart);
  TrainingStep step({data.in[0], data.out[0], N}, shape, nettrain::Settings(nettrain::kDefaultSettings, "unused/", O),
                    static_cast<int>(state.range(1)));
  TrainingRecord record(shape, N, 0, {data.in[0], data.out[0], N * 15 / 70});
  for (auto _ : state) {
    record.BeforePass(network.parameters);
    step.Iterate(network);
    record.AfterPassErrors(step.squaredErrorSums());
    benchmark::ClobberMemory();
  }
  HoldToBaseline(false);
}
BENCHMARK(BM_TrainingIteration_validated)
    ->ArgsProduct({{0, 1}, {1}})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The record alone, once per iteration: the errors of the sample's outputs.
void BM_TrainingRecord_pass(benchmark::State& state) {
  const NetworkShape shape{I, H, O};
  TrainingRecord record(shape, N, 0);
  std::vector<double> a2(static_cast<std::size_t>(N) * O, 0.25), out(a2.size(), 0.5), parameters(shape.size());
  for (auto _ : state) {
    record.BeforePass(parameters);
    record.AfterPass(a2.data(), out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TrainingRecord_pass)->Unit(benchmark::kMicrosecond);

void BM_TrainingIteration_nettrain(benchmark::State& s) {
  Iteration(s, nettrain::kDefaultSettings.hiddenBiasStart,
            nettrain::Settings(nettrain::kDefaultSettings, "unused/", O));
}
void BM_TrainingIteration_nettrain_fixed(benchmark::State& s) {
  Iteration(s, nettrain_fixed::kDefaultSettings.hiddenBiasStart,
            nettrain_fixed::Settings(nettrain_fixed::kDefaultSettings, "unused", O));
}
BENCHMARK(BM_TrainingIteration_nettrain)
    ->ArgsProduct({{0, 1}, {1}})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({0, 8})
    ->Args({1, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Every thread count up to the machine's, to see where more stop helping.
BENCHMARK(BM_TrainingIteration_nettrain_fixed)
    ->ArgsProduct({{0, 1}, {1}})
    ->ArgsProduct({{0}, benchmark::CreateDenseRange(2, 16, 1)})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Whole iterations of nettrain_fixed on the sample's first rows (the first
// argument) on a number of threads asked for (the second; the counter
// "threads" says how many the step took): how few samples a thread needs to
// pay for itself.
void BM_TrainingIteration_rows(benchmark::State& state) {
  static const bool loaded = (LoadDataSet(std::string(SAMPLE_DIR) + "/", "nettrain_bench"), true);
  (void)loaded;
  const DataSet data = CopyDataSet();
  const NetworkShape shape{I, H, O};
  Network network = StartingNetwork(shape, nettrain_fixed::kDefaultSettings.hiddenBiasStart);
  const int rows = static_cast<int>(state.range(0));
  TrainingStep step({data.in[0], data.out[0], rows}, shape,
                    nettrain_fixed::Settings(nettrain_fixed::kDefaultSettings, "unused", O),
                    static_cast<int>(state.range(1)));
  for (auto _ : state) {
    step.Iterate(network);
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = step.threads();
}
BENCHMARK(BM_TrainingIteration_rows)
    ->ArgsProduct({{256, 512, 1024, 2048, 4096}, {1, 2, 4, 8, 12, 16}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The update alone that ends an iteration, each rule on the sample's
// shape, with gradients of both signs and varied magnitude that turn from
// one benchmark iteration to the next: against BM_TrainingIteration_nettrain,
// the share of an iteration that the rule takes.
void Update(benchmark::State& state, StepRule rule) {
  const NetworkShape shape{I, H, O};
  Network network = StartingNetwork(shape, 0.0);
  const OwnedMatrix gradients = Filled(1, static_cast<int>(shape.size()), 21);
  std::copy_n(gradients[0], shape.size(), network.gradients.begin());
  ParameterUpdate update(rule, shape, nettrain::kDefaultSettings.mu, nettrain::kDefaultSettings.weightStepDivisor,
                         nettrain::kDefaultSettings.biasStepDivisor);
  for (auto _ : state) {
    update.Apply(network);
    for (std::size_t k = 0; k < shape.size(); k += 3) network.gradients[k] = -network.gradients[k];
    benchmark::ClobberMemory();
  }
}
void BM_Update_normalised(benchmark::State& s) { Update(s, StepRule::Normalised); }
void BM_Update_rprop(benchmark::State& s) { Update(s, StepRule::Rprop); }
BENCHMARK(BM_Update_normalised)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_rprop)->Unit(benchmark::kMicrosecond);

// Whole iterations with the random start and iRprop-, as the package trains.
void BM_TrainingIteration_rprop(benchmark::State& s) {
  TrainingSettings settings = nettrain::Settings(nettrain::kDefaultSettings, "unused/", O);
  settings.step = StepRule::Rprop;
  Iteration(s, nettrain::kDefaultSettings.hiddenBiasStart, settings);
}
BENCHMARK(BM_TrainingIteration_rprop)->Args({0, 1})->Args({0, 8})->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef NETTRAIN_BENCH_PREDICT
// nettrain_predict's forward pass over the first argument's rows on at most
// the second argument's threads, as many as the rows pay for: shows where a
// thread begins to pay for its start.
void BM_ForwardPass(benchmark::State& s) {
  const NetworkShape shape{I, H, O};
  const Network network = StartingNetwork(shape, 0.0);
  const std::size_t rows = static_cast<std::size_t>(s.range(0));
  std::vector<double> in(rows * I, 0.25), a2(rows * O);
  for (auto _ : s) {
    ForwardPass(shape, network.parameters, in.data(), rows, a2.data(), static_cast<int>(s.range(1)));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ForwardPass)
    ->ArgsProduct({{640, 1311, 2622, 5000, 20000}, {1, 2, 6}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();

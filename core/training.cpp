#include "training.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cpus.h"
#include "dataset.h"
#include "dispatch.h"
#include "error.h"
#include "layers.h"
#include "results.h"

Parameters CreateStartingParameters(double hiddenBias) {
  Parameters start{OwnedMatrix(ColumnsInput, neuronHiddenLayer), OwnedMatrix(neuronHiddenLayer, ColumnsOutput),
                   OwnedMatrix(neuronHiddenLayer, 1), OwnedMatrix(ColumnsOutput, 1)};
  for (int r = 0; r < ColumnsInput; ++r)
    for (int c = 0; c < neuronHiddenLayer; ++c) start.w1[r][c] = r == c ? 0.2 : 0.0;
  for (int r = 0; r < neuronHiddenLayer; ++r)
    for (int c = 0; c < ColumnsOutput; ++c) start.w2[r][c] = r == c ? 0.2 : 0.0;
  for (int r = 0; r < ColumnsOutput; ++r) start.b2[r][0] = 0.0;
  for (int r = 0; r < neuronHiddenLayer; ++r) start.b1[r][0] = hiddenBias;
  return start;
}

namespace {

// P = P - ((mu * G) / m) / d over a rows x columns matrix, with m the largest
// gradient magnitude. A gradient without a non-zero element leaves P as it is:
// dividing by its m of 0 would turn P into NaN.
void NormalisedUpdate(Matrix P, Matrix G, int rows, int columns, double d) {
  const double m = MaxMatrix(G, rows, columns);
  if (m == 0.0) return;
  for (int x = 0; x < rows; ++x)
    for (int y = 0; y < columns; ++y) P[x][y] = P[x][y] - (((mu * G[x][y]) / m) / d);
}

constexpr int N = RowsInput, I = ColumnsInput, H = neuronHiddenLayer, O = ColumnsOutput;

// Samples per block: a block's activations of all 50 hidden units, its z2
// and its delta2 stay in the level-1 cache from the forward pass of the block
// to its gradients.
constexpr int SamplesPerBlock = 64;
constexpr int Blocks = (N + SamplesPerBlock - 1) / SamplesPerBlock;

// What a slice of the hidden units costs its thread per sample, in the time
// of one unit's activation: each unit's activation, output sums and share of
// the pre-activations, plus about as much again for every tile of the
// gradient pass (whole vectors, then a half vector and a single lane, each
// costing about the same), and on the last slice the output layer.
constexpr double OutputLayerCost = 2.0;

double SliceCost(int width, bool last) {
  const int lanes = ActiveVectorLevel() == VectorLevel::Avx2 ? 4 : 2;
  const int tiles = width / lanes + (lanes == 4 && width % 4 >= 2) + width % 2;
  return width + tiles + (last ? OutputLayerCost : 0.0);
}

// Waits of a few microseconds are the rule between the threads (a block
// handed on, an iteration begun), so a waiting thread first spins for about
// that long, then yields its CPU a while, in case the thread it waits for
// shares it, and only then sleeps.
constexpr int SpinsBeforeYield = 1 << 8;
constexpr int YieldsBeforeSleep = 1 << 6;

inline void Relax() {
#if NETTRAIN_X86
  __builtin_ia32_pause();
#endif
}

// A count that one thread raises and others wait to reach, alone on its
// cache lines. A raise wakes sleepers only when there are any, so that the
// usual raise, with every waiter still spinning or none at all, costs no
// system call.
class alignas(64) Signal {
 public:
  void Reset() { count_.store(0, std::memory_order_relaxed); }
  void Raise(int to) {
    count_.store(to, std::memory_order_seq_cst);
    WakeSleepers();
  }
  void Increment() {
    count_.fetch_add(1, std::memory_order_seq_cst);
    WakeSleepers();
  }
  void AwaitAtLeast(int target) {
    for (int spin = 0; spin < SpinsBeforeYield + YieldsBeforeSleep; ++spin) {
      if (count_.load(std::memory_order_acquire) >= target) return;
      if (spin < SpinsBeforeYield)
        Relax();
      else
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Counted before the count is read again: a raise after that read sees
    // the sleeper, and its notification waits for the lock that this thread
    // holds until it sleeps.
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    woken_.wait(lock, [&] { return count_.load(std::memory_order_seq_cst) >= target; });
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  void WakeSleepers() {
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    { const std::lock_guard<std::mutex> lock(mutex_); }
    woken_.notify_all();
  }

  std::atomic<int> count_{0};
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable woken_;
};

// The hidden units [first, first + width) and what one thread keeps of them:
// its columns of the parameters, laid out for the passes of layers.h, the
// activations of its last lag + 1 blocks, and its gradient sums; on the last
// slice also the output biases and their gradient sums. All of it lies in
// storage of the slice's own, each part from the start of a cache line, so
// that no two threads write to one cache line.
struct Slice {
  int first = 0, width = 0;
  // How many blocks its gradients trail its forward pass. The output errors
  // of a block come back from the last slice after every later slice has
  // carried its output sums on; trailing by twice as many blocks as there
  // are such slices, and a few more, keeps a thread that waits for the
  // errors of one block from holding up the slices after it, which wait for
  // its output sums of the next ones.
  int lag = 0;
  double *w1 = nullptr, *b1 = nullptr, *w2 = nullptr, *w2T = nullptr, *a1 = nullptr;
  double *delta_w2T = nullptr, *delta_w1 = nullptr, *delta_b1 = nullptr, *b2 = nullptr, *delta_b2 = nullptr;

  void Allocate() {
    constexpr std::size_t line = 64 / sizeof(double);
    const std::size_t w = static_cast<std::size_t>(width);
    double** parts[] = {&w1, &b1, &w2, &w2T, &a1, &delta_w2T, &delta_w1, &delta_b1, &b2, &delta_b2};
    const std::size_t sizes[] = {I * w, w, w * O, O * w, static_cast<std::size_t>(lag + 1) * SamplesPerBlock * w,
                                 O * w, I * w, w, O, O};
    std::size_t total = 0;
    for (const std::size_t size : sizes) total += (size + line - 1) / line * line;
    storage_.assign(total + 2 * line, 0.0);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(storage_.data());
    double* at = storage_.data() + ((64 - start % 64) % 64) / sizeof(double);
    for (std::size_t k = 0; k < std::size(parts); ++k) {
      *parts[k] = at;
      at += (sizes[k] + line - 1) / line * line;
    }
  }

  double* Activations(int block) const {
    return a1 + static_cast<std::size_t>(block % (lag + 1)) * SamplesPerBlock * width;
  }

 private:
  std::vector<double> storage_;
};

}  // namespace

struct TrainingStep::Team {
  Team(Matrix in, Matrix out, const TrainingSettings& settings, int threads);
  ~Team();
  void Iterate(Matrix w1, Matrix w2, Matrix b1, Matrix b2);
  void RunSlice(int t);
  void Work(int t);
  void Stop();

  double errorScale, weightStepDivisor, biasStepDivisor;
  std::vector<double> in, out;  // N x I and N x O
  std::vector<double> z2, delta2;  // N x O
  OwnedMatrix a2, delta_w2, delta_w1, delta_b1, delta_b2;
  std::vector<Slice> slices;

  // The parameters of the iteration in progress.
  Matrix w1 = nullptr, w2 = nullptr, b1 = nullptr, b2Matrix = nullptr;

  // forwarded[t]: blocks whose output sums slice t has carried on; outputs:
  // blocks whose output errors are ready; begun: iterations begun; finished:
  // threads other than the caller's done with the iteration.
  std::unique_ptr<Signal[]> forwarded;
  Signal outputs, begun, finished;
  int iterations = 0;
  std::atomic<bool> stopping{false};
  std::vector<std::thread> workers;
};

namespace {

// Widths of the slices of the hidden units for the given number of threads
// (at most H), chosen so that the dearest slice costs the least: the threads
// hand the blocks on to each other, so the slowest one sets the pace.
std::vector<int> SliceWidths(int threads) {
  // dearest[t][h]: the least cost of the dearest of t slices over the first
  // h units; cut[t][h]: where the last of those slices starts.
  std::vector<std::vector<double>> dearest(static_cast<std::size_t>(threads) + 1,
                                           std::vector<double>(H + 1, 1e300));
  std::vector<std::vector<int>> cut(static_cast<std::size_t>(threads) + 1, std::vector<int>(H + 1, 0));
  dearest[0][0] = 0.0;
  for (int t = 1; t <= threads; ++t)
    for (int h = t; h <= H; ++h)
      for (int start = t - 1; start < h; ++start) {
        const double cost = std::max(dearest[t - 1][start], SliceCost(h - start, t == threads && h == H));
        if (cost < dearest[t][h]) {
          dearest[t][h] = cost;
          cut[t][h] = start;
        }
      }
  std::vector<int> widths(static_cast<std::size_t>(threads));
  for (int t = threads, h = H; t > 0; h = cut[t][h], --t) widths[static_cast<std::size_t>(t) - 1] = h - cut[t][h];
  return widths;
}

}  // namespace

TrainingStep::Team::Team(Matrix inRows, Matrix outRows, const TrainingSettings& settings, int threads)
    : errorScale(settings.errorScale),
      weightStepDivisor(settings.weightStepDivisor),
      biasStepDivisor(settings.biasStepDivisor),
      in(static_cast<std::size_t>(N) * I),
      out(static_cast<std::size_t>(N) * O),
      z2(static_cast<std::size_t>(N) * O),
      delta2(static_cast<std::size_t>(N) * O),
      a2(N, O),
      delta_w2(H, O),
      delta_w1(I, H),
      delta_b1(H, 1),
      delta_b2(O, 1) {
  for (int r = 0; r < N; ++r) {
    for (int i = 0; i < I; ++i) in[static_cast<std::size_t>(r) * I + i] = inRows[r][i];
    for (int o = 0; o < O; ++o) out[static_cast<std::size_t>(r) * O + o] = outRows[r][o];
  }
  const int count = threads < 1 ? 1 : threads > H ? H : threads;
  const std::vector<int> widths = SliceWidths(count);
  slices.resize(static_cast<std::size_t>(count));
  for (int t = 0, first = 0; t < count; ++t) {
    Slice& s = slices[static_cast<std::size_t>(t)];
    s.first = first;
    s.width = widths[static_cast<std::size_t>(t)];
    first += s.width;
    s.lag = t + 1 == count ? 0 : 2 * (count - 1 - t) + 4;
    s.Allocate();
  }
  forwarded = std::make_unique<Signal[]>(static_cast<std::size_t>(count));
  try {
    for (int t = 1; t < count; ++t) workers.emplace_back(&Team::Work, this, t);
  } catch (const std::system_error& failure) {
    Stop();
    throw RunError(std::string("cannot start a training thread: ") + failure.what());
  }
}

TrainingStep::Team::~Team() { Stop(); }

void TrainingStep::Team::Stop() {
  stopping.store(true, std::memory_order_relaxed);
  begun.Raise(++iterations);
  for (std::thread& worker : workers) worker.join();
  workers.clear();
}

void TrainingStep::Team::Work(int t) {
  for (int iteration = 1;; ++iteration) {
    begun.AwaitAtLeast(iteration);
    if (stopping.load(std::memory_order_relaxed)) return;
    RunSlice(t);
    finished.Increment();
  }
}

// Slice t's share of one iteration: for each block, its activations and its
// part of the output sums (and on the last slice the output layer), then the
// gradients of a block whose output errors are back.
void TrainingStep::Team::RunSlice(int t) {
  Slice& s = slices[static_cast<std::size_t>(t)];
  const bool last = t + 1 == static_cast<int>(slices.size());
  for (int h = 0; h < s.width; ++h) {
    for (int i = 0; i < I; ++i) s.w1[i * s.width + h] = w1[i][s.first + h];
    s.b1[h] = b1[s.first + h][0];
    for (int o = 0; o < O; ++o) {
      s.w2[h * O + o] = w2[s.first + h][o];
      s.w2T[o * s.width + h] = w2[s.first + h][o];
    }
  }
  std::fill_n(s.delta_w2T, O * s.width, 0.0);
  std::fill_n(s.delta_w1, I * s.width, 0.0);
  std::fill_n(s.delta_b1, s.width, 0.0);
  if (last)
    for (int o = 0; o < O; ++o) {
      s.b2[o] = b2Matrix[o][0];
      s.delta_b2[o] = 0.0;
    }

  for (int b = 0; b < Blocks + s.lag; ++b) {
    if (b < Blocks) {
      const int first = b * SamplesPerBlock, rows = N - first < SamplesPerBlock ? N - first : SamplesPerBlock;
      double* a1 = s.Activations(b);
      HiddenActivations(&in[static_cast<std::size_t>(first) * I], rows, s.w1, s.b1, s.width, a1);
      if (t > 0) forwarded[t - 1].AwaitAtLeast(b + 1);
      double* sums = &z2[static_cast<std::size_t>(first) * O];
      ContinueOutputSums(a1, rows, s.width, s.w2, t == 0, sums);
      if (last) {
        OutputLayer(sums, &out[static_cast<std::size_t>(first) * O], rows, s.b2, errorScale, a2[first],
                    &delta2[static_cast<std::size_t>(first) * O], s.delta_b2);
        outputs.Raise(b + 1);
      } else {
        forwarded[t].Raise(b + 1);
      }
    }
    if (const int back = b - s.lag; back >= 0) {
      if (!last) outputs.AwaitAtLeast(back + 1);
      const int first = back * SamplesPerBlock, rows = N - first < SamplesPerBlock ? N - first : SamplesPerBlock;
      AccumulateHiddenGradients(&in[static_cast<std::size_t>(first) * I], s.Activations(back),
                                &delta2[static_cast<std::size_t>(first) * O], rows, s.width, s.w2T,
                                s.delta_w2T, s.delta_w1, s.delta_b1);
    }
  }
}

void TrainingStep::Team::Iterate(Matrix w1Now, Matrix w2Now, Matrix b1Now, Matrix b2Now) {
  w1 = w1Now;
  w2 = w2Now;
  b1 = b1Now;
  b2Matrix = b2Now;
  if (workers.empty()) {
    RunSlice(0);
  } else {
    for (std::size_t t = 0; t < slices.size(); ++t) forwarded[t].Reset();
    outputs.Reset();
    finished.Reset();
    begun.Raise(++iterations);
    RunSlice(0);
    finished.AwaitAtLeast(static_cast<int>(workers.size()));
  }

  for (const Slice& s : slices)
    for (int h = 0; h < s.width; ++h) {
      for (int o = 0; o < O; ++o) delta_w2[s.first + h][o] = s.delta_w2T[o * s.width + h];
      for (int i = 0; i < I; ++i) delta_w1[i][s.first + h] = s.delta_w1[i * s.width + h];
      delta_b1[s.first + h][0] = s.delta_b1[h];
    }
  for (int o = 0; o < O; ++o) delta_b2[o][0] = slices.back().delta_b2[o];

  NormalisedUpdate(w2, delta_w2, H, O, weightStepDivisor);
  NormalisedUpdate(b1, delta_b1, H, 1, biasStepDivisor);
  NormalisedUpdate(w1, delta_w1, I, H, weightStepDivisor);
  NormalisedUpdate(b2Matrix, delta_b2, O, 1, biasStepDivisor);
}

int TrainingThreadCount() {
  const int cpus = UsableCpuCount();
  return cpus < kMostTrainingThreads ? cpus : kMostTrainingThreads;
}

TrainingStep::TrainingStep(Matrix in, Matrix out, const TrainingSettings& settings, int threads)
    : team_(std::make_unique<Team>(in, out, settings, threads)) {}

TrainingStep::~TrainingStep() = default;

void TrainingStep::Iterate(Matrix w1, Matrix w2, Matrix b1, Matrix b2) { team_->Iterate(w1, w2, b1, b2); }

Matrix TrainingStep::a2() const { return team_->a2; }

int TrainingStep::threads() const { return static_cast<int>(team_->slices.size()); }

void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings, int threads) {
  if (settings.iteration < 1) throw RunError("the iteration count must be at least 1");
  TrainingStep step(in, out, settings, threads);
  const Matrix a2 = step.a2();

  ResultFiles results(settings.resultPath1, settings.resultPath2);

  for (int n = 0; n < settings.iteration; ++n) {
    step.Iterate(w1, w2, b1, b2);
    if (settings.showProgress) {
      std::printf("\n   %f       %f        %f", a2[0][0], a2[1][0], a2[2][0]);
      FlushStandardOutputInLine();
    }
  }

  results.Replace(a2, N);
}

#include "training.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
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
#include "network_file.h"
#include "record.h"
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
// and its delta2 stay in the level-1 cache from the activations to the
// output errors, and on one thread on to the block's gradients.
constexpr int SamplesPerBlock = 64;
constexpr int Blocks = (N + SamplesPerBlock - 1) / SamplesPerBlock;

// A waiting thread first spins for a few microseconds, the usual wait for a
// group of sums handed on, then yields its CPU, in case the thread it waits
// for shares it, for as long as an iteration may take, and only then sleeps:
// waking a sleeper can cost a hundred microseconds and more on a virtual
// machine, whose idle CPUs the host takes back, and every thread after the
// sleeper in the chain waits for it too.
constexpr int SpinsBeforeYield = 1 << 8;
constexpr std::chrono::microseconds YieldingBeforeSleep{2000};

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
    for (int spin = 0; spin < SpinsBeforeYield; ++spin) {
      if (count_.load(std::memory_order_acquire) >= target) return;
      Relax();
    }
    const auto sleepAt = std::chrono::steady_clock::now() + YieldingBeforeSleep;
    do {
      if (count_.load(std::memory_order_acquire) >= target) return;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < sleepAt);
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

// Storage of doubles whose parts each start a cache line of their own, so
// that no two threads write to one line.
class LineStorage {
 public:
  static constexpr std::size_t kLine = 64 / sizeof(double);
  static std::size_t Rounded(std::size_t size) { return (size + kLine - 1) / kLine * kLine; }

  // Makes room for parts of the given sizes and returns where each starts.
  // The parts hold 0.0, unless untouched is set: then not even their pages
  // are touched, and the thread that writes a part first takes its faults.
  std::vector<double*> Allocate(const std::vector<std::size_t>& sizes, bool untouched = false) {
    std::size_t total = 0;
    for (const std::size_t size : sizes) total += Rounded(size);
    storage_.reset(new double[total + kLine]);
    if (!untouched) std::fill_n(storage_.get(), total + kLine, 0.0);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(storage_.get());
    double* at = storage_.get() + ((64 - start % 64) % 64) / sizeof(double);
    std::vector<double*> parts;
    for (const std::size_t size : sizes) {
      parts.push_back(at);
      at += Rounded(size);
    }
    return parts;
  }

 private:
  std::unique_ptr<double[]> storage_;
};

// The samples [firstBlock * SamplesPerBlock, ...) of one thread: blocks
// blocks of them, and the activations it keeps of them for its gradients.
struct Share {
  int firstBlock = 0, blocks = 0;
  double* a1 = nullptr;  // its rows x H activations (one block's with one thread)
  double* z2 = nullptr;  // one block's output sums
  double* end = nullptr;  // the end of its storage, which starts at a1
};

// Fills a share's storage with 0.0: its thread does so before its first
// iteration, so that the threads take the page faults of their shares side
// by side rather than the caller alone, one share after the other.
void Touch(const Share& share) { std::fill(share.a1, share.end, 0.0); }

// A group of hidden units [first, first + count) and its gradient sums,
// which travel from thread to thread in ascending sample order: delta_w2T
// (O x count), delta_w1 (I x count) and delta_b1 (count).
struct GradientGroup {
  int first = 0, count = 0;
  double *delta_w2T = nullptr, *delta_w1 = nullptr, *delta_b1 = nullptr;
};

// The N rows of width doubles of m as one row-major block: where they already
// lie one after another, as an OwnedMatrix's rows do, the block is theirs,
// which saves a copy and its page faults; otherwise they are copied into copy.
const double* InOneBlock(Matrix m, int width, std::vector<double>& copy) {
  bool together = true;
  for (int r = 1; r < N && together; ++r) together = m[r] == m[0] + static_cast<std::ptrdiff_t>(r) * width;
  if (together) return m[0];
  copy.resize(static_cast<std::size_t>(N) * width);
  for (int r = 0; r < N; ++r) std::copy_n(m[r], width, copy.begin() + static_cast<std::ptrdiff_t>(r) * width);
  return copy.data();
}

}  // namespace

struct TrainingStep::Team {
  Team(Matrix in, Matrix out, const TrainingSettings& settings, int threads);
  ~Team();
  void Iterate(Matrix w1, Matrix w2, Matrix b1, Matrix b2);
  void RunShare(int t);
  void RunAlone();
  void Work(int t);
  void Stop();

  double errorScale, weightStepDivisor, biasStepDivisor;
  // N x I and N x O: the caller's rows where they lie one after another,
  // as an OwnedMatrix's do, else copies of them.
  const double *in = nullptr, *out = nullptr;
  std::vector<double> inCopy, outCopy;
  // N x O, left untouched until each thread writes its own samples' rows.
  std::unique_ptr<double[]> delta2;
  OwnedMatrix a2, delta_w2, delta_w1, delta_b1, delta_b2;

  // The parameters of the iteration in progress, laid out for layers.h:
  // w1 (I x H), b1 (H), w2 (H x O), w2T (O x H), b2 (O); and the sums of
  // delta_b2 (O), which travel like the groups' after them.
  LineStorage parameterStorage;
  double *w1 = nullptr, *b1 = nullptr, *w2 = nullptr, *w2T = nullptr, *b2 = nullptr, *sumsB2 = nullptr;

  std::vector<Share> shares;
  LineStorage shareStorage, groupStorage;
  std::vector<GradientGroup> groups;

  // passed[t]: gradient groups, and then delta_b2, that thread t has carried
  // on over its samples; begun: iterations begun; finished: threads other
  // than the caller's done with the iteration.
  std::unique_ptr<Signal[]> passed;
  Signal begun, finished;
  int iterations = 0;
  std::atomic<bool> stopping{false};
  // Each thread held to a CPU of its own until it has run one iteration: a
  // new thread tends to start on the CPU of the thread that started it, and
  // one woken from a sleep on the CPU of its waker, and the pair then shares
  // it for a hundred iterations and more while another CPU stays idle. Once
  // the iterations follow each other, no thread sleeps long enough to be
  // moved, and released, a thread can still leave a CPU that other work
  // makes busy.
  CpuPlacement placement;
  std::vector<std::thread> workers;
};

TrainingStep::Team::Team(Matrix inRows, Matrix outRows, const TrainingSettings& settings, int threads)
    : errorScale(settings.errorScale),
      weightStepDivisor(settings.weightStepDivisor),
      biasStepDivisor(settings.biasStepDivisor),
      delta2(new double[static_cast<std::size_t>(N) * O]),
      a2(N, O),
      delta_w2(H, O),
      delta_w1(I, H),
      delta_b1(H, 1),
      delta_b2(O, 1),
      placement(threads > 1 ? std::min(threads, H) : 0) {
  in = InOneBlock(inRows, I, inCopy);
  out = InOneBlock(outRows, O, outCopy);
  const std::vector<double*> parameters = parameterStorage.Allocate({I * H, H, H * O, O * H, O, O});
  w1 = parameters[0];
  b1 = parameters[1];
  w2 = parameters[2];
  w2T = parameters[3];
  b2 = parameters[4];
  sumsB2 = parameters[5];

  const int count = threads < 1 ? 1 : threads > H ? H : threads;
  shares.resize(static_cast<std::size_t>(count));
  std::vector<std::size_t> shareSizes;
  for (int t = 0; t < count; ++t) {
    Share& share = shares[static_cast<std::size_t>(t)];
    share.firstBlock = Blocks * t / count;
    share.blocks = Blocks * (t + 1) / count - share.firstBlock;
    const std::size_t kept = static_cast<std::size_t>(count == 1 ? 1 : share.blocks) * SamplesPerBlock * H;
    shareSizes.insert(shareSizes.end(), {kept, SamplesPerBlock * O});
  }
  const std::vector<double*> shareParts = shareStorage.Allocate(shareSizes, true);
  for (std::size_t t = 0; t < shares.size(); ++t) {
    shares[t].a1 = shareParts[2 * t];
    shares[t].z2 = shareParts[2 * t + 1];
    shares[t].end = shares[t].z2 + LineStorage::Rounded(SamplesPerBlock * O);
  }

  // One thread carries all units on at once, block by block. More threads
  // hand the sums on one vector of units at a time, so that the thread after
  // can start on a group while this one goes on to the next.
  const int width = count == 1 ? H : ActiveVectorLevel() == VectorLevel::Avx2 ? 4 : 2;
  std::vector<std::size_t> sizes;
  for (int first = 0; first < H; first += width) {
    groups.push_back({first, std::min(width, H - first)});
    const std::size_t c = static_cast<std::size_t>(groups.back().count);
    sizes.insert(sizes.end(), {O * c, I * c, c});
  }
  const std::vector<double*> sums = groupStorage.Allocate(sizes);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    groups[g].delta_w2T = sums[3 * g];
    groups[g].delta_w1 = sums[3 * g + 1];
    groups[g].delta_b1 = sums[3 * g + 2];
  }

  passed = std::make_unique<Signal[]>(static_cast<std::size_t>(count));
  try {
    for (int t = 1; t < count; ++t) {
      workers.emplace_back(&Team::Work, this, t);
      placement.Hold(workers.back(), t);
    }
    placement.HoldCaller();
  } catch (const std::system_error& failure) {
    Stop();
    throw RunError(std::string("cannot start a training thread: ") + failure.what());
  }
  Touch(shares[0]);
}

TrainingStep::Team::~Team() { Stop(); }

void TrainingStep::Team::Stop() {
  stopping.store(true, std::memory_order_relaxed);
  begun.Raise(++iterations);
  for (std::thread& worker : workers) worker.join();
  workers.clear();
  placement.Release();
}

void TrainingStep::Team::Work(int t) {
  Touch(shares[static_cast<std::size_t>(t)]);
  for (int iteration = 1;; ++iteration) {
    begun.AwaitAtLeast(iteration);
    if (stopping.load(std::memory_order_relaxed)) return;
    RunShare(t);
    if (iteration == 1) placement.Release();
    finished.Increment();
  }
}

namespace {

// The samples in block block: the last block holds the rest.
int RowsOf(int block) { return std::min(SamplesPerBlock, N - block * SamplesPerBlock); }

void ZeroGroup(const GradientGroup& g) {
  std::fill_n(g.delta_w2T, O * g.count, 0.0);
  std::fill_n(g.delta_w1, I * g.count, 0.0);
  std::fill_n(g.delta_b1, g.count, 0.0);
}

}  // namespace

// The step on the calling thread alone: each block's forward pass and then
// its gradients, while its activations are still in the cache.
void TrainingStep::Team::RunAlone() {
  const Share& s = shares[0];
  const GradientGroup& all = groups[0];
  ZeroGroup(all);
  std::fill_n(sumsB2, O, 0.0);
  for (int b = 0; b < Blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * SamplesPerBlock;
    const int rows = RowsOf(b);
    HiddenActivations(in + first * I, rows, w1, b1, H, s.a1);
    ContinueOutputSums(s.a1, rows, H, w2, true, s.z2);
    OutputLayer(s.z2, out + first * O, rows, b2, errorScale, a2[static_cast<int>(first)], &delta2[first * O],
                sumsB2);
    AccumulateHiddenGradientGroup(in + first * I, s.a1, &delta2[first * O], rows, H, 0, H, w2T, all.delta_w2T,
                                  all.delta_w1, all.delta_b1, H);
  }
}

// Thread t's share of one iteration: the forward pass of its samples, all of
// it its own, then the gradient sums over its samples of one group after the
// other, each continued from where the thread before it left them.
void TrainingStep::Team::RunShare(int t) {
  const Share& s = shares[static_cast<std::size_t>(t)];
  for (int b = 0; b < s.blocks; ++b) {
    const int block = s.firstBlock + b;
    const std::size_t first = static_cast<std::size_t>(block) * SamplesPerBlock;
    const int rows = RowsOf(block);
    double* a1 = s.a1 + static_cast<std::size_t>(b) * SamplesPerBlock * H;
    HiddenActivations(in + first * I, rows, w1, b1, H, a1);
    ContinueOutputSums(a1, rows, H, w2, true, s.z2);
    OutputLayer(s.z2, out + first * O, rows, b2, errorScale, a2[static_cast<int>(first)], &delta2[first * O],
                nullptr);
  }

  const std::size_t first = static_cast<std::size_t>(s.firstBlock) * SamplesPerBlock;
  const int last = s.firstBlock + s.blocks - 1;
  const int rows = last * SamplesPerBlock + RowsOf(last) - static_cast<int>(first);
  const double* x = in + first * I;
  const double* d = &delta2[first * O];
  int passedOn = 0;
  for (const GradientGroup& g : groups) {
    if (t == 0)
      ZeroGroup(g);
    else
      passed[t - 1].AwaitAtLeast(passedOn + 1);
    AccumulateHiddenGradientGroup(x, s.a1, d, rows, H, g.first, g.count, w2T, g.delta_w2T, g.delta_w1,
                                  g.delta_b1, g.count);
    passed[t].Raise(++passedOn);
  }
  if (t == 0)
    std::fill_n(sumsB2, O, 0.0);
  else
    passed[t - 1].AwaitAtLeast(passedOn + 1);
  for (int r = 0; r < rows; ++r)
    for (int o = 0; o < O; ++o) sumsB2[o] = sumsB2[o] + d[r * O + o];
  passed[t].Raise(++passedOn);
}

void TrainingStep::Team::Iterate(Matrix w1Now, Matrix w2Now, Matrix b1Now, Matrix b2Now) {
  assert(!stopping.load(std::memory_order_relaxed) && "no iteration after Finish");
  for (int h = 0; h < H; ++h) {
    for (int i = 0; i < I; ++i) w1[i * H + h] = w1Now[i][h];
    b1[h] = b1Now[h][0];
    for (int o = 0; o < O; ++o) {
      w2[h * O + o] = w2Now[h][o];
      w2T[o * H + h] = w2Now[h][o];
    }
  }
  for (int o = 0; o < O; ++o) b2[o] = b2Now[o][0];

  if (workers.empty()) {
    RunAlone();
  } else {
    for (std::size_t t = 0; t < shares.size(); ++t) passed[t].Reset();
    finished.Reset();
    begun.Raise(++iterations);
    RunShare(0);
    finished.AwaitAtLeast(static_cast<int>(workers.size()));
    if (iterations == 1) placement.Release();
  }

  for (const GradientGroup& g : groups)
    for (int j = 0; j < g.count; ++j) {
      for (int o = 0; o < O; ++o) delta_w2[g.first + j][o] = g.delta_w2T[o * g.count + j];
      for (int i = 0; i < I; ++i) delta_w1[i][g.first + j] = g.delta_w1[i * g.count + j];
      delta_b1[g.first + j][0] = g.delta_b1[j];
    }
  for (int o = 0; o < O; ++o) delta_b2[o][0] = sumsB2[o];

  NormalisedUpdate(w2Now, delta_w2, H, O, weightStepDivisor);
  NormalisedUpdate(b1Now, delta_b1, H, 1, biasStepDivisor);
  NormalisedUpdate(w1Now, delta_w1, I, H, weightStepDivisor);
  NormalisedUpdate(b2Now, delta_b2, O, 1, biasStepDivisor);
}

int TrainingThreadCount() {
  const int cpus = UsableCpuCount();
  return cpus < kMostTrainingThreads ? cpus : kMostTrainingThreads;
}

TrainingStep::TrainingStep(Matrix in, Matrix out, const TrainingSettings& settings, int threads)
    : team_(std::make_unique<Team>(in, out, settings, threads)) {}

TrainingStep::~TrainingStep() = default;

void TrainingStep::Iterate(Matrix w1, Matrix w2, Matrix b1, Matrix b2) { team_->Iterate(w1, w2, b1, b2); }

void TrainingStep::Finish() { team_->Stop(); }

Matrix TrainingStep::a2() const { return team_->a2; }

int TrainingStep::threads() const { return static_cast<int>(team_->shares.size()); }

namespace {

// w1, b1, w2 and b2 into one block in the layout of network.h.
void CopyParameters(Matrix w1, Matrix w2, Matrix b1, Matrix b2, std::vector<double>& block) {
  double* at = block.data();
  for (int i = 0; i < I; ++i) at = std::copy_n(w1[i], H, at);
  for (int h = 0; h < H; ++h) *at++ = b1[h][0];
  for (int h = 0; h < H; ++h) at = std::copy_n(w2[h], O, at);
  for (int o = 0; o < O; ++o) *at++ = b2[o][0];
}

}  // namespace

void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings, int threads) {
  if (settings.iteration < 1) throw RunError("the iteration count must be at least 1");
  TrainingStep step(in, out, settings, threads);
  const Matrix a2 = step.a2();

  ResultFiles results(settings.resultPath1, settings.resultPath2);

  // The training record reads the parameters before each pass and its
  // outputs after it, and changes neither.
  const NetworkShape shape{I, H, O};
  TrainingRecord record(shape, N, settings.iteration);
  std::vector<double> targets(static_cast<std::size_t>(N) * O), parameters(shape.size());
  for (int r = 0; r < N; ++r) std::copy_n(out[r], O, targets.begin() + static_cast<std::ptrdiff_t>(r) * O);

  for (int n = 0; n < settings.iteration; ++n) {
    CopyParameters(w1, w2, b1, b2, parameters);
    record.BeforePass(parameters);
    step.Iterate(w1, w2, b1, b2);
    record.AfterPass(a2[0], targets.data());
    if (settings.showProgress) {
      std::printf("\n   %f       %f        %f", a2[0][0], a2[1][0], a2[2][0]);
      FlushStandardOutputInLine();
    }
  }
  step.Finish();

  results.Replace(a2, N);
  if (!settings.networkPath.empty())
    ReplaceTextFiles({settings.networkPath}, {NetworkFileText(RecordedNetwork(record, shape, N, mu, settings))});
}

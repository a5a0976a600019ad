#include "training.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "console.h"
#include "cpus.h"
#include "dispatch.h"
#include "error.h"
#include "layers.h"
#include "record.h"
#include "update.h"

namespace {

// Samples per block: at the default 50 hidden units a block's activations,
// its z2 and its delta2 stay in the level-1 cache from the activations to the
// output errors, and on one thread on to the block's gradients.
constexpr int SamplesPerBlock = 64;

// A waiting thread first spins for a few microseconds, the usual wait for a
// group of sums handed on. Where each thread has a CPU of its own, it goes on
// spinning for as long as the sums take to come down the chain: a yield, a
// system call, comes back later than a spin sees the count change, and
// every thread after it in the chain waits that much longer. Then, or at
// once where the threads outnumber the CPUs, it yields its CPU, in case the
// thread it waits for shares it with this one or with other work. It sleeps
// only after as long as an iteration may take: waking a sleeper can take
// longer than a whole iteration on a virtual machine, whose idle CPUs the
// host takes back, and every thread after the sleeper in the chain waits for
// it too.
//
// A spin that runs out without the count is taken for other work on the
// same CPUs (another training, say) having taken the thread waited for off
// its CPU: spinning on would keep that thread from running, so the team
// waits as where its threads outnumber the CPUs, and tries spinning again
// after RespinAfter iterations.
constexpr int SpinsBetweenClockReads = 1 << 8;
constexpr std::chrono::microseconds SpinningAlone{200};
constexpr std::chrono::microseconds WaitingBeforeSleep{2000};
constexpr int RespinAfter = 64;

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
  // spin: the waiter and the thread it waits for each have a CPU, as far
  // as is known; cleared when the spin runs out.
  void AwaitAtLeast(int target, std::atomic<bool>& spin) {
    for (int spin = 0; spin < SpinsBetweenClockReads; ++spin) {
      if (count_.load(std::memory_order_acquire) >= target) return;
      Relax();
    }
    const auto start = std::chrono::steady_clock::now();
    if (spin.load(std::memory_order_relaxed)) {
      do {
        for (int k = 0; k < SpinsBetweenClockReads; ++k) {
          if (count_.load(std::memory_order_acquire) >= target) return;
          Relax();
        }
      } while (std::chrono::steady_clock::now() - start < SpinningAlone);
      spin.store(false, std::memory_order_relaxed);
    }
    do {
      if (count_.load(std::memory_order_acquire) >= target) return;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() - start < WaitingBeforeSleep);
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

// A run of consecutive blocks of samples, blocks of them from firstBlock.
struct Run {
  int firstBlock = 0, blocks = 0;
};

// The samples of one thread: its runs of blocks, one per round of the
// chain, and the activations it keeps of them for its gradients.
struct Share {
  std::vector<Run> runs;
  double* a1 = nullptr;   // its rows x H activations, run after run (one block's with one thread)
  double* z2 = nullptr;   // one block's output sums
  double* end = nullptr;  // the end of its storage, which starts at a1
};

// Fills a share's storage with 0.0: its thread does so before its first
// iteration, so that the threads take the page faults of their shares side
// by side rather than the caller alone, one share after the other.
void Touch(const Share& share) { std::fill(share.a1, share.end, 0.0); }

// A group of hidden units [first, first + count) and, with more than one
// thread, the gradient sums that travel from thread to thread in ascending
// sample order, on cache lines of their own: delta_w2 (count x O), delta_w1
// (I x count) and delta_b1 (count). The last thread leaves the finished sums
// in the network's gradient block; a single thread makes them there.
struct GradientGroup {
  int first = 0, count = 0;
  double *delta_w2 = nullptr, *delta_w1 = nullptr, *delta_b1 = nullptr;
};

// A thread's start and its place in the chain of sums cost about as much as
// the forward passes of one block save: a thread pays for itself from two
// blocks on.
constexpr int LeastBlocksPerThread = 2;

// The threads of a team asked for threads: at least 1, and at most one per
// hidden unit and one per LeastBlocksPerThread blocks of samples, so that
// every thread has units to work on and samples enough to be worth it.
int TeamSize(int threads, int hidden, int blocks) {
  return std::max(1, std::min({threads, hidden, blocks / LeastBlocksPerThread}));
}

// Each thread takes its samples in MostRounds runs of blocks, the runs of
// all threads following each other in sample order round after round, and
// makes each run's forward passes and then carries the sums on over it: the
// first round's sums reach the last thread after a shorter run of each
// thread before it, and while the sums of one round come down the chain, the
// threads ahead of them make the forward passes of the next. A run needs
// LeastBlocksPerRun blocks to be worth a round of handing on the sums; with
// fewer the threads take one run each.
constexpr int MostRounds = 2;
constexpr int LeastBlocksPerRun = 4;

// Each thread after the first waits for the first group of sums to come down
// the chain through every thread before it, and the thread that starts the
// chain waits for nothing: each thread in turn takes this much more of the
// samples than the one before, as a fraction of the mean, whose forward
// passes fill the wait; in rounds, the wait is shorter. (Found by timing the
// step on this program's sample, with a model of the chain fitted to the
// times of the forward passes and of the groups.)
double ShareGrowth(int rounds) { return rounds == 1 ? 0.025 : 0.01; }

// The block after each run's last: count runs of the blocks, at least one
// each, run j going to thread j % threads, growing from thread to thread by
// growth.
std::vector<int> RunEnds(int blocks, int count, int threads, double growth) {
  std::vector<double> weight(static_cast<std::size_t>(count));
  double total = 0.0;
  for (int j = 0; j < count; ++j) {
    weight[static_cast<std::size_t>(j)] = 1.0 + growth * (j % threads - (threads - 1) / 2.0);
    total += weight[static_cast<std::size_t>(j)];
  }
  std::vector<int> ends(static_cast<std::size_t>(count));
  double sum = 0.0;
  for (int j = 0; j < count; ++j) {
    sum += weight[static_cast<std::size_t>(j)];
    const int end = j + 1 == count ? blocks : static_cast<int>(std::lround(blocks * sum / total));
    const int least = j == 0 ? 1 : ends[static_cast<std::size_t>(j) - 1] + 1;
    ends[static_cast<std::size_t>(j)] = std::clamp(end, least, blocks - (count - 1 - j));
  }
  return ends;
}

}  // namespace

struct TrainingStep::Team {
  Team(const Samples& samples, const NetworkShape& shape, const TrainingSettings& settings, int threads);
  ~Team();
  void Iterate(Network& network);
  void RunShare(int t);
  void RunAlone();
  void Work(int t);
  void Stop();
  int RowsOf(int block) const { return std::min(SamplesPerBlock, N - block * SamplesPerBlock); }
  void ZeroGroup(const GradientGroup& g) const;
  void FinishGroup(const GradientGroup& g) const;

  int N, I, H, O, Blocks, Rounds = 1;
  double errorScale;
  ParameterUpdate update;
  // N x I and N x O, the caller's.
  const double *in = nullptr, *out = nullptr;
  // N x O, left untouched until each thread writes its own samples' rows.
  std::unique_ptr<double[]> delta2, a2;

  // The parameters and gradient sums of the network of the iteration in
  // progress, set before the threads are started on it.
  ParameterViews p{}, g{};

  std::vector<Share> shares;
  LineStorage shareStorage, groupStorage;
  std::vector<GradientGroup> groups;
  // The sums of delta_b2 (O) and the lanes of the squared errors
  // (kSquaredErrorLanes x O, record.h) while they travel from thread to
  // thread; the pass's sums of squared errors (O), folded from the lanes.
  double *sumsB2 = nullptr, *lanes = nullptr;
  std::vector<double> squaredErrors;

  // passed[t]: gradient groups, and then delta_b2, that thread t has carried
  // on over its samples; begun: iterations begun; finished: threads other
  // than the caller's done with the iteration.
  std::unique_ptr<Signal[]> passed;
  Signal begun, finished;
  int iterations = 0;
  std::atomic<bool> stopping{false};
  // Every thread has a CPU of its own to spin on while it waits; spinning:
  // and no spin has run out since the last try (see RespinAfter).
  bool ownCpus = false;
  alignas(64) std::atomic<bool> spinning{false};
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

TrainingStep::Team::Team(const Samples& samples, const NetworkShape& shape, const TrainingSettings& settings,
                         int threads)
    : N(samples.count),
      I(shape.inputs),
      H(shape.hidden),
      O(shape.outputs),
      Blocks((samples.count + SamplesPerBlock - 1) / SamplesPerBlock),
      errorScale(settings.errorScale),
      update(settings.step, shape, settings.mu, settings.weightStepDivisor, settings.biasStepDivisor),
      in(samples.in),
      out(samples.out),
      placement(TeamSize(threads, shape.hidden, Blocks) > 1 ? TeamSize(threads, shape.hidden, Blocks) : 0) {
  if (shape.inputs < 1 || shape.outputs < 1 || shape.hidden < 1 || samples.count < 1)
    throw RunError("a network to train needs at least one input, hidden unit and output, and a sample");
  delta2.reset(new double[static_cast<std::size_t>(N) * O]);
  a2.reset(new double[static_cast<std::size_t>(N) * O]);

  const int count = TeamSize(threads, H, Blocks);
  ownCpus = count <= UsableCpuCount();
  spinning.store(ownCpus, std::memory_order_relaxed);
  if (count > 1) Rounds = std::clamp(Blocks / (count * LeastBlocksPerRun), 1, MostRounds);
  shares.resize(static_cast<std::size_t>(count));
  std::vector<std::size_t> shareSizes;
  const std::vector<int> ends = RunEnds(Blocks, count * Rounds, count, ShareGrowth(Rounds));
  for (int j = 0; j < count * Rounds; ++j) {
    const int first = j == 0 ? 0 : ends[static_cast<std::size_t>(j) - 1];
    shares[static_cast<std::size_t>(j % count)].runs.push_back({first, ends[static_cast<std::size_t>(j)] - first});
  }
  for (int t = 0; t < count; ++t) {
    const Share& share = shares[static_cast<std::size_t>(t)];
    int blocks = 0;
    for (const Run& run : share.runs) blocks += run.blocks;
    const std::size_t kept =
        static_cast<std::size_t>(count == 1 ? 1 : blocks) * SamplesPerBlock * static_cast<std::size_t>(H);
    shareSizes.insert(shareSizes.end(), {kept, static_cast<std::size_t>(SamplesPerBlock) * O});
  }
  const std::vector<double*> shareParts = shareStorage.Allocate(shareSizes, true);
  for (std::size_t t = 0; t < shares.size(); ++t) {
    shares[t].a1 = shareParts[2 * t];
    shares[t].z2 = shareParts[2 * t + 1];
    shares[t].end = shares[t].z2 + LineStorage::Rounded(static_cast<std::size_t>(SamplesPerBlock) * O);
  }

  // One thread carries all units on at once, block by block. More threads
  // hand the sums on one vector of units at a time, so that the thread after
  // can start on a group while this one goes on to the next.
  const int width = count == 1 ? H : ActiveVectorLanes();
  std::vector<std::size_t> sizes;
  for (int first = 0; first < H; first += width) {
    groups.push_back({first, std::min(width, H - first)});
    const std::size_t c = static_cast<std::size_t>(groups.back().count);
    sizes.insert(sizes.end(), {c * O, I * c, c});
  }
  sizes.insert(sizes.end(), {static_cast<std::size_t>(O), kSquaredErrorLanes * static_cast<std::size_t>(O)});
  const std::vector<double*> sums = groupStorage.Allocate(sizes);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    groups[k].delta_w2 = sums[3 * k];
    groups[k].delta_w1 = sums[3 * k + 1];
    groups[k].delta_b1 = sums[3 * k + 2];
  }
  sumsB2 = sums[sums.size() - 2];
  lanes = sums.back();
  squaredErrors.resize(static_cast<std::size_t>(O));

  passed = std::make_unique<Signal[]>(static_cast<std::size_t>(count));
  // Every worker that started is stopped and joined before a failure leaves:
  // a joinable thread left behind would end the program.
  workers.reserve(static_cast<std::size_t>(count - 1));
  try {
    for (int t = 1; t < count; ++t) {
      workers.emplace_back(&Team::Work, this, t);
      placement.Hold(workers.back(), t);
    }
    placement.HoldCaller();
  } catch (const std::system_error& failure) {
    Stop();
    throw RunError(std::string("cannot start a training thread: ") + failure.what());
  } catch (...) {
    Stop();
    throw;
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
    begun.AwaitAtLeast(iteration, spinning);
    if (stopping.load(std::memory_order_relaxed)) return;
    RunShare(t);
    if (iteration == 1) placement.Release();
    finished.Increment();
  }
}

void TrainingStep::Team::ZeroGroup(const GradientGroup& group) const {
  const std::size_t count = static_cast<std::size_t>(group.count);
  std::fill_n(group.delta_w2, count * static_cast<std::size_t>(O), 0.0);
  std::fill_n(group.delta_w1, static_cast<std::size_t>(I) * count, 0.0);
  std::fill_n(group.delta_b1, count, 0.0);
}

// The group's finished sums into their places in the gradient block.
void TrainingStep::Team::FinishGroup(const GradientGroup& group) const {
  const std::size_t first = static_cast<std::size_t>(group.first), count = static_cast<std::size_t>(group.count);
  std::copy_n(group.delta_w2, count * static_cast<std::size_t>(O), g.w2 + first * O);
  for (int i = 0; i < I; ++i)
    std::copy_n(group.delta_w1 + i * count, count, g.w1 + static_cast<std::size_t>(i) * H + first);
  std::copy_n(group.delta_b1, count, g.b1 + first);
}

// The step on the calling thread alone: each block's forward pass and then
// its gradients, while its activations are still in the cache.
void TrainingStep::Team::RunAlone() {
  const Share& s = shares[0];
  std::fill_n(g.w1, static_cast<std::size_t>(I) * H, 0.0);
  std::fill_n(g.b1, H, 0.0);
  std::fill_n(g.w2, static_cast<std::size_t>(H) * O, 0.0);
  std::fill_n(g.b2, O, 0.0);
  std::fill_n(lanes, kSquaredErrorLanes * O, 0.0);
  for (int b = 0; b < Blocks; ++b) {
    const std::size_t first = static_cast<std::size_t>(b) * SamplesPerBlock;
    const int rows = RowsOf(b);
    HiddenActivations(in + first * I, I, rows, p.w1, p.b1, H, s.a1);
    ContinueOutputSums(s.a1, rows, H, p.w2, O, true, s.z2);
    OutputLayer(s.z2, out + first * O, rows, O, p.b2, errorScale, &a2[first * O], &delta2[first * O], g.b2);
    AccumulateHiddenGradientGroup(in + first * I, I, s.a1, &delta2[first * O], O, rows, H, 0, H, p.w2, g.w2, g.w1, g.b1,
                                  H);
    ContinueSquaredErrorLanes(&a2[first * O], out + first * O, rows, O, lanes);
  }
  FoldSquaredErrorLanes(lanes, O, squaredErrors.data());
}

// Thread t's share of one iteration, run by run: the forward pass of the
// run's samples, all of it its own, then the gradient sums over them of one
// group after the other, each continued from where the run before it in
// sample order left them.
void TrainingStep::Team::RunShare(int t) {
  const Share& s = shares[static_cast<std::size_t>(t)];
  const int threads = static_cast<int>(shares.size());
  const int steps = static_cast<int>(groups.size()) + 1;
  double* a1 = s.a1;
  int passedOn = 0;
  for (int r = 0; r < Rounds; ++r) {
    const Run& run = s.runs[static_cast<std::size_t>(r)];
    double* const runA1 = a1;
    for (int b = 0; b < run.blocks; ++b) {
      const int block = run.firstBlock + b;
      const std::size_t first = static_cast<std::size_t>(block) * SamplesPerBlock;
      const int rows = RowsOf(block);
      HiddenActivations(in + first * I, I, rows, p.w1, p.b1, H, a1);
      ContinueOutputSums(a1, rows, H, p.w2, O, true, s.z2);
      OutputLayer(s.z2, out + first * O, rows, O, p.b2, errorScale, &a2[first * O], &delta2[first * O], nullptr);
      a1 += static_cast<std::size_t>(rows) * H;
    }

    const std::size_t first = static_cast<std::size_t>(run.firstBlock) * SamplesPerBlock;
    const int last = run.firstBlock + run.blocks - 1;
    const int rows = last * SamplesPerBlock + RowsOf(last) - static_cast<int>(first);
    const double* x = in + first * I;
    const double* d = &delta2[first * O];
    const bool starts = t == 0 && r == 0;
    const bool finishes = t + 1 == threads && r + 1 == Rounds;
    // The run before this one in sample order is the thread before's in
    // this round, or for thread 0 the last thread's in the round before.
    Signal& before = passed[static_cast<std::size_t>(t == 0 ? threads - 1 : t - 1)];
    const int base = (t == 0 ? r - 1 : r) * steps;
    int step = 0;
    for (const GradientGroup& group : groups) {
      if (starts)
        ZeroGroup(group);
      else
        before.AwaitAtLeast(base + ++step, spinning);
      AccumulateHiddenGradientGroup(x, I, runA1, d, O, rows, H, group.first, group.count, p.w2, group.delta_w2,
                                    group.delta_w1, group.delta_b1, group.count);
      if (finishes) FinishGroup(group);
      passed[static_cast<std::size_t>(t)].Raise(++passedOn);
    }
    if (starts) {
      std::fill_n(sumsB2, O, 0.0);
      std::fill_n(lanes, kSquaredErrorLanes * O, 0.0);
    } else {
      before.AwaitAtLeast(base + ++step, spinning);
    }
    ContinueOutputErrorSums(d, rows, O, sumsB2);
    ContinueSquaredErrorLanes(&a2[first * O], out + first * O, rows, O, lanes);
    if (finishes) {
      std::copy_n(sumsB2, O, g.b2);
      FoldSquaredErrorLanes(lanes, O, squaredErrors.data());
    }
    passed[static_cast<std::size_t>(t)].Raise(++passedOn);
  }
}

void TrainingStep::Team::Iterate(Network& network) {
  assert(!stopping.load(std::memory_order_relaxed) && "no iteration after Finish");
  assert((network.shape == NetworkShape{I, H, O}));
  p = network.params();
  g = network.grads();

  if (workers.empty()) {
    RunAlone();
  } else {
    for (std::size_t t = 0; t < shares.size(); ++t) passed[t].Reset();
    finished.Reset();
    if (ownCpus && iterations % RespinAfter == 0) spinning.store(true, std::memory_order_relaxed);
    begun.Raise(++iterations);
    RunShare(0);
    finished.AwaitAtLeast(static_cast<int>(workers.size()), spinning);
    if (iterations == 1) placement.Release();
  }

  update.Apply(network);
}

int TrainingThreadCount() { return UsableCpuCount(); }

TrainingStep::TrainingStep(const Samples& samples, const NetworkShape& shape, const TrainingSettings& settings,
                           int threads)
    : team_([&] {
        try {
          return std::make_unique<Team>(samples, shape, settings, threads);
        } catch (const std::bad_alloc&) {
          throw RunError("cannot allocate the training step's storage for " + std::to_string(samples.count) +
                         " samples: out of memory");
        }
      }()) {}

TrainingStep::~TrainingStep() = default;

void TrainingStep::Iterate(Network& network) { team_->Iterate(network); }

void TrainingStep::Finish() { team_->Stop(); }

const double* TrainingStep::a2() const { return team_->a2.get(); }

const double* TrainingStep::squaredErrorSums() const { return team_->squaredErrors.data(); }

int TrainingStep::threads() const { return static_cast<int>(team_->shares.size()); }

TrainedOutputs Train(Network& network, const Samples& samples, const TrainingSettings& settings, int threads) {
  if (settings.iteration < 1) throw RunError("the iteration count must be at least 1");
  const int O = network.shape.outputs;
  if (settings.showProgress && samples.count < 3)
    throw RunError("the progress line shows samples 0, 1 and 2, and there are only " + std::to_string(samples.count));
  TrainingStep step(samples, network.shape, settings, threads);
  const double* const a2 = step.a2();

  // The training record reads the parameters before each pass and the
  // step's sums of its squared errors after it, and changes neither.
  TrainedOutputs trained{{}, TrainingRecord(network.shape, samples.count, settings.iteration, settings.validation)};

  for (int n = 0; n < settings.iteration; ++n) {
    trained.record.BeforePass(network.parameters);
    step.Iterate(network);
    trained.record.AfterPassErrors(step.squaredErrorSums());
    if (settings.showProgress) {
      std::printf("\n   %f       %f        %f", a2[0], a2[O], a2[2 * O]);
      FlushStandardOutputInLine();
    }
  }
  step.Finish();
  trained.a2.assign(a2, a2 + static_cast<std::size_t>(samples.count) * O);
  return trained;
}

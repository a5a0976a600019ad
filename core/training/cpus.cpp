#include "cpus.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#elif defined(_WIN32)
#include <windows.h>

#include <bit>
#endif

namespace {

int ReportedCpuCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}

}  // namespace

int ThreadsForWork(std::size_t work, std::size_t leastPerThread, int most) {
  const std::size_t deserved = leastPerThread == 0 ? work : work / leastPerThread;
  if (most < 1 || deserved < 1) return 1;
  return deserved < static_cast<std::size_t>(most) ? static_cast<int>(deserved) : most;
}

#if defined(__linux__)
// A CPU set sized for the system's CPU numbers.
struct CpuMask {
  explicit CpuMask(int cpus) : set(CPU_ALLOC(cpus)), size(CPU_ALLOC_SIZE(cpus)), cpus(cpus) {
    if (set != nullptr) CPU_ZERO_S(size, set);
  }
  // The mask of cpu alone.
  CpuMask(int cpus, int cpu) : CpuMask(cpus) {
    if (set != nullptr) CPU_SET_S(cpu, size, set);
  }
  CpuMask(const CpuMask&) = delete;
  CpuMask& operator=(const CpuMask&) = delete;
  ~CpuMask() { CPU_FREE(set); }

  // The calling thread's affinity mask, which a thread inherits from the one
  // that started it; null when it cannot be read. A mask too small for the
  // system's CPU numbers is refused with EINVAL, so it grows until it holds
  // them all.
  static std::unique_ptr<CpuMask> OfCallingThread() {
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
      auto mask = std::make_unique<CpuMask>(cpus);
      if (mask->set == nullptr) break;
      if (sched_getaffinity(0, mask->size, mask->set) == 0) return mask;
      if (errno != EINVAL) break;
    }
    return nullptr;
  }

  bool Holds(int cpu) const { return cpu >= 0 && cpu < cpus && CPU_ISSET_S(cpu, size, set); }

  cpu_set_t* set;
  std::size_t size;
  int cpus;
};

int UsableCpuCount() {
  const std::unique_ptr<CpuMask> mask = CpuMask::OfCallingThread();
  if (!mask) return ReportedCpuCount();
  const int count = CPU_COUNT_S(mask->size, mask->set);
  return count > 0 ? count : 1;
}

CpuPlacement::CpuPlacement(int threads) : allowed_(CpuMask::OfCallingThread()) {
  const int here = sched_getcpu();
  if (!allowed_ || !allowed_->Holds(here) || CPU_COUNT_S(allowed_->size, allowed_->set) < threads) return;
  // Counting on from thread 0's CPU rather than from CPU 0 keeps teams of
  // programs that run at the same time apart, as far as their first
  // threads were.
  for (int step = 0; step < allowed_->cpus && static_cast<int>(cpus_.size()) < threads; ++step) {
    const int cpu = (here + step) % allowed_->cpus;
    if (allowed_->Holds(cpu)) cpus_.push_back(cpu);
  }
}

CpuPlacement::~CpuPlacement() = default;

void CpuPlacement::HoldCaller() const {
  if (cpus_.empty()) return;
  const CpuMask one(allowed_->cpus, cpus_[0]);
  if (one.set != nullptr) sched_setaffinity(0, one.size, one.set);
}

void CpuPlacement::Hold(std::thread& thread, int t) const {
  if (cpus_.empty()) return;
  // Placed by its starter at once, a new thread usually is not running yet,
  // so that the system only queues it on its CPU rather than moving it.
  const CpuMask one(allowed_->cpus, cpus_[static_cast<std::size_t>(t)]);
  if (one.set != nullptr) pthread_setaffinity_np(thread.native_handle(), one.size, one.set);
}

void CpuPlacement::Release() const {
  if (!cpus_.empty()) sched_setaffinity(0, allowed_->size, allowed_->set);
}
#else
struct CpuMask {};

#if defined(_WIN32)
int UsableCpuCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  return ReportedCpuCount();
}
#else
int UsableCpuCount() { return ReportedCpuCount(); }
#endif

CpuPlacement::CpuPlacement(int) {}
CpuPlacement::~CpuPlacement() = default;
void CpuPlacement::HoldCaller() const {}
void CpuPlacement::Hold(std::thread&, int) const {}
void CpuPlacement::Release() const {}
#endif

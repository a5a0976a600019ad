// How many processors this process may run on, and where a team of threads
// runs on them.
#pragma once

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

// The CPUs in the process's affinity mask (which taskset and cgroups' cpusets
// narrow), or what the standard library reports where the system offers no
// mask; at least 1.
int UsableCpuCount();

// The threads that a piece of work done once deserves: at most most, and no
// more than one per leastPerThread of it, since a thread costs its start
// and its end whatever share it does; at least 1.
int ThreadsForWork(std::size_t work, std::size_t leastPerThread, int most);

// A CPU of its own for each thread of a team that runs side by side, for as
// long as the threads are held: thread 0, the one that makes the placement,
// keeps the CPU it runs on, and the others take the next CPUs of its
// affinity mask, wrapping round. Holding nothing where the system cannot
// place threads or the mask has fewer CPUs than the team has threads.
struct CpuMask;

class CpuPlacement {
 public:
  explicit CpuPlacement(int threads);
  CpuPlacement(const CpuPlacement&) = delete;
  CpuPlacement& operator=(const CpuPlacement&) = delete;
  ~CpuPlacement();

  // Holds the calling thread, thread 0, to its CPU.
  void HoldCaller() const;
  // Holds thread t, just started, to its CPU.
  void Hold(std::thread& thread, int t) const;
  // Lets the calling thread run on every CPU of the mask again; it stays
  // where it is until the system moves it.
  void Release() const;

  // The CPU of each thread; empty when nothing is held.
  const std::vector<int>& cpus() const { return cpus_; }

 private:
  std::vector<int> cpus_;
  std::unique_ptr<CpuMask> allowed_;
};

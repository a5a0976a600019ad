/*
 * Counts the processors in this process's affinity mask, falling back on the standard library's
 * count where the mask can't be had.
 */
#include "cpus.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>

#include <cerrno>
#include <cstddef>
#elif defined(_WIN32)
#include <windows.h>

#include <bit>
#endif

namespace {

int ReportedCpuCount() {
  const unsigned count = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown; 1 keeps the promised minimum.
  return count == 0 ? 1 : static_cast<int>(count);
}

}  // namespace

#if defined(__linux__)
int UsableCpuCount() {
  // A mask too small for the system's CPU numbers is refused with EINVAL, so
  // the mask grows until it holds them all.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* mask = CPU_ALLOC(cpus);
    if (mask == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const bool got = sched_getaffinity(0, size, mask) == 0;
    const int count = got ? CPU_COUNT_S(size, mask) : 0;
    // Saved before CPU_FREE, which may change errno; only EINVAL leads to another round with a
    // doubled mask.
    const int error = errno;
    CPU_FREE(mask);
    if (got) return count > 0 ? count : 1;
    if (error != EINVAL) break;
  }
  return ReportedCpuCount();
}
#elif defined(_WIN32)
int UsableCpuCount() {
  DWORD_PTR process = 0, system = 0;
  // A zero mask would count as 0 CPUs, so it takes the fallback too.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<unsigned long long>(process));
  return ReportedCpuCount();
}
#else
int UsableCpuCount() { return ReportedCpuCount(); }
#endif

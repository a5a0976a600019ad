#include "dispatch.h"

#include <atomic>

namespace {

VectorLevel Detect() {
#if NETTRAIN_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorLevel::Avx2;
#endif
  return VectorLevel::Baseline;
}

std::atomic<bool> held{false};

}  // namespace

VectorLevel DetectedVectorLevel() {
  static const VectorLevel detected = Detect();
  return detected;
}

VectorLevel ActiveVectorLevel() {
  return held.load(std::memory_order_relaxed) ? VectorLevel::Baseline : DetectedVectorLevel();
}

void HoldToBaseline(bool hold) { held.store(hold, std::memory_order_relaxed); }

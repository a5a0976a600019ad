#include "dispatch.h"

namespace {

VectorLevel Detect() {
#if NETTRAIN_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return VectorLevel::Avx2;
#endif
  return VectorLevel::Baseline;
}

}  // namespace

// Constant-initialised to the baseline, which is correct everywhere, so that
// code running before the detection below (other files' static
// initialisers) is served too.
std::atomic<VectorLevel> dispatch_internal::active{VectorLevel::Baseline};

namespace {
[[maybe_unused]] const bool detected_at_start = (HoldToBaseline(false), true);
}

VectorLevel DetectedVectorLevel() {
  static const VectorLevel detected = Detect();
  return detected;
}

void HoldToBaseline(bool hold) {
  dispatch_internal::active.store(hold ? VectorLevel::Baseline : DetectedVectorLevel(), std::memory_order_relaxed);
}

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

// The level in use. It starts as the baseline, which is correct everywhere
// (a constant initialisation, so code in other files' static initialisers may
// already run the kernels), and becomes the detected level when this file's
// dynamic initialisation runs, before main.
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

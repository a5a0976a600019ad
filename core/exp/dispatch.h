// Which vector code the kernels and the exp run: decided in this one place.
//
// Every level computes the same bits; a level only chooses instructions. The
// baseline is the architecture's own (SSE2 on x86, NEON on aarch64, VSX on
// ppc64le, plain scalar code where GCC's vector types have no hardware), and
// it is what runs everywhere but on x86 processors with AVX2 and FMA.
#pragma once

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#define NETTRAIN_X86 1
// The attribute of the functions compiled for VectorLevel::Avx2. FMA comes
// with it for the exp's fast path, which is written with explicit fused
// operations; -ffp-contract=off keeps every other multiply and add apart.
#define NETTRAIN_TARGET_AVX2 gnu::target("avx2,fma")
#else
#define NETTRAIN_X86 0
#endif

enum class VectorLevel {
  Baseline,
  Avx2,  // x86 with AVX2 and FMA
};

// The best level this processor offers, detected once.
VectorLevel DetectedVectorLevel();

namespace dispatch_internal {
extern std::atomic<VectorLevel> active;
}

// The level that runs now: the detected one, or the baseline while held.
// Inline, since the scalar exp asks for it on every call.
inline VectorLevel ActiveVectorLevel() { return dispatch_internal::active.load(std::memory_order_relaxed); }

// Holds everything to the baseline (true) or releases it (false), so that
// tests and benchmarks can run and compare both levels on one machine.
void HoldToBaseline(bool hold);

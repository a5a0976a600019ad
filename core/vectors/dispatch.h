// Which vector code the kernels and the exp run: decided in this one place,
// and dispatched from one table per function.
//
// Every level computes the same bits; a level only chooses instructions. The
// baseline is the architecture's own (SSE2 on x86, NEON on aarch64, VSX on
// ppc64le, plain scalar code where GCC's vector types have no hardware), and
// it is what runs everywhere but on x86 processors with AVX2 and FMA.
//
// A dispatched function F has one form per level, FBaseline and FAvx2 (the
// latter compiled for AVX2, on x86 only), declared together by one line,
//   NETTRAIN_EXPORT(F);
// in the file that defines them, and called as NETTRAIN_DISPATCH(F)(args),
// which runs the form of the active level.
#pragma once

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#define NETTRAIN_X86 1
#else
#define NETTRAIN_X86 0
#endif

enum class VectorLevel {
  Baseline,
  Avx2,  // x86 with AVX2 and FMA
};

// The levels this architecture has code for: the forms of each function.
inline constexpr int kVectorLevels = NETTRAIN_X86 ? 2 : 1;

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

// Doubles per vector at the active level (the width of its widest vectors).
inline int ActiveVectorLanes() { return ActiveVectorLevel() == VectorLevel::Avx2 ? 4 : 2; }

// The forms of one function, indexed by level.
template <class F>
struct DispatchTable {
  F* forms[kVectorLevels];
  F* Active() const { return forms[static_cast<int>(ActiveVectorLevel())]; }
};

#if NETTRAIN_X86
#define NETTRAIN_EXPORT(F)                                                   \
  [[maybe_unused]] constexpr DispatchTable<decltype(F##Baseline)> F##Forms { \
    { &F##Baseline, &F##Avx2 }                                               \
  }
#else
#define NETTRAIN_EXPORT(F)                                                   \
  [[maybe_unused]] constexpr DispatchTable<decltype(F##Baseline)> F##Forms { \
    { &F##Baseline }                                                         \
  }
#endif
#define NETTRAIN_DISPATCH(F) (F##Forms.Active())

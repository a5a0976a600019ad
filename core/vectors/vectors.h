// A small layer of vector operations for the kernels and the exp, after the
// pattern of the portable SIMD libraries (the operations bear their names),
// in code of our own, so that each level's rounding stays pinned.
//
// The vectors are GCC's vector types: v2d (16 bytes) and v4d (32 bytes),
// with v2u and v4u for their bits; scalar code is the one-lane case, with
// double and std::uint64_t. Their +, -, * and / are the add, sub, mul and div
// of the layer: they work lane by lane with the rounding of the scalar
// operation, and -ffp-contract=off keeps a multiply and the add after it
// apart, so a vector of sums is that many independent scalar sums. What the
// operators cannot say is here: Load, Store, Set, the bit casts, the fused
// mul-adds, the table gather and the lane mask.
//
// One backend per level, each the same operations (vector_ops.inc) compiled
// for its instructions:
//   the baseline, at namespace scope: GCC's vector types alone, with no
//     fused mul-add; they compile to SSE2 on x86, NEON on aarch64, VSX on
//     ppc64le and plain scalar code elsewhere;
//   AVX2 (x86 only, VectorLevel::Avx2), in namespace avx2: the same on
//     32-byte vectors, and the fused mul-adds.
// Code for the AVX2 level lives between NETTRAIN_AVX2_BEGIN and
// NETTRAIN_AVX2_END, in a namespace avx2 of its own, where the unqualified
// operations are the AVX2 ones: every function between the two is compiled
// for AVX2 and FMA, and a function that takes or returns a 32-byte vector
// must be compiled so (clang refuses a call that hands one between code with
// and code without AVX). Every operation is always inlined, so no vector
// crosses a call and the ABI of passing one does not arise
// (core/CMakeLists.txt silences -Wpsabi for the files that use them).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "dispatch.h"

#if NETTRAIN_X86
#include <immintrin.h>
#endif

using v2d = double __attribute__((vector_size(16)));
using v4d = double __attribute__((vector_size(32)));
using v2u = std::uint64_t __attribute__((vector_size(16)));
using v4u = std::uint64_t __attribute__((vector_size(32)));

template <class V>
constexpr int kLanes = sizeof(V) / sizeof(double);

// The vector of a lane's bits, for each vector of doubles.
template <class V>
struct BitsOfLanes;
template <>
struct BitsOfLanes<double> {
  using type = std::uint64_t;
};
template <>
struct BitsOfLanes<v2d> {
  using type = v2u;
};
template <>
struct BitsOfLanes<v4d> {
  using type = v4u;
};
template <class V>
using UOf = typename BitsOfLanes<V>::type;

// The mask of all lanes: the value of BitsFromMask when every lane is set.
template <class V>
constexpr int kAllLanes = (1 << kLanes<V>)-1;

// What the table gather of pairs (GatherPairs) gives: two entries a lane.
template <class V>
struct Pairs {
  V first, second;
};

// Every function defined between NETTRAIN_AVX2_BEGIN and NETTRAIN_AVX2_END
// is compiled for VectorLevel::Avx2: AVX2, and FMA with it for the exp's
// fused stages, which name their fused operations; -ffp-contract=off keeps
// every other multiply and add apart.
#if NETTRAIN_X86
#if defined(__clang__)
#define NETTRAIN_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define NETTRAIN_AVX2_END _Pragma("clang attribute pop")
#else
#define NETTRAIN_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define NETTRAIN_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

// The baseline's operations.
#define NETTRAIN_VECTOR_FUSED 0
#include "vector_ops.inc"
#undef NETTRAIN_VECTOR_FUSED

#if NETTRAIN_X86
// AVX2's operations.
NETTRAIN_AVX2_BEGIN
namespace avx2 {
#define NETTRAIN_VECTOR_FUSED 1
#include "vector_ops.inc"
#undef NETTRAIN_VECTOR_FUSED
}  // namespace avx2
NETTRAIN_AVX2_END
#endif

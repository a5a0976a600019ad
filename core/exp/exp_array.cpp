// The array forms of the exp and of the sigmoid. Each vector lane runs the
// operations of a scalar fast path of exp_fast.cpp (the baseline one on
// 16-byte vectors, the fused one on AVX2's 32-byte vectors), split in two
// stages, including the rounding test. Lanes with |x| > kFastMax or NaN are
// made to fail the test, and lanes failing it are recomputed by
// CorrectlyRoundedExp itself. So every element is either the value the test
// proves correctly rounded or the scalar function's result: the same bits
// either way, at every level and on every architecture.
//
// The baseline form is written once, on GCC's vector types: lane-wise
// arithmetic with the rounding of the scalar operation, compiled to SSE2 on
// x86, NEON on aarch64, VSX on ppc64le and plain scalar code elsewhere. The
// AVX2 form, with fused multiply-adds, is written in x86 instructions by name
// (see there why), its second stage on x86-64 as inline assembly.
#include <cstdint>
#include <cstring>

#include "dispatch.h"
#include "exp.h"
#include "exp_fast.h"
#include "vectors.h"

#if NETTRAIN_X86
#include <immintrin.h>
#endif

namespace exp_internal {
namespace {

using v2u = std::uint64_t __attribute__((vector_size(16)));

template <class V>
struct Lanes;
template <>
struct Lanes<v2d> {
  using U = v2u;  // the lanes' bits
  static constexpr int kCount = 2;
};
template <class V>
using UOf = typename Lanes<V>::U;
template <class V>
constexpr int kWidth = Lanes<V>::kCount;

// Bit j of the result is set when lane j of m, a comparison's result (all
// ones or zero per lane), is.
template <class M>
[[gnu::always_inline]] inline int LaneBits(M m) {
#if NETTRAIN_X86 && defined(__SSE2__)
  if constexpr (sizeof(M) == 16) return _mm_movemask_pd(_mm_castsi128_pd(__m128i(m)));
#endif
  int bits = 0;
  for (int l = 0; l < int(sizeof(M) / 8); ++l) bits |= int(m[l] & 1) << l;
  return bits;
}

// The table entries {th, tl} of the lanes' indices j (the low bits of t):
// one 16-byte load per lane, then regrouped into a vector of th and one of tl.
[[gnu::always_inline]] inline void Gather(v2u t, v2d& th, v2d& tl) {
  const v2d e0 = Load<v2d>(&kFastTable[2 * (t[0] & kFastIndexMask)]);
  const v2d e1 = Load<v2d>(&kFastTable[2 * (t[1] & kFastIndexMask)]);
  th = __builtin_shufflevector(e0, e1, 0, 2);
  tl = __builtin_shufflevector(e0, e1, 1, 3);
}

// All ones (a NaN) in the lanes with |x| > kFastMax or x NaN: a NaN in the
// polynomial's result makes a lane fail the rounding test.
template <class V>
[[gnu::always_inline]] inline UOf<V> OutOfRange(V x) {
  const V ax = V(UOf<V>(x) & 0x7fffffffffffffffull);
  return UOf<V>(~(ax <= kFastMax));
}

// y1 * 2^E by adding E to the exponent field (the result is normal).
template <class V>
[[gnu::always_inline]] inline V Scale(V y1, V t) {
  return V(UOf<V>(y1) + ((UOf<V>(t) >> kFastIndexBits) << 52));
}

// The baseline evaluation, as in FastCore, in two stages: the first up to
// the polynomial, whose results it stores, the second from the table lookup
// on. Run over a chunk, one stage after the other, each block's dependency
// chain is half as long, so that more blocks are in flight. Arguments of
// magnitude below kTiny go through it too (its error bound holds for them).
template <class V>
struct Stage {
  V t, r_hh, w, q, rhq;
};

template <class V>
[[gnu::always_inline]] inline void FirstStage(V x, Stage<V>& st) {
  const V t = x * kFastInvC + kShifter;
  const V kd = t - kShifter;
  const V r_hi = x - kd * kFastC1;
  const V r_lo = kd * kNegC2;
  const V rh = r_hi + r_lo;
  const V r_hh = (r_hi + kSplit26) - kSplit26;
  const V r2 = rh * rh;
  const V a = kQ4 + rh * kQ5;
  const V c = 0.5 + rh * kQ3;
  const V q = r2 * (c + r2 * a);
  st.t = t;
  st.r_hh = r_hh;
  st.w = (r_hi - r_hh) + r_lo;
  st.q = V(UOf<V>(q) | OutOfRange(x));
  st.rhq = rh + q;
}

// Returns the lane bits of the lanes whose y is final.
template <class V>
[[gnu::always_inline]] inline int SecondStage(const Stage<V>& st, V& y) {
  V th, tl;
  Gather(UOf<V>(st.t), th, tl);
  const V s = th + th * st.r_hh;
  const V lo = ((tl + th * st.w) + tl * st.rhq) + th * st.q;
  const V y1 = s + (lo - kFastErr);
  const V y2 = s + (lo + kFastErr);
  y = Scale(y1, st.t);
  return LaneBits(y1 == y2);
}

#if NETTRAIN_X86
// The fused evaluation, as in FastCoreFma, in the same two stages, on AVX2,
// in x86 instructions by name: GCC's vector types have no fused multiply-add.
// Written on them with __builtin_fma lane by lane, GCC 12 left half of the
// fmas scalar and the array exp took 4.4 ns an element; the baseline
// operations on 32-byte vectors took 3.3 ns; this form takes 1.8 ns
// (exp_bench, one machine, the same hour).
struct alignas(32) StageFma {
  std::int64_t offset[4];  // where the lane's {th, tl} starts in kFastTable, in doubles
  std::int64_t scale[4];   // E in the place of a double's exponent field
  double r_hh[4], big_w[4];
};

// The first stage in two halves, the reduction and the polynomial, so that
// the loop can overlap one block's polynomial with the next block's
// reduction (see ArrayAvx2). v is the element as loaded.
struct ReducedFma {
  __m256d v, t, r_hi, r_lo, rh;
};

// For the sigmoid, v is the element and the argument -v: the fmas take the
// negation into their signs (negation is exact), so that it adds no step to
// the chain.
template <bool kNegate>
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline ReducedFma ReduceFma(__m256d v) {
  const __m256d shifter = _mm256_set1_pd(kShifter);
  const __m256d t = kNegate ? _mm256_fnmadd_pd(v, _mm256_set1_pd(kFastInvC), shifter)
                            : _mm256_fmadd_pd(v, _mm256_set1_pd(kFastInvC), shifter);
  const __m256d kd = _mm256_sub_pd(t, shifter);
  const __m256d r_hi = kNegate ? _mm256_fnmsub_pd(kd, _mm256_set1_pd(kFastC1), v)
                               : _mm256_fnmadd_pd(kd, _mm256_set1_pd(kFastC1), v);
  const __m256d r_lo = _mm256_mul_pd(kd, _mm256_set1_pd(kNegC2));
  return {v, t, r_hi, r_lo, _mm256_add_pd(r_hi, r_lo)};
}

[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline void PolynomialFma(const ReducedFma& rd, StageFma& st) {
  const __m256d split = _mm256_set1_pd(kSplit26);
  const __m256d r_hi = rd.r_hi, rh = rd.rh;
  const __m256d r_hh = _mm256_sub_pd(_mm256_add_pd(r_hi, split), split);
  const __m256d w = _mm256_add_pd(_mm256_sub_pd(r_hi, r_hh), rd.r_lo);

  const __m256d r2 = _mm256_mul_pd(rh, rh);
  const __m256d a = _mm256_fmadd_pd(rh, _mm256_set1_pd(kQ5), _mm256_set1_pd(kQ4));
  const __m256d c = _mm256_fmadd_pd(rh, _mm256_set1_pd(kQ3), _mm256_set1_pd(0.5));
  const __m256d big_w = _mm256_fmadd_pd(r2, _mm256_fmadd_pd(r2, a, c), w);

  const __m256d ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), rd.v);  // |x|, for either sign
  const __m256d out = _mm256_cmp_pd(ax, _mm256_set1_pd(kFastMax), _CMP_NLE_UQ);
  // The table offsets and the scale from t's bits, two vector operations
  // each; the second stage then reads the offsets as integers.
  const __m256i tb = _mm256_castpd_si256(rd.t);
  _mm256_store_si256(reinterpret_cast<__m256i*>(st.offset),
                     _mm256_slli_epi64(_mm256_and_si256(tb, _mm256_set1_epi64x(kFastIndexMask)), 1));
  _mm256_store_si256(reinterpret_cast<__m256i*>(st.scale), _mm256_slli_epi64(_mm256_srli_epi64(tb, kFastIndexBits), 52));
  _mm256_store_pd(st.r_hh, r_hh);
  _mm256_store_pd(st.big_w, _mm256_or_pd(big_w, out));  // all ones: a NaN
}

// The table entries {th, tl} of a block's lanes: one 16-byte load per lane,
// {th0, tl0, th2, tl2} and {th1, tl1, th3, tl3}, then unpacked per half.
struct EntriesFma {
  __m256d th, tl;
};

[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline EntriesFma LookUpFma(const StageFma& st) {
  const __m256d e02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(kFastTable + st.offset[0])),
                                           _mm_load_pd(kFastTable + st.offset[2]), 1);
  const __m256d e13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(kFastTable + st.offset[1])),
                                           _mm_load_pd(kFastTable + st.offset[3]), 1);
  return {_mm256_unpacklo_pd(e02, e13), _mm256_unpackhi_pd(e02, e13)};
}

// Keeps v in a register: an empty asm that claims to change it. Without it
// GCC reads r_hh from memory twice and kFastErr once a block, on top of the
// eleven loads the second stage needs anyway (about 1% of the sigmoid).
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline __m256d InRegister(__m256d v) {
  asm("" : "+x"(v));
  return v;
}

// Returns the lane bits of the lanes whose y is final. err holds kFastErr.
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline int SecondStageFma(const StageFma& st, EntriesFma e, __m256d err,
                                                                         __m256d& y) {
  const __m256d th = e.th, tl = e.tl;
  const __m256d r_hh = InRegister(_mm256_load_pd(st.r_hh));
  const __m256d td = _mm256_add_pd(th, tl);
  const __m256d s = _mm256_fmadd_pd(th, r_hh, th);
  const __m256d big_w = _mm256_load_pd(st.big_w);
  const __m256d lo = _mm256_fmadd_pd(td, big_w, _mm256_fmadd_pd(tl, r_hh, tl));
  const __m256d y1 = _mm256_add_pd(s, _mm256_sub_pd(lo, err));
  const __m256d y2 = _mm256_add_pd(s, _mm256_add_pd(lo, err));
  // y1 * 2^E by adding E to the exponent field (the result is normal).
  y = _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(y1),
                                           _mm256_load_si256(reinterpret_cast<const __m256i*>(st.scale))));
  return _mm256_movemask_pd(_mm256_cmp_pd(y1, y2, _CMP_EQ_OQ));
}
#endif

// The exp's argument of element p: x, or -x for the sigmoid.
template <bool kSigmoid, class V>
[[gnu::always_inline]] inline V Argument(const double* p) {
  const V v = Load<V>(p);
  return kSigmoid ? -v : v;
}

// The lanes that failed the test get the scalar function's result, then the
// sigmoid its last two operations.
template <bool kSigmoid, class V>
[[gnu::always_inline]] inline V Finish(V y, int ok, const double* x) {
  if (ok != (1 << kWidth<V>) - 1) [[unlikely]] {
    const V args = Argument<kSigmoid, V>(x);
    for (int l = 0; l < kWidth<V>; ++l)
      if (!(ok & (1 << l))) y[l] = CorrectlyRoundedExp(args[l]);
  }
  if constexpr (kSigmoid) y = 1.0 / (y + 1.0);
  return y;
}

// exp (kSigmoid false) or 1/(exp(-x) + 1) (true) over n elements, in chunks
// of kChunk vectors (their stages fit in the L1 cache), one stage over the
// whole chunk after the other. The second stage reads a block's arguments
// again only before writing its results, so y may alias x. The last elements
// go through a zero-padded buffer.
template <bool kSigmoid>
void ArrayBaseline(const double* x, double* y, int n) {
  using V = v2d;
  constexpr int L = kWidth<V>;
  constexpr int kChunk = 128;
  Stage<V> st[kChunk];
  int i = 0;
  while (n - i >= L) {
    const int m = (n - i) / L < kChunk ? (n - i) / L : kChunk;
    for (int k = 0; k < m; ++k) FirstStage(Argument<kSigmoid, V>(x + i + L * k), st[k]);
    for (int k = 0; k < m; ++k) {
      V v;
      const int ok = SecondStage(st[k], v);
      Store(y + i + L * k, Finish<kSigmoid>(v, ok, x + i + L * k));
    }
    i += L * m;
  }
  if (i < n) {
    double buf[L] = {};
    std::memcpy(buf, x + i, sizeof(double) * (n - i));
    V v;
    FirstStage(Argument<kSigmoid, V>(buf), st[0]);
    const int ok = SecondStage(st[0], v);
    Store(buf, Finish<kSigmoid>(v, ok, buf));
    std::memcpy(y + i, buf, sizeof(double) * (n - i));
  }
}

#if NETTRAIN_X86
template <bool kSigmoid>
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline __m256d ArgumentAvx2(const double* p) {
  const __m256d v = _mm256_loadu_pd(p);
  return kSigmoid ? _mm256_xor_pd(v, _mm256_set1_pd(-0.0)) : v;
}

// Finish for the fused stages, in two steps: the failed lanes get the scalar
// function's result, then the sigmoid its last two operations.
template <bool kSigmoid>
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline __m256d FixAvx2(__m256d y, int ok, const double* x) {
  if (ok != 15) [[unlikely]] {
    alignas(32) double ys[4], args[4];
    _mm256_store_pd(ys, y);
    _mm256_store_pd(args, ArgumentAvx2<kSigmoid>(x));
    for (int l = 0; l < 4; ++l)
      if (!(ok & (1 << l))) ys[l] = CorrectlyRoundedExp(args[l]);
    y = _mm256_load_pd(ys);
  }
  return y;
}

template <bool kSigmoid>
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline __m256d TailAvx2(__m256d y) {
  if (kSigmoid) {
    const __m256d one = _mm256_set1_pd(1.0);
    y = _mm256_div_pd(one, _mm256_add_pd(y, one));
  }
  return y;
}

template <bool kSigmoid>
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline __m256d FinishAvx2(__m256d y, int ok, const double* x) {
  return TailAvx2<kSigmoid>(FixAvx2<kSigmoid>(y, ok, x));
}

// SecondStageFma of st and the look-ahead LookUpFma of the next record. th
// and tl hold st's entries on entry and the next record's on exit. On x86-64
// in instructions allocated by hand: GCC's code copied registers at every
// block to hand the entries on and to keep the operands its destructive fmas
// overwrite (the sigmoid about 3% faster without them, Zen 2, in L1).
#if defined(__x86_64__)
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline int SecondStageAhead(const StageFma& st, const StageFma& next,
                                                                           __m256d& th, __m256d& tl, __m256d err,
                                                                           __m256d& y) {
  __m256d r_hh, td, e02, e13;
  std::int64_t a, b;
  int ok;
  asm("mov      %[o0], %[a]\n\t"
      "mov      %[o2], %[b]\n\t"
      "vmovapd  (%[tab],%[a],8), %x[e02]\n\t"
      "vinsertf128 $1, (%[tab],%[b],8), %t[e02], %t[e02]\n\t"
      "mov      %[o1], %[a]\n\t"
      "mov      %[o3], %[b]\n\t"
      "vmovapd  (%[tab],%[a],8), %x[e13]\n\t"
      "vinsertf128 $1, (%[tab],%[b],8), %t[e13], %t[e13]\n\t"
      "vmovapd  %[r_hh_in], %[r_hh]\n\t"
      "vaddpd   %[tl], %[th], %[td]\n\t"             // td = th + tl
      "vfmadd213pd %[tl], %[r_hh], %[tl]\n\t"        // tl = tl * r_hh + tl
      "vfmadd213pd %[th], %[th], %[r_hh]\n\t"        // s = th * r_hh + th
      "vfmadd231pd %[big_w], %[td], %[tl]\n\t"       // lo = td * big_w + tl
      "vsubpd   %[err], %[tl], %[td]\n\t"            // lo - err
      "vaddpd   %[err], %[tl], %[tl]\n\t"            // lo + err
      "vaddpd   %[td], %[r_hh], %[td]\n\t"           // y1 = s + (lo - err)
      "vaddpd   %[tl], %[r_hh], %[tl]\n\t"           // y2 = s + (lo + err)
      "vpaddq   %[scale], %[td], %[y]\n\t"           // y1 * 2^E
      "vcmpeqpd %[tl], %[td], %[tl]\n\t"
      "vmovmskpd %[tl], %[ok]\n\t"
      "vunpcklpd %[e13], %[e02], %[th]\n\t"
      "vunpckhpd %[e13], %[e02], %[tl]"
      : [th] "+x"(th), [tl] "+x"(tl), [y] "=&x"(y), [ok] "=&r"(ok), [r_hh] "=&x"(r_hh), [td] "=&x"(td),
        [e02] "=&x"(e02), [e13] "=&x"(e13), [a] "=&r"(a), [b] "=&r"(b)
      : [o0] "m"(next.offset[0]), [o1] "m"(next.offset[1]), [o2] "m"(next.offset[2]), [o3] "m"(next.offset[3]),
        [r_hh_in] "m"(st.r_hh), [big_w] "m"(st.big_w), [scale] "m"(st.scale), [tab] "r"(kFastTable), [err] "x"(err),
        "m"(kFastTable));
  return ok;
}
#else
// 32-bit x86 has eight vector registers, and no 64-bit ones for the offsets.
[[gnu::always_inline, NETTRAIN_TARGET_AVX2]] inline int SecondStageAhead(const StageFma& st, const StageFma& next,
                                                                           __m256d& th, __m256d& tl, __m256d err,
                                                                           __m256d& y) {
  const EntriesFma ahead = LookUpFma(next);
  const int ok = SecondStageFma(st, {th, tl}, err, y);
  th = ahead.th;
  tl = ahead.tl;
  return ok;
}
#endif

// The same loop on the fused stages. GCC inlines them, compiled for AVX2,
// only into a function with the same target, and clang passes 32-byte
// vectors to no function without it, so this loop is its own.
template <bool kSigmoid>
[[NETTRAIN_TARGET_AVX2]] void ArrayAvx2(const double* x, double* y, int n) {
  constexpr int kChunk = 64;
  // One record more, whose offsets the second stage's look-ahead reads
  // after the chunk's last block.
  StageFma st[kChunk + 1];
  int i = 0;
  while (n - i >= 4) {
    const int m = (n - i) / 4 < kChunk ? (n - i) / 4 : kChunk;
    // Software-pipelined by one block: the reduction's chain of the next
    // block is issued beside the polynomial of this one, so the scheduler
    // always holds operations that are ready. The same operations in the
    // same order per block; the sigmoid went from 24 to 21 cycles a block
    // of four (Zen 2, in L1). Both loops are unrolled by two, so that the
    // registers handed from one block to the next need no copies: another
    // 1% (the same machine).
    ReducedFma rd = ReduceFma<kSigmoid>(_mm256_loadu_pd(x + i));
#pragma GCC unroll 2
    for (int k = 1; k < m; ++k) {
      const ReducedFma next = ReduceFma<kSigmoid>(_mm256_loadu_pd(x + i + 4 * k));
      PolynomialFma(rd, st[k - 1]);
      rd = next;
    }
    PolynomialFma(rd, st[m - 1]);
    // The second stage likewise loads the next block's table entries before
    // it reconstructs this block, so that one block's chain of offset load,
    // table load, reconstruction and test overlaps the next one's loads:
    // about 3% off the sigmoid (Zen 2, in L1).
    _mm256_store_si256(reinterpret_cast<__m256i*>(st[m].offset), _mm256_setzero_si256());
    const __m256d err = InRegister(_mm256_set1_pd(kFastErr));
    EntriesFma e = LookUpFma(st[0]);
    // And it finishes one block behind: the sigmoid's division of the block
    // before is issued ahead of this one's reconstruction, whose result it
    // does not wait for (about 2% of the sigmoid, the same machine).
    __m256d prev;
    const int ok = SecondStageAhead(st[0], st[1], e.th, e.tl, err, prev);
    prev = FixAvx2<kSigmoid>(prev, ok, x + i);
#pragma GCC unroll 2
    for (int k = 1; k < m; ++k) {
      __m256d v;
      const int ok = SecondStageAhead(st[k], st[k + 1], e.th, e.tl, err, v);
      _mm256_storeu_pd(y + i + 4 * (k - 1), TailAvx2<kSigmoid>(prev));
      prev = FixAvx2<kSigmoid>(v, ok, x + i + 4 * k);
    }
    _mm256_storeu_pd(y + i + 4 * (m - 1), TailAvx2<kSigmoid>(prev));
    i += 4 * m;
  }
  if (i < n) {
    alignas(32) double buf[4] = {};
    std::memcpy(buf, x + i, sizeof(double) * (n - i));
    __m256d v;
    PolynomialFma(ReduceFma<kSigmoid>(_mm256_load_pd(buf)), st[0]);
    const int ok = SecondStageFma(st[0], LookUpFma(st[0]), _mm256_set1_pd(kFastErr), v);
    _mm256_store_pd(buf, FinishAvx2<kSigmoid>(v, ok, buf));
    std::memcpy(y + i, buf, sizeof(double) * (n - i));
  }
}
#endif

template <bool kSigmoid>
void ArrayAtActiveLevel(const double* x, double* y, int n) {
#if NETTRAIN_X86
  if (ActiveVectorLevel() == VectorLevel::Avx2) return ArrayAvx2<kSigmoid>(x, y, n);
#endif
  ArrayBaseline<kSigmoid>(x, y, n);
}

}  // namespace
}  // namespace exp_internal

void CorrectlyRoundedExpArray(const double* x, double* y, int n) { exp_internal::ArrayAtActiveLevel<false>(x, y, n); }

void SigmoidArray(const double* x, double* y, int n) { exp_internal::ArrayAtActiveLevel<true>(x, y, n); }

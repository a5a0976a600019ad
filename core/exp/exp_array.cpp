// The array forms of the exp and of the sigmoid: the stages of exp_fast.h on
// vectors, the separate ones on the baseline's 16-byte vectors and the fused
// ones on AVX2's 32-byte vectors, including the rounding test. Lanes with
// |x| > kFastMax or NaN are made to fail the test, and lanes failing it are
// recomputed by CorrectlyRoundedExp itself. So every element is either the
// value the test proves correctly rounded or the scalar function's result:
// the same bits either way, at every level and on every architecture.
// Arguments of magnitude below kTiny go through the stages too (their error
// bound holds for them).
#include <cstdint>
#include <cstring>

#include "dispatch.h"
#include "exp.h"
#include "exp_fast.h"
#include "vectors.h"

namespace exp_internal {
namespace {

// exp (kSigmoid false) or 1/(exp(-x) + 1) (true) over n elements, in chunks
// of kChunk vectors (their stages fit in the L1 cache), one stage over the
// whole chunk after the other. The second stage reads a block's arguments
// again only before writing its results, so y may alias x. The last elements
// go through a zero-padded buffer.
template <bool kSigmoid>
void ArrayBaseline(const double* x, double* y, int n) {
  using V = v2d;
  constexpr int L = kLanes<V>;
  constexpr int kChunk = 128;
  SeparateStage<V> st[kChunk];
  const auto second = [](const SeparateStage<V>& s, const double* args) {
    const Reconstructed<V> r = SeparateSecondStage(s);
    const V v = ScaleBy(r.y1, s.field);
    return Tail<kSigmoid>(Fix<kSigmoid>(v, BitsFromMask(r.y1 == r.y2), args));
  };
  int i = 0;
  while (n - i >= L) {
    const int m = (n - i) / L < kChunk ? (n - i) / L : kChunk;
    for (int k = 0; k < m; ++k) {
      const V v = Argument<kSigmoid, V>(x + i + L * k);
      st[k] = SeparateFirstStage(v, OutOfRange(v));
    }
    for (int k = 0; k < m; ++k) Store(y + i + L * k, second(st[k], x + i + L * k));
    i += L * m;
  }
  if (i < n) {
    double buf[L] = {};
    std::memcpy(buf, x + i, sizeof(double) * (n - i));
    const V v = Argument<kSigmoid, V>(buf);
    st[0] = SeparateFirstStage(v, OutOfRange(v));
    Store(buf, second(st[0], buf));
    std::memcpy(y + i, buf, sizeof(double) * (n - i));
  }
}

void ExpArrayBaseline(const double* x, double* y, int n) { ArrayBaseline<false>(x, y, n); }
void SigmoidArrayBaseline(const double* x, double* y, int n) { ArrayBaseline<true>(x, y, n); }

}  // namespace
}  // namespace exp_internal

#if NETTRAIN_X86
NETTRAIN_AVX2_BEGIN
namespace avx2::exp_internal {
namespace {

// Keeps v in a register: an empty asm that claims to change it. Without it
// GCC reads r_hh from memory twice and kFastErr once a block, on top of the
// loads the second stage needs anyway.
[[gnu::always_inline]] inline v4d InRegister(v4d v) {
  asm("" : "+x"(v));
  return v;
}

// The fused stages over a chunk, software-pipelined by one block: the
// reduction of the next block is issued beside the polynomial of this one,
// and the second stage loads the next block's table entries before it
// reconstructs this block and finishes one block behind, so that the
// sigmoid's division of the block before is issued ahead of this one's
// reconstruction, whose result it does not wait for. The same operations in
// the same order per block; the scheduler always holds operations that are
// ready. Both loops are unrolled by two, so that the registers handed from
// one block to the next need no copies.
template <bool kSigmoid>
void ArrayAvx2(const double* x, double* y, int n) {
  using V = v4d;
  constexpr int L = kLanes<V>;
  constexpr int kChunk = 64;
  // One record more, whose offsets the look-ahead reads after the chunk's
  // last block.
  FusedStage<V> st[kChunk + 1];
  const auto polynomial = [](const FusedReduced<V>& rd) {
    // |x| for either sign: the reduction keeps the element as loaded.
    return FusedPolynomial(rd, OutOfRange(rd.v));
  };
  const auto reconstruct = [](const FusedStage<V>& s, Pairs<V> e, V err, int& ok) {
    const Reconstructed<V> r = FusedSecondStage(s, e, err);
    ok = BitsFromMask(r.y1 == r.y2);
    return ScaleBy(r.y1, s.field);
  };
  int i = 0;
  while (n - i >= L) {
    const int m = (n - i) / L < kChunk ? (n - i) / L : kChunk;
    FusedReduced<V> rd = FusedReduce<kSigmoid>(Load<V>(x + i));
#pragma GCC unroll 2
    for (int k = 1; k < m; ++k) {
      const FusedReduced<V> next = FusedReduce<kSigmoid>(Load<V>(x + i + L * k));
      st[k - 1] = polynomial(rd);
      rd = next;
    }
    st[m - 1] = polynomial(rd);
    st[m].offset = UOf<V>{};
    const V err = InRegister(Set<V>(kFastErr));
    // e holds the entries of block k when block k is reconstructed, the
    // next block's entries loaded before.
    Pairs<V> e = GatherPairs<V>(kFastTable, st[0].offset);
    Pairs<V> next = GatherPairs<V>(kFastTable, st[1].offset);
    int ok;
    V prev = reconstruct(st[0], e, err, ok);
    e = next;
    prev = Fix<kSigmoid>(prev, ok, x + i);
    const double* xk = x + i;
    double* yk = y + i;
#pragma GCC unroll 2
    for (const FusedStage<V>* s = st + 1; s != st + m; ++s) {
      next = GatherPairs<V>(kFastTable, s[1].offset);
      const V v = reconstruct(*s, e, err, ok);
      e = next;
      Store(yk, Tail<kSigmoid>(prev));
      xk += L;
      yk += L;
      prev = Fix<kSigmoid>(v, ok, xk);
    }
    Store(y + i + L * (m - 1), Tail<kSigmoid>(prev));
    i += L * m;
  }
  if (i < n) {
    double buf[L] = {};
    std::memcpy(buf, x + i, sizeof(double) * (n - i));
    st[0] = polynomial(FusedReduce<kSigmoid>(Load<V>(buf)));
    int ok;
    const V v = reconstruct(st[0], GatherPairs<V>(kFastTable, st[0].offset), Set<V>(kFastErr), ok);
    Store(buf, Tail<kSigmoid>(Fix<kSigmoid>(v, ok, buf)));
    std::memcpy(y + i, buf, sizeof(double) * (n - i));
  }
}

}  // namespace

void ExpArrayAvx2(const double* x, double* y, int n) { ArrayAvx2<false>(x, y, n); }
void SigmoidArrayAvx2(const double* x, double* y, int n) { ArrayAvx2<true>(x, y, n); }

}  // namespace avx2::exp_internal
NETTRAIN_AVX2_END
#endif

namespace exp_internal {
namespace {
#if NETTRAIN_X86
using avx2::exp_internal::ExpArrayAvx2;
using avx2::exp_internal::SigmoidArrayAvx2;
#endif
NETTRAIN_EXPORT(ExpArray);
NETTRAIN_EXPORT(SigmoidArray);

}  // namespace
}  // namespace exp_internal

void CorrectlyRoundedExpArray(const double* x, double* y, int n) { NETTRAIN_DISPATCH(exp_internal::ExpArray)(x, y, n); }

void SigmoidArray(const double* x, double* y, int n) { NETTRAIN_DISPATCH(exp_internal::SigmoidArray)(x, y, n); }

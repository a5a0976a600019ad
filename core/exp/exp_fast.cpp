// The scalar exp: the fast evaluation of exp_fast.h with its rounding test,
// in its baseline form and, for VectorLevel::Avx2, with fused multiply-adds.
#include "dispatch.h"
#include "exp.h"
#include "exp_fast.h"

namespace exp_internal {
namespace {

struct FastResult {
  double s, lo;
  double scale;  // 2^E; y * scale is exact since the result is normal
  bool ok;
  double y;  // the unscaled correctly rounded value when ok
};

// Requires kTiny <= |x| <= kFastMax.
[[gnu::always_inline]] inline FastResult FastCore(double x) {
  // N = nearest integer to RN(x * 512/ln2); the shifter leaves it in the low
  // mantissa bits of t, whose low 52 bits are 2^51 + N.
  const double t = x * kFastInvC + kShifter;
  const double kd = t - kShifter;
  const std::uint64_t tb = Bits(t);
  const unsigned j = unsigned(tb) & kFastIndexMask;
  // (2^51 + N) >> 9 = 2^42 + E; shifted left by 52 only E mod 2^12 remains,
  // and adding the bits of 1.0 gives 2^E. |x| <= 708 keeps E in
  // [-1022, 1021], and E = -1022 only with j >= 293, so y * 2^E is normal.
  const double scale = FromBits(((tb >> kFastIndexBits) << 52) + Bits(1.0));

  // r_hi = x - kd*kFastC1 is exact: kd has at most 19 bits and kFastC1 34,
  // so the product is exact; if kd != 0 then |x| >= 2^-11.6, both terms are
  // multiples of 2^-64 (of 2^-63 when |x| >= 2^-11) and their difference is
  // below 2^-11 (below 2^-10), hence representable.
  const double r_hi = x - kd * kFastC1;
  const double r_lo = kd * kNegC2;  // |r_lo| < 2^-25.8
  const double rh = r_hi + r_lo;

  // r_hi = r_hh + r_hl exactly, r_hh a multiple of 2^-26 (at most 16 bits)
  // and |r_hl| <= 2^-27 (a multiple of ulp(r_hi), so representable).
  const double r_hh = (r_hi + kSplit26) - kSplit26;
  const double w = (r_hi - r_hh) + r_lo;  // |w| < 2^-25.3

  // q = exp(r) - 1 - r = r^2 ((1/2 + r/6) + r^2 (1/24 + r/120)).
  const double r2 = rh * rh;
  const double a = kQ4 + rh * kQ5;
  const double c = 0.5 + rh * kQ3;
  const double b = c + r2 * a;
  const double q = r2 * b;

  const double th = kFastTable[2 * j];
  const double tl = kFastTable[2 * j + 1];

  // (th + tl)(1 + r + q) = s + lo with s = th + th*r_hh, computed exactly:
  // th has 26 bits, so th*r_hh (42 bits) is exact and a multiple of 2^-51,
  // as is th; their sum is below 4, hence representable.
  const double s = th + th * r_hh;
  const double lo = ((tl + th * w) + tl * (rh + q)) + th * q;

  // Rounding is monotonic: if both ends of the error interval round to the
  // same double, so does the exact value.
  const double y1 = s + (lo - kFastErr);
  const double y2 = s + (lo + kFastErr);
  return {s, lo, scale, y1 == y2, y1};
}

template <FastResult (*Core)(double)>
[[gnu::always_inline]] inline double ExpWith(double x) {
  if (InFastRange(x)) [[likely]] {
    const FastResult f = Core(x);
    if (f.ok) [[likely]] return f.y * f.scale;
    return AccurateExp(x);
  }
  return SlowExp(x);
}

#if NETTRAIN_X86
// The same evaluation in fewer operations and a shorter dependency chain:
// fmas fuse products with the following addition. Its error budget is the
// second column of kFastErr's. t may round differently from FastCore's, but
// |r| obeys the same bound. Whenever either version passes its rounding test
// its result is exp(x) correctly rounded, so the two can only differ in how
// often they defer to the accurate path. Only inlined into functions whose
// target makes __builtin_fma one instruction.
[[gnu::always_inline]] inline FastResult FastCoreFma(double x) {
  const double t = __builtin_fma(x, kFastInvC, kShifter);
  const double kd = t - kShifter;
  const std::uint64_t tb = Bits(t);
  const unsigned j = unsigned(tb) & kFastIndexMask;
  const double scale = FromBits(((tb >> kFastIndexBits) << 52) + Bits(1.0));

  const double r_hi = __builtin_fma(-kd, kFastC1, x);  // exact, as in FastCore
  const double r_lo = kd * kNegC2;
  const double rh = r_hi + r_lo;
  const double r_hh = (r_hi + kSplit26) - kSplit26;
  const double w = (r_hi - r_hh) + r_lo;

  // W = q + w = w + r2 ((1/2 + rh/6) + r2 (1/24 + rh/120)).
  const double r2 = rh * rh;
  const double a = __builtin_fma(rh, kQ5, kQ4);
  const double c = __builtin_fma(rh, kQ3, 0.5);
  const double big_w = __builtin_fma(r2, __builtin_fma(r2, a, c), w);

  const double th = kFastTable[2 * j];
  const double tl = kFastTable[2 * j + 1];

  // (th + tl)(1 + r_hh + w + q) = s + tl + tl*r_hh + (th + tl)(w + q).
  const double td = th + tl;
  const double s = __builtin_fma(th, r_hh, th);  // exact, as in FastCore
  const double lo = __builtin_fma(td, big_w, __builtin_fma(tl, r_hh, tl));
  const double y1 = s + (lo - kFastErr);
  const double y2 = s + (lo + kFastErr);
  return {s, lo, scale, y1 == y2, y1};
}

[[NETTRAIN_TARGET_AVX2]] double ExpFma(double x) { return ExpWith<FastCoreFma>(x); }
[[NETTRAIN_TARGET_AVX2]] FastResult FastFmaOutOfLine(double x) { return FastCoreFma(x); }
#endif

}  // namespace

FastApprox FastEval(double x) {
#if NETTRAIN_X86
  const FastResult f = ActiveVectorLevel() == VectorLevel::Avx2 ? FastFmaOutOfLine(x) : FastCore(x);
#else
  const FastResult f = FastCore(x);
#endif
  const int e = int((Bits(f.scale) >> 52) & 0x7ff) - 1023;
  return {f.s, f.lo, e, f.ok};
}

const double kFastErrorBound = kFastErr;

}  // namespace exp_internal

double CorrectlyRoundedExp(double x) {
#if NETTRAIN_X86
  // A tail call: the level costs one load and a branch per call.
  if (ActiveVectorLevel() == VectorLevel::Avx2) return exp_internal::ExpFma(x);
#endif
  return exp_internal::ExpWith<exp_internal::FastCore>(x);
}

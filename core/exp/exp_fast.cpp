// The scalar exp: the fast stages of exp_fast.h on one lane, with their
// rounding test, then the accurate path for what the test does not prove.
#include "exp_fast.h"
#include "dispatch.h"
#include "exp.h"

namespace exp_internal {

// Requires kTiny <= |x| <= kFastMax; y is the scaled result when y1 == y2.
struct FastResult {
  Reconstructed<double> r;
  std::uint64_t field;  // E in the exponent field
  double y;
};

namespace {

// The result of x in the fast range: the fast one where its test proves it.
[[gnu::always_inline]] inline double Finished(double x, const FastResult& f) {
  if (f.r.y1 == f.r.y2) [[likely]]
    return f.y;
  return AccurateExp(x);
}

[[gnu::always_inline]] inline FastResult SeparateCore(double x) {
  const SeparateStage<double> st = SeparateFirstStage(x, 0);
  const Reconstructed<double> r = SeparateSecondStage(st);
  return {r, st.field, ScaleBy(r.y1, st.field)};
}

double ExpBaseline(double x) {
  if (!InFastRange(x)) [[unlikely]]
    return SlowExp(x);
  return Finished(x, SeparateCore(x));
}
FastResult FastBaseline(double x) { return SeparateCore(x); }

}  // namespace
}  // namespace exp_internal

#if NETTRAIN_X86
NETTRAIN_AVX2_BEGIN
namespace avx2::exp_internal {
namespace {

[[gnu::always_inline]] inline FastResult FusedCore(double x) {
  const FusedStage<double> st = FusedPolynomial(FusedReduce<false>(x), 0);
  const Reconstructed<double> r = FusedSecondStage(st, GatherPairs<double>(kFastTable, st.offset), kFastErr);
  return {r, st.field, ScaleBy(r.y1, st.field)};
}

}  // namespace

double ExpAvx2(double x) {
  if (!InFastRange(x)) [[unlikely]]
    return SlowExp(x);
  return Finished(x, FusedCore(x));
}
FastResult FastAvx2(double x) { return FusedCore(x); }

}  // namespace avx2::exp_internal
NETTRAIN_AVX2_END
#endif

namespace exp_internal {
namespace {
#if NETTRAIN_X86
using avx2::exp_internal::ExpAvx2;
using avx2::exp_internal::FastAvx2;
#endif
NETTRAIN_EXPORT(Exp);
NETTRAIN_EXPORT(Fast);
}  // namespace

FastApprox FastEval(double x) {
  const FastResult f = NETTRAIN_DISPATCH(Fast)(x);
  // The field holds E mod 2^12 in the top bits: an arithmetic shift gives E.
  const int e = int(std::int64_t(f.field) >> 52);
  return {f.r.s, f.r.lo, e, f.r.y1 == f.r.y2};
}

const double kFastErrorBound = kFastErr;

}  // namespace exp_internal

double CorrectlyRoundedExp(double x) { return NETTRAIN_DISPATCH(exp_internal::Exp)(x); }

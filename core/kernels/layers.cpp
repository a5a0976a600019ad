#include "layers.h"

#include <cmath>
#include <type_traits>

#include "configuration.h"
#include "dispatch.h"
#include "exp.h"
#include "vectors.h"

double sigmoid(double x) {
  const double e = CorrectlyRoundedExp(-x);
  const double s = e + 1.0;
  return 1.0 / s;
}

double MaxMagnitude(const double* x, std::size_t n) {
  double m = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double a = std::fabs(x[k]);
    if (a > m) m = a;
  }
  return m;
}

namespace {

// The inputs and outputs of the fast path, the built-in ones; every other
// number of inputs or outputs takes the plain loops of the Plain* functions.
constexpr int I = ColumnsInput, O = ColumnsOutput;

// The two outputs of a sample fill one 16-byte vector, whose lanes carry
// their two sums side by side.
static_assert(O == kLanes<v2d>, "the output sums of a sample are one v2d");

// Hidden units [h, h + C lanes) of the pre-activations of every row. The
// weights stay in registers while the rows go by.
template <int C, class V>
[[gnu::always_inline]] inline void PreActivationsTile(const double* in, int rows, const double* w1, const double* b1,
                                                      int width, int h, double* a1) {
  constexpr int L = kLanes<V>;
  V w[I][C], b[C];
  for (int c = 0; c < C; ++c) {
    for (int i = 0; i < I; ++i) w[i][c] = Load<V>(w1 + i * width + h + c * L);
    b[c] = Load<V>(b1 + h + c * L);
  }
  for (int r = 0; r < rows; ++r) {
    const double* x = in + r * I;
    for (int c = 0; c < C; ++c) {
      V z = {};
      for (int i = 0; i < I; ++i) z = z + x[i] * w[i][c];
      Store(a1 + r * width + h + c * L, b[c] + z);
    }
  }
}

// Wide tiles first, then one vector, a half vector and a single lane for the
// rest of the slice.
template <class V>
[[gnu::always_inline]] inline void PreActivations(const double* in, int rows, const double* w1, const double* b1,
                                                  int width, double* a1) {
  constexpr int L = kLanes<V>;
  int h = 0;
  for (; h + 2 * L <= width; h += 2 * L) PreActivationsTile<2, V>(in, rows, w1, b1, width, h, a1);
  for (; h + L <= width; h += L) PreActivationsTile<1, V>(in, rows, w1, b1, width, h, a1);
  if constexpr (L == 4)
    if (h + 2 <= width) {
      PreActivationsTile<1, v2d>(in, rows, w1, b1, width, h, a1);
      h += 2;
    }
  if (h < width) PreActivationsTile<1, double>(in, rows, w1, b1, width, h, a1);
}

// Rows [r, r + R): R samples' pairs of output sums take one step per hidden
// unit, so their add chains overlap.
template <int R>
[[gnu::always_inline]] inline void OutputSumsTile(const double* a1, int r, int width, const double* w2, bool fromZero,
                                                  double* z2) {
  v2d sum[R];
  for (int k = 0; k < R; ++k) sum[k] = fromZero ? v2d{} : Load<v2d>(z2 + (r + k) * O);
  const double* a = a1 + r * width;
  for (int h = 0; h < width; ++h) {
    const v2d w = Load<v2d>(w2 + h * O);
    for (int k = 0; k < R; ++k) sum[k] = sum[k] + a[k * width + h] * w;
  }
  for (int k = 0; k < R; ++k) Store(z2 + (r + k) * O, sum[k]);
}

[[gnu::always_inline]] inline void OutputSums(const double* a1, int rows, int width, const double* w2, bool fromZero,
                                              double* z2) {
  int r = 0;
  for (; r + 8 <= rows; r += 8) OutputSumsTile<8>(a1, r, width, w2, fromZero, z2);
  if (r + 4 <= rows) {
    OutputSumsTile<4>(a1, r, width, w2, fromZero, z2);
    r += 4;
  }
  if (r + 2 <= rows) {
    OutputSumsTile<2>(a1, r, width, w2, fromZero, z2);
    r += 2;
  }
  if (r < rows) OutputSumsTile<1>(a1, r, width, w2, fromZero, z2);
}

#if NETTRAIN_X86
// The hidden units whose output weights OutputSumsByColumns spreads at once.
constexpr int SpreadUnits = 64;

// Rows [r, r + 4G) in G groups of four and hidden units [first, end): one
// 32-byte vector holds one output's sums of a group's four rows, so that
// every multiply and add is full width. The activations, stored row by row,
// become columns of four rows in registers, four hidden units at a time;
// spread holds w2[h][o] in the four lanes of vector (h - first) * O + o.
template <int G>
[[gnu::always_inline]] inline void OutputSumsColumnsTile(const double* a1, int r, int width, int first, int end,
                                                         const v4d* spread, bool fromZero, double* z2) {
  v4d sum[G][O];
  for (int g = 0; g < G; ++g) {
    if (fromZero) {
      for (int o = 0; o < O; ++o) sum[g][o] = v4d{};
      continue;
    }
    // z2 holds each row's pair of outputs together.
    const v4d rows01 = Load<v4d>(z2 + (r + 4 * g) * O), rows23 = Load<v4d>(z2 + (r + 4 * g + 2) * O);
    const v4d rows02 = __builtin_shufflevector(rows01, rows23, 0, 1, 4, 5);
    const v4d rows13 = __builtin_shufflevector(rows01, rows23, 2, 3, 6, 7);
    sum[g][0] = __builtin_shufflevector(rows02, rows13, 0, 4, 2, 6);
    sum[g][1] = __builtin_shufflevector(rows02, rows13, 1, 5, 3, 7);
  }
  const double* a = a1 + r * width;
  int h = first;
  for (; h + 4 <= end; h += 4)
    for (int g = 0; g < G; ++g) {
      const double* p = a + 4 * g * width + h;
      const v4d row0 = Load<v4d>(p), row1 = Load<v4d>(p + width);
      const v4d row2 = Load<v4d>(p + 2 * width), row3 = Load<v4d>(p + 3 * width);
      const v4d even01 = __builtin_shufflevector(row0, row1, 0, 4, 2, 6);
      const v4d odd01 = __builtin_shufflevector(row0, row1, 1, 5, 3, 7);
      const v4d even23 = __builtin_shufflevector(row2, row3, 0, 4, 2, 6);
      const v4d odd23 = __builtin_shufflevector(row2, row3, 1, 5, 3, 7);
      const v4d unit[4] = {
          __builtin_shufflevector(even01, even23, 0, 1, 4, 5), __builtin_shufflevector(odd01, odd23, 0, 1, 4, 5),
          __builtin_shufflevector(even01, even23, 2, 3, 6, 7), __builtin_shufflevector(odd01, odd23, 2, 3, 6, 7)};
      for (int c = 0; c < 4; ++c)
        for (int o = 0; o < O; ++o) sum[g][o] = sum[g][o] + unit[c] * spread[(h - first + c) * O + o];
    }
  for (; h < end; ++h)
    for (int g = 0; g < G; ++g) {
      const double* p = a + 4 * g * width + h;
      const v4d unit = {p[0], p[width], p[2 * width], p[3 * width]};
      for (int o = 0; o < O; ++o) sum[g][o] = sum[g][o] + unit * spread[(h - first) * O + o];
    }
  for (int g = 0; g < G; ++g) {
    Store(z2 + (r + 4 * g) * O, __builtin_shufflevector(sum[g][0], sum[g][1], 0, 4, 1, 5));
    Store(z2 + (r + 4 * g + 2) * O, __builtin_shufflevector(sum[g][0], sum[g][1], 2, 6, 3, 7));
  }
}

// Sixteen rows at a time keep eight sums in flight; the last rows of a block
// that fill no group of four take the pairs of outputs. The weights are
// spread once for all rows, SpreadUnits hidden units at a time, the sums
// carried on from one such run of units to the next.
[[gnu::always_inline]] inline void OutputSumsByColumns(const double* a1, int rows, int width, const double* w2,
                                                       bool fromZero, double* z2) {
  const int grouped = rows / 4 * 4;
  v4d spread[SpreadUnits * O];
  for (int first = 0; first < width; first += SpreadUnits) {
    const int end = width - first < SpreadUnits ? width : first + SpreadUnits;
    for (int h = first; h < end; ++h)
      for (int o = 0; o < O; ++o) spread[(h - first) * O + o] = Set<v4d>(w2[h * O + o]);
    const bool zero = fromZero && first == 0;
    int r = 0;
    for (; r + 16 <= grouped; r += 16) OutputSumsColumnsTile<4>(a1, r, width, first, end, spread, zero, z2);
    for (; r < grouped; r += 4) OutputSumsColumnsTile<1>(a1, r, width, first, end, spread, zero, z2);
  }
  int r = grouped;
  if (r + 2 <= rows) {
    OutputSumsTile<2>(a1, r, width, w2, fromZero, z2);
    r += 2;
  }
  if (r < rows) OutputSumsTile<1>(a1, r, width, w2, fromZero, z2);
}
#endif

// Lanes k of a vector from p[k * stride]: a column of a row-major array.
template <class V>
[[gnu::always_inline]] inline V LoadColumn(const double* p, int stride) {
  if constexpr (std::is_same_v<V, double>) {
    return *p;
  } else {
    V v;
    for (int k = 0; k < kLanes<V>; ++k) v[k] = p[k * stride];
    return v;
  }
}

template <class V>
[[gnu::always_inline]] inline void StoreColumn(double* p, int stride, V v) {
  if constexpr (std::is_same_v<V, double>) {
    *p = v;
  } else {
    for (int k = 0; k < kLanes<V>; ++k) p[k * stride] = v[k];
  }
}

// Hidden units [h, h + lanes): their gradient sums stay in registers while
// the rows go by, and each row's hidden error is made and used there. a1
// points at the tile's first unit in an array with rows of a1Stride doubles;
// w2 and delta_w2 at the tile's first unit's row of O doubles; delta_w1 at
// its first unit in rows of sumStride doubles. The output weights and the
// sums of delta_w2, one column of O per lane, are gathered once per tile.
template <class V>
[[gnu::always_inline]] inline void HiddenGradientsTile(const double* in, const double* a1, int a1Stride,
                                                       const double* delta2, int rows, const double* w2,
                                                       double* delta_w2, double* delta_w1, double* delta_b1,
                                                       int sumStride) {
  V w[O], dw2[O], dw1[I];
  for (int o = 0; o < O; ++o) {
    w[o] = LoadColumn<V>(w2 + o, O);
    dw2[o] = LoadColumn<V>(delta_w2 + o, O);
  }
  for (int i = 0; i < I; ++i) dw1[i] = Load<V>(delta_w1 + i * sumStride);
  V db1 = Load<V>(delta_b1);
  for (int r = 0; r < rows; ++r) {
    const V a = Load<V>(a1 + r * a1Stride);
    const double* d = delta2 + r * O;
    const double* x = in + r * I;
    V e = {};
    for (int o = 0; o < O; ++o) e = e + d[o] * w[o];
    for (int o = 0; o < O; ++o) dw2[o] = dw2[o] + a * d[o];
    const V delta1 = ((1.0 - a) * a) * e;
    for (int i = 0; i < I; ++i) dw1[i] = dw1[i] + x[i] * delta1;
    db1 = db1 + delta1;
  }
  for (int o = 0; o < O; ++o) StoreColumn(delta_w2 + o, O, dw2[o]);
  for (int i = 0; i < I; ++i) Store(delta_w1 + i * sumStride, dw1[i]);
  Store(delta_b1, db1);
}

// Units [first, first + count) of a slice width wide: w2 is the slice's
// width x O, and the sums are as AccumulateHiddenGradientGroup takes them.
template <class V>
[[gnu::always_inline]] inline void HiddenGradients(const double* in, const double* a1, const double* delta2, int rows,
                                                   int width, int first, int count, const double* w2, double* delta_w2,
                                                   double* delta_w1, double* delta_b1, int sumStride) {
  constexpr int L = kLanes<V>;
  const double* a = a1 + first;
  const double* w = w2 + first * O;
  int h = 0;
  for (; h + L <= count; h += L)
    HiddenGradientsTile<V>(in, a + h, width, delta2, rows, w + h * O, delta_w2 + h * O, delta_w1 + h, delta_b1 + h,
                           sumStride);
  if constexpr (L == 4)
    if (h + 2 <= count) {
      HiddenGradientsTile<v2d>(in, a + h, width, delta2, rows, w + h * O, delta_w2 + h * O, delta_w1 + h, delta_b1 + h,
                               sumStride);
      h += 2;
    }
  if (h < count)
    HiddenGradientsTile<double>(in, a + h, width, delta2, rows, w + h * O, delta_w2 + h * O, delta_w1 + h, delta_b1 + h,
                                sumStride);
}

// The same templates compiled for the baseline's 16-byte vectors and, on
// x86, for AVX2's 32-byte ones.
[[gnu::noinline]] void PreActivationsBaseline(const double* in, int rows, const double* w1, const double* b1, int width,
                                              double* a1) {
  PreActivations<v2d>(in, rows, w1, b1, width, a1);
}
[[gnu::noinline]] void OutputSumsBaseline(const double* a1, int rows, int width, const double* w2, bool fromZero,
                                          double* z2) {
  OutputSums(a1, rows, width, w2, fromZero, z2);
}
[[gnu::noinline]] void HiddenGradientsBaseline(const double* in, const double* a1, const double* delta2, int rows,
                                               int width, int first, int count, const double* w2, double* delta_w2,
                                               double* delta_w1, double* delta_b1, int sumStride) {
  HiddenGradients<v2d>(in, a1, delta2, rows, width, first, count, w2, delta_w2, delta_w1, delta_b1, sumStride);
}

#if NETTRAIN_X86
NETTRAIN_AVX2_BEGIN
void PreActivationsAvx2(const double* in, int rows, const double* w1, const double* b1, int width, double* a1) {
  PreActivations<v4d>(in, rows, w1, b1, width, a1);
}
void OutputSumsAvx2(const double* a1, int rows, int width, const double* w2, bool fromZero, double* z2) {
  OutputSumsByColumns(a1, rows, width, w2, fromZero, z2);
}
void HiddenGradientsAvx2(const double* in, const double* a1, const double* delta2, int rows, int width, int first,
                         int count, const double* w2, double* delta_w2, double* delta_w1, double* delta_b1,
                         int sumStride) {
  HiddenGradients<v4d>(in, a1, delta2, rows, width, first, count, w2, delta_w2, delta_w1, delta_b1, sumStride);
}
NETTRAIN_AVX2_END
#endif

NETTRAIN_EXPORT(PreActivations);
NETTRAIN_EXPORT(OutputSums);
NETTRAIN_EXPORT(HiddenGradients);

// The passes in plain loops for any number of inputs and outputs, each sum
// made in the order that the fast path makes it.
void PlainPreActivations(const double* in, int inputs, int rows, const double* w1, const double* b1, int width,
                         double* a1) {
  for (int r = 0; r < rows; ++r)
    for (int h = 0; h < width; ++h) {
      double z = 0.0;
      for (int i = 0; i < inputs; ++i) z = z + in[r * inputs + i] * w1[i * width + h];
      a1[r * width + h] = b1[h] + z;
    }
}

void PlainOutputSums(const double* a1, int rows, int width, const double* w2, int outputs, bool fromZero, double* z2) {
  for (int r = 0; r < rows; ++r)
    for (int o = 0; o < outputs; ++o) {
      double sum = fromZero ? 0.0 : z2[r * outputs + o];
      for (int h = 0; h < width; ++h) sum = sum + a1[r * width + h] * w2[h * outputs + o];
      z2[r * outputs + o] = sum;
    }
}

void PlainHiddenGradients(const double* in, int inputs, const double* a1, const double* delta2, int outputs, int rows,
                          int width, int first, int count, const double* w2, double* delta_w2, double* delta_w1,
                          double* delta_b1, int sumStride) {
  for (int j = 0; j < count; ++j) {
    const int h = first + j;
    double* dw2 = delta_w2 + j * outputs;
    for (int r = 0; r < rows; ++r) {
      const double a = a1[r * width + h];
      const double* d = delta2 + r * outputs;
      const double* x = in + r * inputs;
      double e = 0.0;
      for (int o = 0; o < outputs; ++o) e = e + d[o] * w2[h * outputs + o];
      for (int o = 0; o < outputs; ++o) dw2[o] = dw2[o] + a * d[o];
      const double delta1 = ((1.0 - a) * a) * e;
      for (int i = 0; i < inputs; ++i) delta_w1[i * sumStride + j] = delta_w1[i * sumStride + j] + x[i] * delta1;
      delta_b1[j] = delta_b1[j] + delta1;
    }
  }
}

}  // namespace

void HiddenActivations(const double* in, int inputs, int rows, const double* w1, const double* b1, int width,
                       double* a1) {
  if (rows <= 0 || width <= 0) return;
  if (inputs != I)
    PlainPreActivations(in, inputs, rows, w1, b1, width, a1);
  else
    NETTRAIN_DISPATCH(PreActivations)(in, rows, w1, b1, width, a1);
  SigmoidArray(a1, a1, rows * width);
}

void ContinueOutputSums(const double* a1, int rows, int width, const double* w2, int outputs, bool fromZero,
                        double* z2) {
  if (rows <= 0) return;
  if (outputs != O) return PlainOutputSums(a1, rows, width, w2, outputs, fromZero, z2);
  NETTRAIN_DISPATCH(OutputSums)(a1, rows, width, w2, fromZero, z2);
}

void OutputLayer(const double* z2, const double* out, int rows, int outputs, const double* b2, double errorScale,
                 double* a2, double* delta2, double* delta_b2) {
  if (rows <= 0) return;
  if (outputs != O) {
    for (int r = 0; r < rows; ++r)
      for (int o = 0; o < outputs; ++o) a2[r * outputs + o] = b2[o] + z2[r * outputs + o];
    SigmoidArray(a2, a2, rows * outputs);
    for (int r = 0; r < rows; ++r)
      for (int o = 0; o < outputs; ++o) {
        const double y = a2[r * outputs + o];
        const double d = ((1.0 - y) * y) * (errorScale * (out[r * outputs + o] - y));
        delta2[r * outputs + o] = d;
        if (delta_b2 != nullptr) delta_b2[o] = delta_b2[o] + d;
      }
    return;
  }
  const v2d bias = Load<v2d>(b2);
  for (int r = 0; r < rows; ++r) Store(a2 + r * O, bias + Load<v2d>(z2 + r * O));
  SigmoidArray(a2, a2, rows * O);
  // The sums of delta_b2 stay in a register, lane o for output o, rather
  // than going through memory at every row.
  v2d sums = delta_b2 == nullptr ? v2d{} : Load<v2d>(delta_b2);
  for (int r = 0; r < rows; ++r) {
    const v2d y = Load<v2d>(a2 + r * O);
    const v2d d = ((1.0 - y) * y) * (errorScale * (Load<v2d>(out + r * O) - y));
    Store(delta2 + r * O, d);
    sums = sums + d;
  }
  if (delta_b2 != nullptr) Store(delta_b2, sums);
}

void ContinueOutputErrorSums(const double* delta2, int rows, int outputs, double* delta_b2) {
  if (rows <= 0) return;
  if (outputs == O) {
    v2d sums = Load<v2d>(delta_b2);
    for (int r = 0; r < rows; ++r) sums = sums + Load<v2d>(delta2 + r * O);
    Store(delta_b2, sums);
    return;
  }
  // Each output's sum is a chain of its own, held in a register.
  for (int o = 0; o < outputs; ++o) {
    double sum = delta_b2[o];
    for (int r = 0; r < rows; ++r) sum = sum + delta2[static_cast<std::ptrdiff_t>(r) * outputs + o];
    delta_b2[o] = sum;
  }
}

void AccumulateHiddenGradients(const double* in, int inputs, const double* a1, const double* delta2, int outputs,
                               int rows, int width, const double* w2, double* delta_w2, double* delta_w1,
                               double* delta_b1) {
  AccumulateHiddenGradientGroup(in, inputs, a1, delta2, outputs, rows, width, 0, width, w2, delta_w2, delta_w1,
                                delta_b1, width);
}

void AccumulateHiddenGradientGroup(const double* in, int inputs, const double* a1, const double* delta2, int outputs,
                                   int rows, int width, int first, int count, const double* w2, double* delta_w2,
                                   double* delta_w1, double* delta_b1, int sumStride) {
  if (rows <= 0 || count <= 0) return;
  if (inputs != I || outputs != O)
    return PlainHiddenGradients(in, inputs, a1, delta2, outputs, rows, width, first, count, w2, delta_w2, delta_w1,
                                delta_b1, sumStride);
  NETTRAIN_DISPATCH(HiddenGradients)
  (in, a1, delta2, rows, width, first, count, w2, delta_w2, delta_w1, delta_b1, sumStride);
}

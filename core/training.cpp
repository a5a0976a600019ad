#include "training.h"

#include <cstdio>

#include "dataset.h"
#include "dispatch.h"
#include "error.h"
#include "results.h"

Parameters CreateStartingParameters(double hiddenBias) {
  Parameters start{OwnedMatrix(ColumnsInput, neuronHiddenLayer), OwnedMatrix(neuronHiddenLayer, ColumnsOutput),
                   OwnedMatrix(neuronHiddenLayer, 1), OwnedMatrix(ColumnsOutput, 1)};
  for (int r = 0; r < ColumnsInput; ++r)
    for (int c = 0; c < neuronHiddenLayer; ++c) start.w1[r][c] = r == c ? 0.2 : 0.0;
  for (int r = 0; r < neuronHiddenLayer; ++r)
    for (int c = 0; c < ColumnsOutput; ++c) start.w2[r][c] = r == c ? 0.2 : 0.0;
  for (int r = 0; r < ColumnsOutput; ++r) start.b2[r][0] = 0.0;
  for (int r = 0; r < neuronHiddenLayer; ++r) start.b1[r][0] = hiddenBias;
  return start;
}

namespace {

// P = P - ((mu * G) / m) / d over a rows x columns matrix, with m the largest
// gradient magnitude. A gradient without a non-zero element leaves P as it is:
// dividing by its m of 0 would turn P into NaN.
void NormalisedUpdate(Matrix P, Matrix G, int rows, int columns, double d) {
  const double m = MaxMatrix(G, rows, columns);
  if (m == 0.0) return;
  for (int x = 0; x < rows; ++x)
    for (int y = 0; y < columns; ++y) P[x][y] = P[x][y] - (((mu * G[x][y]) / m) / d);
}

// The rows x 1 column vector v as one row.
void ColumnAsRow(Matrix v, int rows, double* row) {
  for (int r = 0; r < rows; ++r) row[r] = v[r][0];
}

void ClearSums(Matrix sums, int rows, int columns) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) sums[r][c] = 0.0;
}

// The element-wise passes below work lane by lane, so they are compiled for
// the baseline and, on x86, for AVX2 (the results do not depend on which).

// x = bias + z for a block of rows x columns, z and x contiguous.
[[gnu::always_inline]] inline void AddBiasLoop(const double* __restrict z, const double* __restrict bias, int rows,
                                               int columns, double* __restrict x) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) x[r * columns + c] = bias[c] + z[r * columns + c];
}

// delta1 = ((1 - a1) * a1) * delta1 over n contiguous elements.
[[gnu::always_inline]] inline void HiddenErrorLoop(const double* __restrict a1, int n, double* __restrict delta1) {
  for (int i = 0; i < n; ++i) delta1[i] = ((1 - a1[i]) * a1[i]) * delta1[i];
}

#if NETTRAIN_X86
[[NETTRAIN_TARGET_AVX2]] void AddBiasAvx2(const double* z, const double* bias, int rows, int columns, double* x) {
  AddBiasLoop(z, bias, rows, columns, x);
}
[[NETTRAIN_TARGET_AVX2]] void HiddenErrorAvx2(const double* a1, int n, double* delta1) {
  HiddenErrorLoop(a1, n, delta1);
}
#endif

void AddBias(const double* z, const double* bias, int rows, int columns, double* x) {
#if NETTRAIN_X86
  if (ActiveVectorLevel() == VectorLevel::Avx2) return AddBiasAvx2(z, bias, rows, columns, x);
#endif
  AddBiasLoop(z, bias, rows, columns, x);
}

void HiddenError(const double* a1, int n, double* delta1) {
#if NETTRAIN_X86
  if (ActiveVectorLevel() == VectorLevel::Avx2) return HiddenErrorAvx2(a1, n, delta1);
#endif
  HiddenErrorLoop(a1, n, delta1);
}

// a = sigmoid(bias + z) for a block of rows x columns, z and a contiguous;
// the whole block goes through SigmoidArray at once.
void Activate(const double* z, const double* bias, int rows, int columns, double* a) {
  AddBias(z, bias, rows, columns, a);
  SigmoidArray(a, a, rows * columns);
}

// delta2 = ((1 - a2) * a2) * (errorScale * (out - a2)), element by element.
void OutputError(Matrix a2, Matrix out, int rows, int columns, double errorScale, Matrix delta2) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const double y = a2[r][c];
      delta2[r][c] = ((1 - y) * y) * (errorScale * (out[r][c] - y));
    }
}

constexpr int N = RowsInput, I = ColumnsInput, H = neuronHiddenLayer, O = ColumnsOutput;

}  // namespace

TrainingWork::TrainingWork()
    : z1(SamplesPerBlock, H),
      a1(SamplesPerBlock, H),
      z2(SamplesPerBlock, O),
      a2(N, O),
      delta2(SamplesPerBlock, O),
      delta1(SamplesPerBlock, H),
      delta_w2(H, O),
      delta_w1(I, H),
      delta_b1(H, 1),
      delta_b2(O, 1),
      bias1(1, H),
      bias2(1, O) {}

void TrainingIteration(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                       const TrainingSettings& settings, TrainingWork& work) {
  constexpr int B = TrainingWork::SamplesPerBlock;
  // delta1 = delta2 . w2^T reads the transpose of w2 from ans for every block.
  const Matrix w2T = MatrixTranspose(w2, H, O);
  ColumnAsRow(b1, H, work.bias1[0]);
  ColumnAsRow(b2, O, work.bias2[0]);
  ClearSums(work.delta_w2, H, O);
  ClearSums(work.delta_w1, I, H);
  ClearSums(work.delta_b1, H, 1);
  ClearSums(work.delta_b2, O, 1);

  // The gradients are sums over the samples in ascending order; walking the
  // samples block by block continues each of them in that same order.
  for (int first = 0; first < N; first += B) {
    const int rows = N - first < B ? N - first : B;
    const Matrix inBlock = in + first, outBlock = out + first, a2Block = work.a2.get() + first;

    // forward pass
    MatrixMultiply(inBlock, w1, rows, I, H, work.z1);
    Activate(work.z1[0], work.bias1[0], rows, H, work.a1[0]);
    MatrixMultiply(work.a1, w2, rows, H, O, work.z2);
    Activate(work.z2[0], work.bias2[0], rows, O, a2Block[0]);

    // output layer error; delta_w2 = a1^T . delta2 and delta_b2 read a1 and
    // delta2 directly instead of a transpose in ans
    OutputError(a2Block, outBlock, rows, O, settings.errorScale, work.delta2);
    AccumulateTransposedProduct(work.a1, work.delta2, rows, H, O, work.delta_w2);
    AccumulateColumnSums(work.delta2, rows, O, work.delta_b2[0]);

    // hidden layer error; delta_w1 = in^T . delta1 likewise
    MatrixMultiply(work.delta2, w2T, rows, O, H, work.delta1);
    HiddenError(work.a1[0], rows * H, work.delta1[0]);
    AccumulateTransposedProduct(inBlock, work.delta1, rows, I, H, work.delta_w1);
    AccumulateColumnSums(work.delta1, rows, H, work.delta_b1[0]);
  }

  NormalisedUpdate(w2, work.delta_w2, H, O, settings.weightStepDivisor);
  NormalisedUpdate(b1, work.delta_b1, H, 1, settings.biasStepDivisor);
  NormalisedUpdate(w1, work.delta_w1, I, H, settings.weightStepDivisor);
  NormalisedUpdate(b2, work.delta_b2, O, 1, settings.biasStepDivisor);
}

void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings) {
  if (settings.iteration < 1) throw RunError("the iteration count must be at least 1");
  TrainingWork work;
  const Matrix a2 = work.a2;

  ResultFiles results(settings.resultPath1, settings.resultPath2);

  for (int n = 0; n < settings.iteration; ++n) {
    TrainingIteration(w1, w2, in, out, b1, b2, settings, work);
    if (settings.showProgress) {
      std::printf("\n   %f       %f        %f", a2[0][0], a2[1][0], a2[2][0]);
      FlushStandardOutputInLine();
    }
  }

  results.Replace(a2, N);
}

#include "training.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "dataset.h"
#include "error.h"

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

// A result file open for writing; every failure becomes a RunError naming it.
class ResultFile {
 public:
  explicit ResultFile(const std::string& path) : path_(path) {
    errno = 0;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) throw RunError(SystemFailure("cannot create", path_, errno));
  }
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  ~ResultFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  void Write(double value) {
    if (std::fprintf(file_, "%f\n", value) < 0) Fail();
  }

  void Close() {
    errno = 0;
    const bool failed = std::ferror(file_) != 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (failed || closed != 0) Fail();
  }

 private:
  [[noreturn]] void Fail() const { throw RunError(SystemFailure("cannot write", path_, errno)); }

  std::string path_;
  std::FILE* file_ = nullptr;
};

// P = P - ((mu * G) / m) / d over a rows x columns matrix, with m the largest
// gradient magnitude. A gradient without a non-zero element leaves P as it is:
// dividing by its m of 0 would turn P into NaN.
void NormalisedUpdate(Matrix P, Matrix G, int rows, int columns, double d) {
  const double m = MaxMatrix(G, rows, columns);
  if (m == 0.0) return;
  for (int x = 0; x < rows; ++x)
    for (int y = 0; y < columns; ++y) P[x][y] = P[x][y] - (((mu * G[x][y]) / m) / d);
}

}  // namespace

void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2,
                     const TrainingSettings& settings) {
  constexpr int N = RowsInput, I = ColumnsInput, H = neuronHiddenLayer, O = ColumnsOutput;
  if (settings.iteration < 1) throw RunError("the iteration count must be at least 1");

  const OwnedMatrix z1(N, H), z2(N, O), a1(N, H), delta2(N, O), delta_w2(H, O), delta1(N, H), delta_w1(I, H),
      delta_b1(H, 1), delta_b2(O, 1);
  std::vector<double> a2(static_cast<std::size_t>(N) * O);

  ResultFile fp(settings.resultPath1);
  ResultFile fp1(settings.resultPath2);

  for (int n = 0; n < settings.iteration; ++n) {
    // forward pass
    MatrixMultiply(in, w1, N, I, H, z1);
    for (int r = 0; r < N; ++r)
      for (int h = 0; h < H; ++h) a1[r][h] = sigmoid(b1[h][0] + z1[r][h]);
    MatrixMultiply(a1, w2, N, H, O, z2);
    for (int r = 0; r < N; ++r)
      for (int o = 0; o < O; ++o) a2[r * O + o] = sigmoid(b2[o][0] + z2[r][o]);

    // output layer error
    for (int r = 0; r < N; ++r)
      for (int o = 0; o < O; ++o) {
        const double y = a2[r * O + o];
        delta2[r][o] = ((1 - y) * y) * (settings.errorScale * (out[r][o] - y));
      }
    MatrixMultiply(MatrixTranspose(a1, N, H), delta2, H, N, O, delta_w2);

    // hidden layer error
    MatrixMultiply(delta2, MatrixTranspose(w2, H, O), N, O, H, delta1);
    for (int r = 0; r < N; ++r)
      for (int h = 0; h < H; ++h) delta1[r][h] = ((1 - a1[r][h]) * a1[r][h]) * delta1[r][h];
    MatrixMultiply(MatrixTranspose(in, N, I), delta1, I, N, H, delta_w1);

    // bias gradients: column sums in sample order
    for (int h = 0; h < H; ++h) {
      double sum = 0;
      for (int r = 0; r < N; ++r) sum = sum + delta1[r][h];
      delta_b1[h][0] = sum;
    }
    for (int o = 0; o < O; ++o) {
      double sum = 0;
      for (int r = 0; r < N; ++r) sum = sum + delta2[r][o];
      delta_b2[o][0] = sum;
    }

    NormalisedUpdate(w2, delta_w2, H, O, settings.weightStepDivisor);
    NormalisedUpdate(b1, delta_b1, H, 1, settings.biasStepDivisor);
    NormalisedUpdate(w1, delta_w1, I, H, settings.weightStepDivisor);
    NormalisedUpdate(b2, delta_b2, O, 1, settings.biasStepDivisor);

    if (settings.showProgress) {
      std::printf("\n   %f       %f        %f", a2[0], a2[O], a2[2 * O]);
      std::fflush(stdout);
    }
  }

  for (int r = 0; r < N; ++r) {
    fp.Write(a2[r * O]);
    fp1.Write(a2[r * O + 1]);
  }
  fp.Close();
  fp1.Close();
}

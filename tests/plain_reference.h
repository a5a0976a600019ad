// A plain reference of the training at any settings, built by the tests:
// the training as the row matrices tell it, in plain loops, MatrixMultiply
// and MatrixTranspose into a linear ans (row_matrices.h), the project's
// sigmoid, and either update: the normalised one that leaves a matrix whose
// gradient has no non-zero element as it is, or iRprop-. It starts from the
// diagonal or from SplitMix64's Glorot-uniform draw. With validation rows, it
// gives their error under the parameters of every iteration and the
// iteration that they choose. And the column files of a data set of any
// shape to train on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "dataset.h"
#include "layers.h"
#include "row_matrices.h"
#include "support.h"

struct Row {
  int samples, inputs, outputs, hidden, iterations;
  double mu, errorScale, weightStepDivisor, biasStepDivisor, hiddenBiasStart;
  // Which sizes the row loads as auto, as a build with them set to auto does.
  bool autoSamples = false, autoInputs = false, autoOutputs = false;
  StartRule start = StartRule::Diagonal;
  std::uint64_t seed = 1;
  StepRule step = StepRule::Normalised;
};

// The row with other rules.
inline Row WithRules(Row row, StartRule start, std::uint64_t seed, StepRule step) {
  row.start = start;
  row.seed = seed;
  row.step = step;
  return row;
}

// The plain reference: the network's parameters and the last outputs after
// row.iterations iterations on in (N x I) and out (N x O).
struct Reference {
  std::vector<double> parameters;  // w1, b1, w2, b2, as in a Network
  std::vector<double> a2;          // N x O
  // With validation rows: validationRmse[n * O + o] of output o under the
  // parameters of the forward pass of iteration n + 1, and the iteration
  // whose sum of squared errors over all outputs on them is the lowest.
  std::vector<double> validationRmse;
  int bestIteration = 0;
};

// The sum of squared errors of output o over the rows of a2 against out,
// row r into partial sum r mod 8, each from 0.0, the eight added pairwise.
inline double PlainSquaredErrorSum(Matrix a2, Matrix out, int rows, int o) {
  double s[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  for (int r = 0; r < rows; ++r) {
    const double e = out[r][o] - a2[r][o];
    s[r % 8] = s[r % 8] + e * e;
  }
  return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

inline void PlainNormalisedUpdate(Matrix P, Matrix G, int rows, int columns, double mu, double d) {
  const double m = MaxMatrix(G, rows, columns);
  if (m == 0.0) return;
  for (int x = 0; x < rows; ++x)
    for (int y = 0; y < columns; ++y) P[x][y] = P[x][y] - (((mu * G[x][y]) / m) / d);
}

// Each element of P (rows x columns) moved by iRprop-, with its step size
// in D and its last counted gradient in previous.
inline void PlainRpropUpdate(Matrix P, Matrix G, Matrix D, Matrix previous, int rows, int columns) {
  for (int x = 0; x < rows; ++x)
    for (int y = 0; y < columns; ++y) {
      double g = G[x][y];
      // The signs as -1, 0 or 1; a NaN has none.
      const int sign = (g > 0.0) - (g < 0.0), lastSign = (previous[x][y] > 0.0) - (previous[x][y] < 0.0);
      if (sign * lastSign == 1) {
        D[x][y] = std::min(D[x][y] * 1.2, 50.0);
      } else if (sign * lastSign == -1) {
        D[x][y] = std::max(D[x][y] * 0.5, 0.0);
        g = 0.0;
      }
      if (g > 0.0) P[x][y] = P[x][y] - D[x][y];
      if (g < 0.0) P[x][y] = P[x][y] + D[x][y];
      previous[x][y] = g;
    }
}

// The SplitMix64 numbers of one seed.
struct PlainSplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    state += 0x9e3779b97f4a7c15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
};

// Every element of m (rows x columns), row by row, uniform in [-a, a] with
// a = sqrt(6 / (fan-in + fan-out)).
inline void PlainGlorotUniform(Matrix m, int rows, int columns, int fanInAndOut, PlainSplitMix64& numbers) {
  const double a = std::sqrt(6.0 / fanInAndOut);
  for (int x = 0; x < rows; ++x)
    for (int y = 0; y < columns; ++y) {
      const double u = static_cast<double>(numbers.next() >> 11) / 9007199254740992.0;
      m[x][y] = (2 * u - 1) * a;
    }
}

inline Reference PlainTraining(const Row& row, const ColumnArray& data_in, const ColumnArray& data_out,
                               const ColumnArray* valid_in = nullptr, const ColumnArray* valid_out = nullptr) {
  const int N = row.samples, I = row.inputs, H = row.hidden, O = row.outputs;
  const int V = valid_in == nullptr ? 0 : valid_in->rows;
  const NetworkShape shape{I, H, O};
  const AnsShape ansShape = AnsShapeFor(shape, N);
  const OwnedMatrix transposes = CreateAns(ansShape.rows, ansShape.columns);
  OwnedMatrix in(N, I), out(N, O);
  for (int r = 0; r < N; ++r) {
    for (int i = 0; i < I; ++i) in[r][i] = data_in[r][i];
    for (int o = 0; o < O; ++o) out[r][o] = data_out[r][o];
  }
  const Parameters p = CreateStartingParameters(shape, row.hiddenBiasStart);
  if (row.start == StartRule::Random) {
    PlainSplitMix64 numbers{row.seed};
    PlainGlorotUniform(p.w1, I, H, I + H, numbers);
    PlainGlorotUniform(p.w2, H, O, H + O, numbers);
  }
  // Rprop's step sizes and last counted gradients of w1, b1, w2 and b2.
  OwnedMatrix D_w1(I, H), D_b1(H, 1), D_w2(H, O), D_b2(O, 1), last_w1(I, H), last_b1(H, 1), last_w2(H, O),
      last_b2(O, 1);
  for (const auto& [m, rows, columns] :
       {std::tuple{D_w1.get(), I, H}, {D_b1.get(), H, 1}, {D_w2.get(), H, O}, {D_b2.get(), O, 1}})
    for (int r = 0; r < rows; ++r) std::fill_n(m[r], columns, 0.1);
  for (const auto& [m, rows, columns] :
       {std::tuple{last_w1.get(), I, H}, {last_b1.get(), H, 1}, {last_w2.get(), H, O}, {last_b2.get(), O, 1}})
    for (int r = 0; r < rows; ++r) std::fill_n(m[r], columns, 0.0);
  OwnedMatrix z1(N, H), a1(N, H), z2(N, O), a2(N, O), delta2(N, O), delta_w2(H, O), delta1(N, H), delta_w1(I, H),
      delta_b1(H, 1), delta_b2(O, 1);
  OwnedMatrix vin(V, I), vout(V, O), vz1(V, H), va1(V, H), vz2(V, O), va2(V, O);
  for (int r = 0; r < V; ++r) {
    for (int i = 0; i < I; ++i) vin[r][i] = (*valid_in)[r][i];
    for (int o = 0; o < O; ++o) vout[r][o] = (*valid_out)[r][o];
  }
  Reference result;
  double bestError = 0.0;
  for (int n = 0; n < row.iterations; ++n) {
    if (V > 0) {
      MatrixMultiply(vin, p.w1, V, I, H, vz1);
      for (int r = 0; r < V; ++r)
        for (int h = 0; h < H; ++h) va1[r][h] = sigmoid(p.b1[h][0] + vz1[r][h]);
      MatrixMultiply(va1, p.w2, V, H, O, vz2);
      for (int r = 0; r < V; ++r)
        for (int o = 0; o < O; ++o) va2[r][o] = sigmoid(p.b2[o][0] + vz2[r][o]);
      double total = 0.0;
      for (int o = 0; o < O; ++o) {
        const double sum = PlainSquaredErrorSum(va2, vout, V, o);
        total = total + sum;
        result.validationRmse.push_back(std::sqrt(sum / V));
      }
      if (n == 0 || total < bestError || (std::isnan(bestError) && !std::isnan(total))) {
        bestError = total;
        result.bestIteration = n + 1;
      }
    }
    MatrixMultiply(in, p.w1, N, I, H, z1);
    for (int r = 0; r < N; ++r)
      for (int h = 0; h < H; ++h) a1[r][h] = sigmoid(p.b1[h][0] + z1[r][h]);
    MatrixMultiply(a1, p.w2, N, H, O, z2);
    for (int r = 0; r < N; ++r)
      for (int o = 0; o < O; ++o) a2[r][o] = sigmoid(p.b2[o][0] + z2[r][o]);
    for (int r = 0; r < N; ++r)
      for (int o = 0; o < O; ++o)
        delta2[r][o] = ((1 - a2[r][o]) * a2[r][o]) * (row.errorScale * (out[r][o] - a2[r][o]));
    MatrixMultiply(MatrixTranspose(a1, N, H), delta2, H, N, O, delta_w2);
    MatrixMultiply(delta2, MatrixTranspose(p.w2, H, O), N, O, H, delta1);
    for (int r = 0; r < N; ++r)
      for (int h = 0; h < H; ++h) delta1[r][h] = ((1 - a1[r][h]) * a1[r][h]) * delta1[r][h];
    MatrixMultiply(MatrixTranspose(in, N, I), delta1, I, N, H, delta_w1);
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
    if (row.step == StepRule::Rprop) {
      PlainRpropUpdate(p.w2, delta_w2, D_w2, last_w2, H, O);
      PlainRpropUpdate(p.b1, delta_b1, D_b1, last_b1, H, 1);
      PlainRpropUpdate(p.w1, delta_w1, D_w1, last_w1, I, H);
      PlainRpropUpdate(p.b2, delta_b2, D_b2, last_b2, O, 1);
    } else {
      PlainNormalisedUpdate(p.w2, delta_w2, H, O, row.mu, row.weightStepDivisor);
      PlainNormalisedUpdate(p.b1, delta_b1, H, 1, row.mu, row.biasStepDivisor);
      PlainNormalisedUpdate(p.w1, delta_w1, I, H, row.mu, row.weightStepDivisor);
      PlainNormalisedUpdate(p.b2, delta_b2, O, 1, row.mu, row.biasStepDivisor);
    }
  }
  for (const auto& [m, rows, columns] :
       {std::tuple{p.w1.get(), I, H}, {p.b1.get(), H, 1}, {p.w2.get(), H, O}, {p.b2.get(), O, 1}})
    for (int r = 0; r < rows; ++r) result.parameters.insert(result.parameters.end(), m[r], m[r] + columns);
  for (int r = 0; r < N; ++r) result.a2.insert(result.a2.end(), a2[r], a2[r] + O);
  return result;
}

// Column files of a data set of the row's shape in dir: inputs spread over
// (-2, 2), targets over (0, 1), the same on every run.
inline void WriteDataSet(const Row& row, const std::string& dir) {
  std::uint64_t state = static_cast<std::uint64_t>(row.samples * 131 + row.inputs * 17 + row.outputs * 7 + row.hidden);
  const auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  char line[40];
  for (const bool input : {true, false})
    for (int k = 0; k < (input ? row.inputs : row.outputs); ++k) {
      std::string text;
      for (int r = 0; r < row.samples; ++r) {
        std::snprintf(line, sizeof line, "%.17g\n", input ? 4 * next() - 2 : next());
        text += line;
      }
      WriteFile(dir + "/" + ColumnFileName(input, k), text);
    }
}

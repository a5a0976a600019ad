// The training of nettrain written the plain way, as the yardstick that
// bench/whole_run.sh measures the programs against: every matrix an array of
// separately allocated rows, the whole N x N transpose buffer ans allocated
// and zeroed, every product a triple loop that walks its second operand down
// a column, every transpose copied into ans, and the C library's exp.
//
// Built twice from this file: plain_nettrain asks for the data directory as
// nettrain does, prints its progress lines and writes output1.txt and
// output2.txt; with PLAIN_FIXED defined, plain_nettrain_fixed reads the
// directory from standard input without a prompt, trains with nettrain_fixed's
// constants and writes Output and Output2 silently. Either way the arithmetic
// is in the programs' order, so with an exp that rounded correctly the results
// would be theirs; the C library's exp makes them the C library's history.
//
// Shapes: N samples, I inputs, H hidden units, O outputs.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int N = 11383, I = 3, H = 50, O = 2;
constexpr double mu = 0.5;

#ifdef PLAIN_FIXED
constexpr int iteration = 1000;
constexpr double errorScale = -1, weightStepDivisor = 5, biasStepDivisor = 1, hiddenBiasStart = 1.0;
constexpr bool showProgress = false;
constexpr const char* program = "plain_nettrain_fixed";
constexpr const char* resultName1 = "Output";
constexpr const char* resultName2 = "Output2";
#else
constexpr int iteration = 100;
constexpr double errorScale = -10, weightStepDivisor = 100, biasStepDivisor = 50, hiddenBiasStart = 0.0;
constexpr bool showProgress = true;
constexpr const char* program = "plain_nettrain";
constexpr const char* resultName1 = "output1.txt";
constexpr const char* resultName2 = "output2.txt";
#endif

using Matrix = double**;

double Input[N][I];
double Output[N][O];
Matrix ans;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::exit(1);
}

void* AllocateOrDie(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) Die("out of memory");
  return block;
}

std::FILE* OpenOrDie(const std::string& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) Die("cannot open " + path + ": " + std::strerror(errno));
  return file;
}

Matrix CreateMatrix(int rows, int columns) {
  Matrix m = static_cast<Matrix>(AllocateOrDie(sizeof(double*) * rows));
  for (int r = 0; r < rows; ++r) m[r] = static_cast<double*>(AllocateOrDie(sizeof(double) * columns));
  return m;
}

void ReleaseMatrix(Matrix m, int rows) {
  for (int r = 0; r < rows; ++r) std::free(m[r]);
  std::free(m);
}

double sigmoid(double x) {
  const double e = std::exp(-x);
  const double s = e + 1.0;
  return 1.0 / s;
}

Matrix MatrixMultiply(Matrix p, Matrix q, int Rows_p, int Columns_p, int Columns_q, Matrix destination) {
  for (int i = 0; i < Rows_p; ++i)
    for (int k = 0; k < Columns_q; ++k) {
      double sum = 0.0;
      for (int j = 0; j < Columns_p; ++j) sum += p[i][j] * q[j][k];
      destination[i][k] = sum;
    }
  return destination;
}

Matrix MatrixTranspose(Matrix p, int Rows_p, int Columns_p) {
  for (int i = 0; i < Rows_p; ++i)
    for (int j = 0; j < Columns_p; ++j) ans[j][i] = p[i][j];
  return ans;
}

double MaxMatrix(Matrix p, int Rows_p, int Columns_p) {
  double m = 0.0;
  for (int i = 0; i < Rows_p; ++i)
    for (int j = 0; j < Columns_p; ++j) {
      const double a = std::fabs(p[i][j]);
      if (a > m) m = a;
    }
  return m;
}

template <int Width>
void LoadColumn(const std::string& path, double (&target)[N][Width], int column) {
  std::FILE* file = OpenOrDie(path, "r");
  // Once a scan fails every later one fails at the same place, so stopping
  // there leaves the rest of the column at 0.0 just as scanning on would.
  for (int r = 0; r < N && std::fscanf(file, "%lf\n", &target[r][column]) == 1; ++r) {
  }
  std::fclose(file);
}

// P = P - ((mu * G) / m) / d, with m the largest gradient magnitude.
void NormalisedUpdate(Matrix P, Matrix G, int rows, int columns, double d) {
  const double m = MaxMatrix(G, rows, columns);
  for (int x = 0; x < rows; ++x)
    for (int y = 0; y < columns; ++y) P[x][y] = P[x][y] - (((mu * G[x][y]) / m) / d);
}

void Backpropagation(Matrix w1, Matrix w2, Matrix in, Matrix out, Matrix b1, Matrix b2, const std::string& Address1) {
  Matrix z1 = CreateMatrix(N, H), z2 = CreateMatrix(N, O), a1 = CreateMatrix(N, H), delta2 = CreateMatrix(N, O),
         delta_w2 = CreateMatrix(H, O), delta1 = CreateMatrix(N, H), delta_w1 = CreateMatrix(I, H),
         delta_b1 = CreateMatrix(H, 1), delta_b2 = CreateMatrix(O, 1);
  double* a2 = static_cast<double*>(AllocateOrDie(sizeof(double) * N * O));
  std::FILE* fp = OpenOrDie(Address1 + resultName1, "w");
  std::FILE* fp1 = OpenOrDie(Address1 + resultName2, "w");

  for (int n = 0; n < iteration; ++n) {
    // forward pass
    MatrixMultiply(in, w1, N, I, H, z1);
    for (int r = 0; r < N; ++r)
      for (int h = 0; h < H; ++h) a1[r][h] = sigmoid(b1[h][0] + z1[r][h]);
    MatrixMultiply(a1, w2, N, H, O, z2);
    for (int r = 0; r < N; ++r)
      for (int o = 0; o < O; ++o) a2[r * O + o] = sigmoid(b2[o][0] + z2[r][o]);

    // output layer error and the gradient of w2
    for (int r = 0; r < N; ++r)
      for (int o = 0; o < O; ++o) {
        const double y = a2[r * O + o];
        delta2[r][o] = ((1 - y) * y) * (errorScale * (out[r][o] - y));
      }
    MatrixMultiply(MatrixTranspose(a1, N, H), delta2, H, N, O, delta_w2);

    // hidden layer error and the gradient of w1
    MatrixMultiply(delta2, MatrixTranspose(w2, H, O), N, O, H, delta1);
    for (int r = 0; r < N; ++r)
      for (int h = 0; h < H; ++h) delta1[r][h] = ((1 - a1[r][h]) * a1[r][h]) * delta1[r][h];
    MatrixMultiply(MatrixTranspose(in, N, I), delta1, I, N, H, delta_w1);

    // bias gradients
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

    NormalisedUpdate(w2, delta_w2, H, O, weightStepDivisor);
    NormalisedUpdate(b1, delta_b1, H, 1, biasStepDivisor);
    NormalisedUpdate(w1, delta_w1, I, H, weightStepDivisor);
    NormalisedUpdate(b2, delta_b2, O, 1, biasStepDivisor);

    if (showProgress) std::printf("\n   %f       %f        %f", a2[0 * O], a2[1 * O], a2[2 * O]);
  }

  for (int r = 0; r < N; ++r) {
    std::fprintf(fp, "%f\n", a2[r * O + 0]);
    std::fprintf(fp1, "%f\n", a2[r * O + 1]);
  }
  std::fclose(fp);
  std::fclose(fp1);
  std::free(a2);
}

}  // namespace

int main() {
  if (showProgress) {
    std::puts("Please Enter the Address of Input and Output Data(e.g : C:/Folder or D:/) :");
    std::fputs(" - ", stdout);
    std::fflush(stdout);
  }
  char word[4096] = "";
  if (std::scanf("%4095s", word) != 1) Die("no data directory was given");
  const std::string Address1 = std::string(word) + "/";

  LoadColumn(Address1 + "i1.txt", Input, 0);
  LoadColumn(Address1 + "i2.txt", Input, 1);
  LoadColumn(Address1 + "i3.txt", Input, 2);
  LoadColumn(Address1 + "o1.txt", Output, 0);
  LoadColumn(Address1 + "o2.txt", Output, 1);

  ans = CreateMatrix(N, N);
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) ans[r][c] = 0.0;

  Matrix in = CreateMatrix(N, I), out = CreateMatrix(N, O);
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < I; ++c) in[r][c] = Input[r][c];
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < O; ++c) out[r][c] = Output[r][c];

  Matrix w1 = CreateMatrix(I, H), w2 = CreateMatrix(H, O), b2 = CreateMatrix(O, 1), b1 = CreateMatrix(H, 1);
  for (int r = 0; r < I; ++r)
    for (int c = 0; c < H; ++c) w1[r][c] = r == c ? 0.2 : 0.0;
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < O; ++c) w2[r][c] = r == c ? 0.2 : 0.0;
  for (int r = 0; r < O; ++r) b2[r][0] = 0.0;
  for (int r = 0; r < H; ++r) b1[r][0] = hiddenBiasStart;

  Backpropagation(w1, w2, in, out, b1, b2, Address1);

  ReleaseMatrix(w1, I);
  ReleaseMatrix(w2, H);
  ReleaseMatrix(b1, H);
  ReleaseMatrix(b2, O);
  ReleaseMatrix(in, N);
  ReleaseMatrix(out, N);
  ReleaseMatrix(ans, N);
  return 0;
}

#include "record.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "layers.h"
#include "network_file.h"
#include "training.h"

namespace {

constexpr std::size_t kLanes = 8;

// Validation rows per block of the validation pass, as in the training step:
// a block's hidden activations stay in the level-1 cache.
constexpr std::size_t kValidationBlock = 64;

}  // namespace

TrainingRecord::TrainingRecord(const NetworkShape& shape, int samples, int iterations, const Samples& validation)
    : shape_(shape),
      outputs_(shape.outputs),
      samples_(samples),
      validation_(validation.count > 0 ? validation : Samples{nullptr, nullptr, 0}),
      sums_(static_cast<std::size_t>(shape.outputs)),
      lanes_(kLanes * static_cast<std::size_t>(shape.outputs)) {
  const std::size_t O = static_cast<std::size_t>(outputs_), passes = static_cast<std::size_t>(iterations);
  rmse_.reserve(passes * O);
  current_.reserve(shape.size());
  best_.reserve(shape.size());
  if (validation_.count == 0) return;
  validationRmse_.reserve(passes * O);
  a1_.resize(kValidationBlock * static_cast<std::size_t>(shape.hidden));
  z2_.resize(kValidationBlock * O);
  delta2_.resize(kValidationBlock * O);
  a2_.resize(static_cast<std::size_t>(validation_.count) * O);
}

namespace {

// The sums of squared errors of the O outputs over the samples: for each
// output, sample r goes into partial sum r mod 8, and the eight are added
// pairwise at the end. A fixed order, so the same bits on every platform;
// and in the flat row-major arrays those are the sums of the values k mod
// 8 * O, independent of each other, in vectors over contiguous memory.
// Outputs is O when the build knows it, else 0 and O is given.
template <std::size_t Outputs>
void SquaredErrorSums(const double* a2, const double* out, std::size_t samples, std::size_t O, double* lanes,
                      double* sums) {
  if constexpr (Outputs != 0) O = Outputs;
  const std::size_t L = kLanes * O, values = samples * O;
  double local[kLanes * (Outputs == 0 ? 1 : Outputs)];
  double* const lane = Outputs == 0 ? lanes : local;
  for (std::size_t j = 0; j < L; ++j) lane[j] = 0.0;
  std::size_t k = 0;
  for (; k + L <= values; k += L)
    for (std::size_t j = 0; j < L; ++j) {
      const double e = out[k + j] - a2[k + j];
      lane[j] = lane[j] + e * e;
    }
  for (std::size_t j = 0; k < values; ++k, ++j) {
    const double e = out[k] - a2[k];
    lane[j] = lane[j] + e * e;
  }
  for (std::size_t o = 0; o < O; ++o) {
    const double* l = lane + o;
    sums[o] = ((l[0] + l[O]) + (l[2 * O] + l[3 * O])) + ((l[4 * O] + l[5 * O]) + (l[6 * O] + l[7 * O]));
  }
}

// The sums of squared errors of each output over the samples into sums, and
// each output's root mean square error appended to rmse; returns the sums
// added in ascending output order from 0.0.
double RecordErrors(const double* a2, const double* out, int samples, std::size_t O, double* lanes, double* sums,
                    std::vector<double>& rmse) {
  const std::size_t rows = static_cast<std::size_t>(samples);
  switch (O) {
    case 1: SquaredErrorSums<1>(a2, out, rows, O, nullptr, sums); break;
    case 2: SquaredErrorSums<2>(a2, out, rows, O, nullptr, sums); break;
    case 3: SquaredErrorSums<3>(a2, out, rows, O, nullptr, sums); break;
    default: SquaredErrorSums<0>(a2, out, rows, O, lanes, sums); break;
  }
  double total = 0.0;
  for (std::size_t o = 0; o < O; ++o) {
    total = total + sums[o];
    rmse.push_back(std::sqrt(sums[o] / samples));
  }
  return total;
}

}  // namespace

void TrainingRecord::ValidationPass() {
  // The views want a mutable block; nothing is written through them.
  const ParameterViews p = ViewsOf(shape_, current_.data());
  const std::size_t I = static_cast<std::size_t>(shape_.inputs), O = static_cast<std::size_t>(outputs_);
  const std::size_t rows = static_cast<std::size_t>(validation_.count);
  // OutputLayer makes the output error too, which is left unread.
  for (std::size_t first = 0; first < rows; first += kValidationBlock) {
    const int count = static_cast<int>(std::min(kValidationBlock, rows - first));
    HiddenActivations(validation_.in + first * I, shape_.inputs, count, p.w1, p.b1, shape_.hidden, a1_.data());
    ContinueOutputSums(a1_.data(), count, shape_.hidden, p.w2, shape_.outputs, true, z2_.data());
    OutputLayer(z2_.data(), validation_.out + first * O, count, shape_.outputs, p.b2, -1.0, &a2_[first * O],
                delta2_.data(), nullptr);
  }
}

void TrainingRecord::AfterPass(const double* a2, const double* out) {
  const std::size_t O = static_cast<std::size_t>(outputs_);
  double total = RecordErrors(a2, out, samples_, O, lanes_.data(), sums_.data(), rmse_);
  if (validation_.count > 0) {
    ValidationPass();
    total = RecordErrors(a2_.data(), validation_.out, validation_.count, O, lanes_.data(), sums_.data(),
                         validationRmse_);
  }
  ++passes_;
  if (passes_ == 1 || total < bestError_ || (std::isnan(bestError_) && !std::isnan(total))) {
    bestError_ = total;
    bestIteration_ = passes_;
    best_ = current_;
  }
}

NetworkFile RecordedNetwork(const TrainingRecord& record, const NetworkShape& shape, int samples, double mu,
                            const TrainingSettings& settings) {
  NetworkFile network;
  network.shape = shape;
  network.parameters = record.last();
  network.program = settings.program;
  network.iteration = settings.iteration;
  network.mu = mu;
  network.errorScale = settings.errorScale;
  network.weightStepDivisor = settings.weightStepDivisor;
  network.biasStepDivisor = settings.biasStepDivisor;
  network.hiddenBiasStart = settings.hiddenBiasStart;
  network.start = settings.start;
  network.seed = settings.seed;
  network.step = settings.step;
  network.samples = samples;
  network.columnValues = settings.columnValues;
  network.table = settings.table;
  network.rmse = record.rmse();
  network.validationSamples = record.validationSamples();
  network.validationRmse = record.validationRmse();
  network.bestIteration = record.bestIteration();
  network.bestParameters = record.best();
  return network;
}

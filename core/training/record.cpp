#include "record.h"

#include <cmath>
#include <cstddef>

#include "network_file.h"
#include "training.h"

TrainingRecord::TrainingRecord(const NetworkShape& shape, int samples, int iterations)
    : outputs_(shape.outputs),
      samples_(samples),
      sums_(static_cast<std::size_t>(shape.outputs)),
      lanes_(8 * static_cast<std::size_t>(shape.outputs)) {
  rmse_.reserve(static_cast<std::size_t>(iterations) * static_cast<std::size_t>(outputs_));
  current_.reserve(shape.size());
  best_.reserve(shape.size());
}

namespace {

constexpr std::size_t kLanes = 8;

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

}  // namespace

void TrainingRecord::AfterPass(const double* a2, const double* out) {
  const std::size_t O = static_cast<std::size_t>(outputs_), samples = static_cast<std::size_t>(samples_);
  double* const sums = sums_.data();
  switch (O) {
    case 1: SquaredErrorSums<1>(a2, out, samples, O, nullptr, sums); break;
    case 2: SquaredErrorSums<2>(a2, out, samples, O, nullptr, sums); break;
    case 3: SquaredErrorSums<3>(a2, out, samples, O, nullptr, sums); break;
    default: SquaredErrorSums<0>(a2, out, samples, O, lanes_.data(), sums); break;
  }
  double total = 0.0;
  for (std::size_t o = 0; o < O; ++o) {
    total = total + sums[o];
    rmse_.push_back(std::sqrt(sums[o] / samples_));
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
  network.rmse = record.rmse();
  network.bestIteration = record.bestIteration();
  network.bestParameters = record.best();
  return network;
}

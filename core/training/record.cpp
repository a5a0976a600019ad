#include "record.h"

#include <cmath>
#include <cstddef>

#include "network_file.h"
#include "training.h"

TrainingRecord::TrainingRecord(const NetworkShape& shape, int samples, int iterations)
    : outputs_(shape.outputs), samples_(samples), sums_(static_cast<std::size_t>(shape.outputs)) {
  rmse_.reserve(static_cast<std::size_t>(iterations) * static_cast<std::size_t>(outputs_));
  current_.reserve(shape.size());
  best_.reserve(shape.size());
}

void TrainingRecord::AfterPass(const double* a2, const double* out) {
  const std::size_t O = static_cast<std::size_t>(outputs_);
  double* const sums = sums_.data();
  for (std::size_t o = 0; o < O; ++o) sums[o] = 0.0;
  const std::size_t values = static_cast<std::size_t>(samples_) * O;
  for (std::size_t k = 0; k < values; k += O)
    for (std::size_t o = 0; o < O; ++o) {
      const double e = out[k + o] - a2[k + o];
      sums[o] = sums[o] + e * e;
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
  network.samples = samples;
  network.columnValues = settings.columnValues;
  network.rmse = record.rmse();
  network.bestIteration = record.bestIteration();
  network.bestParameters = record.best();
  return network;
}

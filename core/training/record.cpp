/*
 * Turns each forward pass into one root mean square error per output and keeps the parameters of
 * the pass with the lowest summed error. BeforePass stores the parameters, then AfterPass or
 * AfterPassErrors judges them, so the two must alternate. Squared errors run through eight lanes
 * per output and are folded in a fixed order. With validation rows, a second forward pass over
 * them reuses lanes_ and sums_, and its error picks the best pass instead.
 */
#include "record.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "layers.h"
#include "network_file.h"
#include "training.h"

namespace {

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
      lanes_(kSquaredErrorLanes * static_cast<std::size_t>(shape.outputs)) {
  // Room for every pass is reserved here, so that the appends and parameter copies of up to
  // iterations passes need not allocate.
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

// The lanes of ContinueSquaredErrorLanes; Outputs is O when the build knows
// it, else 0 and O is given. With a known O the lanes stay in registers.
template <std::size_t Outputs>
void ContinueLanes(const double* a2, const double* out, std::size_t values, std::size_t O, double* lanes) {
  // The constant replaces the argument, so that the loop bounds are known when compiling.
  if constexpr (Outputs != 0) O = Outputs;
  const std::size_t L = kSquaredErrorLanes * O;
  double local[kSquaredErrorLanes * (Outputs == 0 ? 1 : Outputs)];
  double* const lane = Outputs == 0 ? lanes : local;
  // The lanes are loaded rather than zeroed because a sum goes on over several calls.
  if constexpr (Outputs != 0)
    for (std::size_t j = 0; j < L; ++j) lane[j] = lanes[j];
  std::size_t k = 0;
  // Each turn takes eight whole rows, so value j of a turn belongs to lane j / O of output j % O.
  // With O = 2, j = 5 is output 1 of the turn's third row, in lane 2.
  for (; k + L <= values; k += L)
    for (std::size_t j = 0; j < L; ++j) {
      const double e = out[k + j] - a2[k + j];
      lane[j] = lane[j] + e * e;
    }
  // Fewer than eight rows are left, and they go into the first lanes. Only the last call of a sum
  // may end this way, or the next call's rows would land in the wrong lanes.
  for (std::size_t j = 0; k < values; ++k, ++j) {
    const double e = out[k] - a2[k];
    lane[j] = lane[j] + e * e;
  }
  if constexpr (Outputs != 0)
    for (std::size_t j = 0; j < L; ++j) lanes[j] = lane[j];
}

}  // namespace

void ContinueSquaredErrorLanes(const double* a2, const double* out, int rows, int outputs, double* lanes) {
  const std::size_t O = static_cast<std::size_t>(outputs), values = static_cast<std::size_t>(rows) * O;
  switch (O) {
    case 1:
      ContinueLanes<1>(a2, out, values, O, lanes);
      break;
    case 2:
      ContinueLanes<2>(a2, out, values, O, lanes);
      break;
    case 3:
      ContinueLanes<3>(a2, out, values, O, lanes);
      break;
    default:
      ContinueLanes<0>(a2, out, values, O, lanes);
      break;
  }
}

void FoldSquaredErrorLanes(const double* lanes, int outputs, double* sums) {
  const std::size_t O = static_cast<std::size_t>(outputs);
  for (std::size_t o = 0; o < O; ++o) {
    const double* l = lanes + o;
    // Floating-point addition is not associative, so the brackets are part of the result. The
    // eight terms are written out and must change along with kSquaredErrorLanes.
    sums[o] = ((l[0] + l[O]) + (l[2 * O] + l[3 * O])) + ((l[4 * O] + l[5 * O]) + (l[6 * O] + l[7 * O]));
  }
}

void TrainingRecord::AfterPass(const double* a2, const double* out) {
  std::fill(lanes_.begin(), lanes_.end(), 0.0);
  ContinueSquaredErrorLanes(a2, out, samples_, outputs_, lanes_.data());
  FoldSquaredErrorLanes(lanes_.data(), outputs_, sums_.data());
  AfterPassErrors(sums_.data());
}

void TrainingRecord::ValidationPass() {
  // The views want a mutable block; nothing is written through them.
  const ParameterViews p = ViewsOf(shape_, current_.data());
  const std::size_t I = static_cast<std::size_t>(shape_.inputs), O = static_cast<std::size_t>(outputs_);
  const std::size_t rows = static_cast<std::size_t>(validation_.count);
  std::fill(lanes_.begin(), lanes_.end(), 0.0);
  // OutputLayer makes the output error too, which is left unread.
  for (std::size_t first = 0; first < rows; first += kValidationBlock) {
    // The last block may be short: 150 rows make blocks of 64, 64 and 22. Full blocks are
    // multiples of eight rows, as the lanes require.
    const int count = static_cast<int>(std::min(kValidationBlock, rows - first));
    HiddenActivations(validation_.in + first * I, shape_.inputs, count, p.w1, p.b1, shape_.hidden, a1_.data());
    ContinueOutputSums(a1_.data(), count, shape_.hidden, p.w2, shape_.outputs, true, z2_.data());
    OutputLayer(z2_.data(), validation_.out + first * O, count, shape_.outputs, p.b2, -1.0, &a2_[first * O],
                delta2_.data(), nullptr);
    ContinueSquaredErrorLanes(&a2_[first * O], validation_.out + first * O, count, outputs_, lanes_.data());
  }
  FoldSquaredErrorLanes(lanes_.data(), outputs_, sums_.data());
}

void TrainingRecord::AfterPassErrors(const double* squaredErrorSums) {
  const std::size_t O = static_cast<std::size_t>(outputs_);
  double total = 0.0;
  for (std::size_t o = 0; o < O; ++o) {
    total = total + squaredErrorSums[o];
    rmse_.push_back(std::sqrt(squaredErrorSums[o] / samples_));
  }
  // The training errors must be in rmse_ by now: from AfterPass, squaredErrorSums points at sums_,
  // which ValidationPass overwrites.
  if (validation_.count > 0) {
    ValidationPass();
    total = 0.0;
    for (std::size_t o = 0; o < O; ++o) {
      total = total + sums_[o];
      validationRmse_.push_back(std::sqrt(sums_[o] / validation_.count));
    }
  }
  ++passes_;
  // The first pass is taken whatever its error, as bestError_ holds no measurement yet. The strict
  // comparison keeps the earliest of equal passes. A NaN compares false with everything, so
  // without the last condition a NaN first pass would stay best. Totals of NaN, 3.0, 2.0, 2.0 give
  // best iterations 1, 2, 3, 3.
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
  // These are the parameters that the last forward pass used, before that iteration's update, so
  // they match the last entries of rmse.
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

// The built-in settings: the defaults of both trainers' build settings, from
// the one table in cmake/NettrainSettings.cmake, and the names of the sizes.
#pragma once

#include "build_settings.h"
#include "default_settings.h"

// The built-in sizes, the defaults of the build settings: N samples, I
// inputs, H hidden units, O outputs, and the learning rate.
constexpr int RowsInput = nettrain::kDefaultSettings.samples;
constexpr int ColumnsInput = nettrain::kDefaultSettings.inputs;
constexpr int ColumnsOutput = nettrain::kDefaultSettings.outputs;
constexpr int RowsOutput = RowsInput;
constexpr int neuronHiddenLayer = nettrain::kDefaultSettings.hiddenUnits;
constexpr double mu = nettrain::kDefaultSettings.mu;

// Every column file is read for exactly this many values at the built-in
// sizes.
constexpr int RowsCapacity = RowsInput;

static_assert(RowsInput >= 3, "the progress line shows samples 0 to 2");
// Both trainers share the built-in sizes and the learning rate.
static_assert(nettrain_fixed::kDefaultSettings.samples == RowsInput &&
              nettrain_fixed::kDefaultSettings.inputs == ColumnsInput &&
              nettrain_fixed::kDefaultSettings.outputs == ColumnsOutput &&
              nettrain_fixed::kDefaultSettings.hiddenUnits == neuronHiddenLayer &&
              nettrain_fixed::kDefaultSettings.mu == mu);

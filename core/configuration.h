// The sizes and the learning rate that the trainers are built with.
#pragma once

// Shapes, the same in both programs: N samples, I inputs, H hidden, O outputs.
constexpr int RowsInput = 11383;
constexpr int ColumnsInput = 3;
constexpr int ColumnsOutput = 2;
constexpr int RowsOutput = 11383;
constexpr int neuronHiddenLayer = 50;
constexpr double mu = 0.5;

// Every column file is read for exactly this many values.
constexpr int RowsCapacity = 11383;

static_assert(RowsOutput == RowsInput && RowsInput <= RowsCapacity);
static_assert(RowsInput >= 3, "the progress line shows samples 0 to 2");
static_assert(ColumnsOutput == 2, "there are two result files");

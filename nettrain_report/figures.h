// How closely one result column follows its target column, in figures that
// come out the same, bit for bit, on every machine with IEEE doubles.
#pragma once

#include <span>
#include <string>
#include <vector>

// The figures of one output over the samples whose target and result are
// both finite; error = result - target. A figure without a value (no such
// sample, or R² of targets that do not vary) is a NaN.
struct Fit {
  int samples = 0;    // samples in the figures
  int nonfinite = 0;  // samples left out: NaN or infinite target or result
  double rmse = 0.0;
  double meanAbsoluteError = 0.0;
  double largestAbsoluteError = 0.0;
  int largestErrorSample = -1;  // 0-based line of the first largest error
  double rSquared = 0.0;
  double within001 = 0.0;  // share of samples with |error| <= 0.01
  double within005 = 0.0;  // share of samples with |error| <= 0.05
};

// targets and results pair up sample by sample and have the same length.
Fit MeasureFit(std::span<const double> targets, std::span<const double> results);

// One line of the table: the result file's name and its figures.
struct FitLine {
  std::string result;
  Fit fit;
};

// The table on standard output: a header, then one line per output, the
// figures with six digits after the decimal point, each column as wide as
// its widest entry.
std::string FormatTable(const std::vector<FitLine>& lines);

// "%.6f" of value, but "nan", "inf" and "-inf" spelt the same everywhere
// (C libraries differ in how they print a NaN).
std::string FormatFigure(double value);

#include "figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>

namespace {

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Fit MeasureFit(std::span<const double> targets, std::span<const double> results) {
  Fit fit;
  // First pass: the sums over the finite samples, in ascending sample order.
  double squaredErrors = 0.0;
  double absoluteErrors = 0.0;
  double targetSum = 0.0;
  int within001 = 0;
  int within005 = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!std::isfinite(targets[i]) || !std::isfinite(results[i])) {
      ++fit.nonfinite;
      continue;
    }
    const double error = results[i] - targets[i];
    const double size = std::fabs(error);
    // Squaring and adding are separate steps: fused into one multiply-add they would round once
    // instead of twice and could change the last bits.
    const double square = error * error;
    squaredErrors += square;
    absoluteErrors += size;
    targetSum += targets[i];
    // The first finite sample is taken even if its error is 0, so largestErrorSample leaves -1;
    // the strict comparison then keeps the earliest of equal errors.
    if (fit.samples == 0 || size > fit.largestAbsoluteError) {
      fit.largestAbsoluteError = size;
      fit.largestErrorSample = static_cast<int>(i);
    }
    within001 += size <= 0.01;
    within005 += size <= 0.05;
    ++fit.samples;
  }
  // With no finite sample the divisions below would be by 0. largestErrorSample stays -1, which
  // the table shows as a dash.
  if (fit.samples == 0) {
    fit.rmse = fit.meanAbsoluteError = fit.largestAbsoluteError = fit.rSquared = kUndefined;
    fit.within001 = fit.within005 = kUndefined;
    return fit;
  }
  const double n = fit.samples;
  fit.rmse = std::sqrt(squaredErrors / n);
  fit.meanAbsoluteError = absoluteErrors / n;
  fit.within001 = within001 / n;
  fit.within005 = within005 / n;

  // Second pass: the spread of the targets about their mean, for R².
  const double targetMean = targetSum / n;
  double spread = 0.0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!std::isfinite(targets[i]) || !std::isfinite(results[i])) continue;
    const double deviation = targets[i] - targetMean;
    const double square = deviation * deviation;
    spread += square;
  }
  // Targets 0 and 1 with results 0 and 0.5 have squared errors of 0.25 and a spread of 0.5, so R²
  // is 0.5. It turns negative once the errors outweigh the spread.
  fit.rSquared = spread > 0.0 ? 1.0 - squaredErrors / spread : kUndefined;
  return fit;
}

std::string FormatFigure(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Large enough for the 309 integer digits of the largest double.
  char text[400];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string FormatTable(const std::vector<FitLine>& lines) {
  // The result name left-aligned, the figures right-aligned, every column as
  // wide as its header or its widest entry, so that each line up with their
  // header however wide a figure or a name is.
  static constexpr const char* headers[] = {"samples",   "nonfinite", "rmse",        "mae",        "max_abs_error",
                                            "at_sample", "r_squared", "within_0.01", "within_0.05"};
  std::vector<std::vector<std::string>> rows{{"result"}};
  rows[0].insert(rows[0].end(), std::begin(headers), std::end(headers));
  for (const FitLine& line : lines) {
    const Fit& fit = line.fit;
    rows.push_back({line.result, std::to_string(fit.samples), std::to_string(fit.nonfinite), FormatFigure(fit.rmse),
                    FormatFigure(fit.meanAbsoluteError), FormatFigure(fit.largestAbsoluteError),
                    fit.largestErrorSample < 0 ? "-" : std::to_string(fit.largestErrorSample),
                    FormatFigure(fit.rSquared), FormatFigure(fit.within001), FormatFigure(fit.within005)});
  }
  // The name column is at least 12 wide and every figure column 8, the
  // width of a figure below 10 with its six decimals.
  std::vector<std::size_t> widths(rows[0].size(), 8);
  widths[0] = 12;
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  std::string table;
  for (const auto& row : rows) {
    std::string text = row[0];
    text.resize(widths[0], ' ');
    for (std::size_t c = 1; c < row.size(); ++c) {
      text += ' ';
      text.append(widths[c] - row[c].size(), ' ');
      text += row[c];
    }
    table += text + "\n";
  }
  return table;
}

/*
 * Measures how closely a column of results follows its targets and renders the figures as a plain
 * text table. MeasureFit walks the samples twice, once for the error sums and once for the spread
 * that R² needs, and both passes must skip the same samples. FormatTable turns each Fit into a row
 * and sends its doubles through FormatFigure. Sums are taken one sample at a time in index order,
 * because floating-point addition gives different last bits in another order.
 */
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
  // Columns right-aligned, as wide as their header or a figure below 10 with
  // its six decimals, the result name left-aligned; a wider figure widens its
  // own line only.
  static constexpr const char* headers[] = {"samples",   "nonfinite", "rmse",        "mae",        "max_abs_error",
                                            "at_sample", "r_squared", "within_0.01", "within_0.05"};
  constexpr std::size_t nameWidth = 12;
  // Cells are matched to headers by position, so a row must not hold more cells than there are
  // headers.
  auto row = [](std::string name, const std::vector<std::string>& cells) {
    if (name.size() < nameWidth) name.resize(nameWidth, ' ');
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::size_t width = std::max<std::size_t>(std::char_traits<char>::length(headers[c]), 8);
      name += ' ';
      if (cells[c].size() < width) name.append(width - cells[c].size(), ' ');
      name += cells[c];
    }
    return name + "\n";
  };
  std::string table = row("result", std::vector<std::string>(std::begin(headers), std::end(headers)));
  for (const FitLine& line : lines) {
    const Fit& fit = line.fit;
    table += row(line.result, {std::to_string(fit.samples), std::to_string(fit.nonfinite), FormatFigure(fit.rmse),
                               FormatFigure(fit.meanAbsoluteError), FormatFigure(fit.largestAbsoluteError),
                               fit.largestErrorSample < 0 ? "-" : std::to_string(fit.largestErrorSample),
                               FormatFigure(fit.rSquared), FormatFigure(fit.within001), FormatFigure(fit.within005)});
  }
  return table;
}

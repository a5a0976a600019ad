#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Page layout in pixels: one row per output, the two plots side by side.
constexpr double kWidth = 1000;
constexpr double kRowHeight = 450;
constexpr double kPlotTop = 50;  // below the row's top edge
constexpr double kPlotHeight = 330;
constexpr double kFitLeft = 90, kFitWidth = 330;  // square, so that y = x is the diagonal
constexpr double kErrorLeft = 570, kErrorWidth = 390;

// Dots are placed in tenths of a pixel: a path in whole numbers is short to
// write and exact to read back.
constexpr double kSubpixels = 10;

// 10^k from exact steps only, so that every machine gets the same ticks
// (the C library's pow and log10 are not correctly rounded).
double PowerOfTen(int k) {
  double p = 1.0;
  for (int i = 0; i < (k < 0 ? -k : k); ++i) p *= 10.0;
  return k < 0 ? 1.0 / p : p;
}

// The ends of an axis, its ticks and their labels.
struct Axis {
  double low, high;
  std::vector<double> ticks;
  std::vector<std::string> labels;
};

// The axis over [low, high] widened to round ticks of 1, 2 or 5 times a
// power of ten, six to eight of them.
Axis NiceAxis(double low, double high) {
  if (!(high > low)) {
    const double pad = std::max(0.5, std::fabs(low) / 10);
    low -= pad;
    high += pad;
  }
  const double raw = high / 6 - low / 6;  // each divided first: the difference may exceed the range
  int k = 0;
  while (k < 308 && PowerOfTen(k + 1) <= raw) ++k;
  while (k > -320 && PowerOfTen(k) > raw) --k;
  double multiple = 1;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    multiple = m;
    if (m * PowerOfTen(k) >= raw) break;
  }
  if (multiple == 10) {
    multiple = 1;
    ++k;
  }
  // A tick is (index * multiple) scaled by 10^k in one rounding, the double
  // nearest to the decimal it stands for.
  auto tick = [&](double index) {
    return k < 0 ? index * multiple / PowerOfTen(-k) : index * multiple * PowerOfTen(k);
  };
  // Labels in plain decimals, or as "5e-7" and "2e+12" once those would be
  // long; both written from the tick's integer multiple and k.
  auto label = [&](double index) {
    char text[64];
    if (k <= -6 || k >= 6) {
      if (index == 0) return std::string("0");
      std::snprintf(text, sizeof text, "%.0fe%+d", index * multiple, k);
    } else {
      std::snprintf(text, sizeof text, "%.*f", k < 0 ? -k : 0, tick(index));
    }
    return std::string(text);
  };
  const double step = tick(1);
  // + 0.0 turns a -0.0 into 0.0, which would otherwise be labelled "-0.0".
  const double first = std::floor(low / step) + 0.0, last = std::ceil(high / step);
  Axis axis{tick(first), tick(last), {}, {}};
  for (double index = first; index <= last && axis.ticks.size() < 30; ++index) {
    axis.ticks.push_back(tick(index));
    axis.labels.push_back(label(index));
  }
  return axis;
}

// The place of value on an axis drawn from start over length pixels;
// flipped for a vertical axis, whose pixels grow downwards.
double Place(const Axis& axis, double value, double start, double length, bool vertical) {
  // Halved first, which is exact for all but subnormal values, so that an
  // axis across nearly the whole range of a double still has a finite length.
  const double share = (value / 2 - axis.low / 2) / (axis.high / 2 - axis.low / 2);
  return vertical ? start + length - share * length : start + share * length;
}

std::string Number(double value, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Pixels(double value) { return Number(value, 1); }

struct Frame {
  double left, top, width, height;
};

// Every value lies inside its axis, but an axis over values near the limits
// of a double can make a place infinite or a NaN: the edge then stands in,
// and lround stays defined.
long Subpixels(double place, double first, double last) {
  if (!(place >= first)) place = first;
  if (!(place <= last)) place = last;
  return std::lround(place * kSubpixels);
}

// The width of a series' dots in tenths of a pixel: fine where thousands
// of samples would blot each other out, large enough to see where a few
// would be lost in the plot.
int DotWidth(std::size_t dots) {
  if (dots <= 100) return 60;
  if (dots <= 1000) return 36;
  return 16;
}

// A series of dots as one path: the first dot absolute, each next one
// relative to the one before, all in tenths of a pixel.
std::string DotPath(const std::vector<double>& xs, const std::vector<double>& ys, const Axis& xAxis, const Axis& yAxis,
                    const Frame& frame, const char* colour) {
  std::string d;
  long lastX = 0, lastY = 0;
  char text[64];
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double x = Place(xAxis, xs[i], frame.left, frame.width, false);
    const double y = Place(yAxis, ys[i], frame.top, frame.height, true);
    const long px = Subpixels(x, frame.left, frame.left + frame.width);
    const long py = Subpixels(y, frame.top, frame.top + frame.height);
    if (i == 0)
      std::snprintf(text, sizeof text, "M%ld %ldh0", px, py);
    else
      std::snprintf(text, sizeof text, "m%ld %ldh0", px - lastX, py - lastY);
    d += text;
    lastX = px;
    lastY = py;
  }
  return "<path class=\"points\" transform=\"scale(0.1)\" fill=\"none\" stroke=\"" + std::string(colour) +
         "\" stroke-width=\"" + std::to_string(DotWidth(xs.size())) + "\" stroke-linecap=\"round\" d=\"" + d + "\"/>\n";
}

// The frame, the ticks with their labels and grid lines, the axis labels and
// the title of one plot.
std::string Axes(const Frame& frame, const Axis& xAxis, const Axis& yAxis, const std::string& xLabel,
                 const std::string& yLabel, const std::string& title, const std::string& subtitle) {
  const double right = frame.left + frame.width, bottom = frame.top + frame.height;
  std::string svg = "<rect class=\"plot-area\" x=\"" + Pixels(frame.left) + "\" y=\"" + Pixels(frame.top) +
                    "\" width=\"" + Pixels(frame.width) + "\" height=\"" + Pixels(frame.height) +
                    "\" fill=\"#fafafa\" stroke=\"#444\"/>\n";
  for (std::size_t i = 0; i < xAxis.ticks.size(); ++i) {
    const std::string x = Pixels(Place(xAxis, xAxis.ticks[i], frame.left, frame.width, false));
    svg += "<path d=\"M" + x + " " + Pixels(frame.top) + "V" + Pixels(bottom) + "\" stroke=\"#e4e4e4\"/>";
    svg += "<path d=\"M" + x + " " + Pixels(bottom) + "v5\" stroke=\"#444\"/>";
    svg += "<text x=\"" + x + "\" y=\"" + Pixels(bottom + 18) + "\" text-anchor=\"middle\">" + xAxis.labels[i] +
           "</text>\n";
  }
  for (std::size_t i = 0; i < yAxis.ticks.size(); ++i) {
    const std::string y = Pixels(Place(yAxis, yAxis.ticks[i], frame.top, frame.height, true));
    svg += "<path d=\"M" + Pixels(frame.left) + " " + y + "H" + Pixels(right) + "\" stroke=\"#e4e4e4\"/>";
    svg += "<path d=\"M" + Pixels(frame.left) + " " + y + "h-5\" stroke=\"#444\"/>";
    svg += "<text x=\"" + Pixels(frame.left - 8) + "\" y=\"" + y + "\" dy=\"4\" text-anchor=\"end\">" +
           yAxis.labels[i] + "</text>\n";
  }
  const std::string middleX = Pixels(frame.left + frame.width / 2), middleY = Pixels(frame.top + frame.height / 2);
  svg += "<text x=\"" + middleX + "\" y=\"" + Pixels(bottom + 40) + "\" text-anchor=\"middle\">" + xLabel + "</text>\n";
  svg += "<text transform=\"translate(" + Pixels(frame.left - 62) + " " + middleY +
         ") rotate(-90)\" text-anchor=\"middle\">" + yLabel + "</text>\n";
  svg += "<text x=\"" + middleX + "\" y=\"" + Pixels(frame.top - 24) +
         "\" text-anchor=\"middle\" font-size=\"14\" font-weight=\"bold\">" + title + "</text>\n";
  svg += "<text x=\"" + middleX + "\" y=\"" + Pixels(frame.top - 8) + "\" text-anchor=\"middle\">" + subtitle +
         "</text>\n";
  return svg;
}

// The largest magnitude an axis reaches, so that its ticks and every place
// on it stay finite; a value beyond it is drawn at the plot's edge.
constexpr double kLargestOnAxis = 1e300;

// value limited to the axes' range; counts in clipped a value it limits.
double OnAxis(double value, int& clipped) {
  if (value > kLargestOnAxis || value < -kLargestOnAxis) {
    ++clipped;
    return value > 0 ? kLargestOnAxis : -kLargestOnAxis;
  }
  return value;
}

// What a title adds when values were drawn at the edge.
std::string ClippedNote(int clipped) {
  if (clipped == 0) return "";
  return " (" + std::to_string(clipped) + (clipped == 1 ? " value" : " values") + " beyond 1e300 drawn at the edge)";
}

std::string NoSamplesNote(const Frame& frame) {
  return "<text x=\"" + Pixels(frame.left + frame.width / 2) + "\" y=\"" + Pixels(frame.top + frame.height / 2) +
         "\" text-anchor=\"middle\">no sample with a finite target and result</text>\n";
}

// The results against the targets, with the line y = x.
std::string FitPlot(const FittedOutput& output, const std::vector<double>& targets, const std::vector<double>& results,
                    const Frame& frame) {
  double low = 0, high = 0;
  int clipped = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const double target = OnAxis(targets[i], clipped), result = OnAxis(results[i], clipped);
    const double smaller = std::min(target, result), larger = std::max(target, result);
    if (i == 0 || smaller < low) low = smaller;
    if (i == 0 || larger > high) high = larger;
  }
  const Axis axis = NiceAxis(low, high);
  std::string svg = Axes(frame, axis, axis, "target (" + output.targetName + ")", "result (" + output.resultName + ")",
                         output.resultName + " against " + output.targetName + ": RMSE " +
                             FormatFigure(output.fit.rmse) + ClippedNote(clipped),
                         "MAE " + FormatFigure(output.fit.meanAbsoluteError) + ", R\xc2\xb2 " +
                             FormatFigure(output.fit.rSquared) + ", " + std::to_string(targets.size()) + " samples");
  if (targets.empty()) return svg + NoSamplesNote(frame);
  svg += "<path class=\"diagonal\" d=\"M" + Pixels(frame.left) + " " + Pixels(frame.top + frame.height) + "L" +
         Pixels(frame.left + frame.width) + " " + Pixels(frame.top) + "\" stroke=\"#d62728\" stroke-width=\"1.5\"/>\n";
  svg += "<text x=\"" + Pixels(frame.left + frame.width - 24) + "\" y=\"" + Pixels(frame.top + 14) +
         "\" text-anchor=\"end\" fill=\"#d62728\">y = x</text>\n";
  return svg + DotPath(targets, results, axis, axis, frame, "#1f77b4");
}

// The error of every sample against its index, with the line of no error.
std::string ErrorPlot(const FittedOutput& output, const std::vector<double>& samples, const std::vector<double>& errors,
                      const Frame& frame) {
  double low = 0, high = 0;
  int clipped = 0;
  for (const double error : errors) {
    const double shown = OnAxis(error, clipped);
    low = std::min(low, shown);
    high = std::max(high, shown);
  }
  const double lastSample = output.targets.empty() ? 1 : static_cast<double>(output.targets.size() - 1);
  const Axis xAxis = NiceAxis(0, lastSample);
  const Axis yAxis = NiceAxis(low, high);
  std::string largest = "no finite error";
  if (output.fit.largestErrorSample >= 0)
    largest = "largest |error| " + FormatFigure(output.fit.largestAbsoluteError) + " at sample " +
              std::to_string(output.fit.largestErrorSample);
  std::string svg = Axes(frame, xAxis, yAxis, "sample (0-based line)", "result - target",
                         output.resultName + " - " + output.targetName + " by sample" + ClippedNote(clipped), largest);
  if (errors.empty()) return svg + NoSamplesNote(frame);
  const std::string zero = Pixels(Place(yAxis, 0, frame.top, frame.height, true));
  svg += "<path class=\"zero\" d=\"M" + Pixels(frame.left) + " " + zero + "H" + Pixels(frame.left + frame.width) +
         "\" stroke=\"#d62728\" stroke-width=\"1.5\"/>\n";
  return svg + DotPath(samples, errors, xAxis, yAxis, frame, "#2ca02c");
}

}  // namespace

std::string DrawFit(const std::vector<FittedOutput>& outputs) {
  const double height = kRowHeight * static_cast<double>(outputs.size());
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Pixels(kWidth) + "\" height=\"" +
                    Pixels(height) + "\" viewBox=\"0 0 " + Pixels(kWidth) + " " + Pixels(height) +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const FittedOutput& output = outputs[o];
    // The plots show the samples that the figures count.
    std::vector<double> targets, results, samples, errors;
    for (std::size_t i = 0; i < output.targets.size(); ++i) {
      if (!std::isfinite(output.targets[i]) || !std::isfinite(output.results[i])) continue;
      targets.push_back(output.targets[i]);
      results.push_back(output.results[i]);
      samples.push_back(static_cast<double>(i));
      errors.push_back(output.results[i] - output.targets[i]);
    }
    const double top = kRowHeight * static_cast<double>(o) + kPlotTop;
    const std::string number = std::to_string(o + 1);
    svg += "<g id=\"fit-" + number + "\" class=\"panel\">\n" +
           FitPlot(output, targets, results, {kFitLeft, top, kFitWidth, kPlotHeight}) + "</g>\n";
    svg += "<g id=\"error-" + number + "\" class=\"panel\">\n" +
           ErrorPlot(output, samples, errors, {kErrorLeft, top, kErrorWidth, kPlotHeight}) + "</g>\n";
  }
  return svg + "</svg>\n";
}

std::string DrawLearningCurve(const std::vector<double>& rmse, int outputs, int bestIteration, const std::string& title,
                              const std::vector<double>& validationRmse) {
  constexpr double kLeft = 90, kTop = 60, kPlotWidth = 860, kPlotHeight2 = 380;
  static const char* const kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b"};
  const std::size_t O = static_cast<std::size_t>(outputs);
  const std::size_t iterations = O == 0 ? 0 : rmse.size() / O;
  const bool validated = !validationRmse.empty();
  // Room for "output 12" (or "output 12, validation" and its stroke) and a
  // margin on each side.
  const double legendWidth = validated ? 190 : 90;
  double high = 0;
  for (const std::vector<double>* record : {&rmse, &validationRmse})
    for (const double value : *record)
      if (std::isfinite(value)) high = std::max(high, value);
  const Axis xAxis = NiceAxis(1, static_cast<double>(std::max<std::size_t>(iterations, 1)));
  const Axis yAxis = NiceAxis(0, high);
  const Frame frame{kLeft, kTop, kPlotWidth, kPlotHeight2};
  const double height = kTop + kPlotHeight2 + 70;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Pixels(kWidth) + "\" height=\"" +
                    Pixels(height) + "\" viewBox=\"0 0 " + Pixels(kWidth) + " " + Pixels(height) +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<g id=\"curve\" class=\"panel\">\n";
  svg += Axes(
      frame, xAxis, yAxis, "iteration",
      validated ? "RMSE over the training and the validation rows" : "RMSE over the samples", title,
      "best iteration " + std::to_string(bestIteration) +
          (validated ? " (lowest sum of squared errors on the validation rows)" : " (lowest sum of squared errors)"));
  // The legend: one line per curve at the plot's top right corner.
  const std::size_t legendLines = validated ? 2 * O : O;
  const double legendLeft = frame.left + frame.width - legendWidth;
  const double legendBottom = frame.top + 24 + 16 * static_cast<double>(legendLines == 0 ? 0 : legendLines - 1);
  if (bestIteration >= 1) {
    const double x = Place(xAxis, bestIteration, frame.left, frame.width, false);
    // Below the legend where it would cross it: the best iteration is often
    // the last.
    const double top = x >= legendLeft ? legendBottom : frame.top;
    svg += "<path class=\"best\" d=\"M" + Pixels(x) + " " + Pixels(top) + "V" + Pixels(frame.top + frame.height) +
           "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>\n";
  }
  // One curve of one record: its path, and its line of the legend.
  std::size_t legendLine = 0;
  const auto curve = [&](const std::vector<double>& record, std::size_t o, bool validation) {
    const char* colour = kColours[o % std::size(kColours)];
    std::string d;
    for (std::size_t n = 0; n < iterations && n * O + o < record.size(); ++n) {
      const double value = record[n * O + o];
      if (!std::isfinite(value)) continue;
      const double x = Place(xAxis, static_cast<double>(n + 1), frame.left, frame.width, false);
      const double y = Place(yAxis, value, frame.top, frame.height, true);
      d += d.empty() ? 'M' : 'L';
      d += Pixels(x);
      d += ' ';
      d += Pixels(y);
    }
    const std::string number = std::to_string(o + 1);
    svg += std::string("<path class=\"") + (validation ? "validation-rmse" : "rmse") + "\" id=\"" +
           (validation ? "validation-rmse-" : "rmse-") + number + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1.5\"" + (validation ? " stroke-dasharray=\"6 3\"" : "") + " d=\"" + d + "\"/>\n";
    // With two curves per output, each line of the legend shows its stroke.
    const double baseline = frame.top + 18 + 16 * static_cast<double>(legendLine++);
    const double textRight = frame.left + frame.width - (validated ? 40 : 10);
    if (validated)
      svg += "<path class=\"legend\" d=\"M" + Pixels(textRight + 6) + " " + Pixels(baseline - 4) + "H" +
             Pixels(frame.left + frame.width - 10) + "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"" +
             (validation ? " stroke-dasharray=\"6 3\"" : "") + "/>\n";
    svg += "<text x=\"" + Pixels(textRight) + "\" y=\"" + Pixels(baseline) + "\" text-anchor=\"end\" fill=\"" + colour +
           "\">output " + number + (validated ? (validation ? ", validation" : ", training") : "") + "</text>\n";
  };
  for (std::size_t o = 0; o < O; ++o) {
    curve(rmse, o, false);
    if (validated) curve(validationRmse, o, true);
  }
  return svg + "</g>\n</svg>\n";
}

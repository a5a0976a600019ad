/*
 * Builds the JSON text of a trained network in one string, front to back, without touching the
 * disk. NetworkFileText writes the members in a fixed order and hands the parts to helpers that
 * append to the same string: parameter blocks go through AppendParameters to matrices, rows and
 * finally AppendNumber, while text values go through AppendString. Layout and commas are written
 * by hand, so each optional member brings its own leading comma. The reader matches members by
 * name, so a name changed here has to change there too.
 */
#include "network_file.h"

#include <charconv>
#include <cmath>
#include <cstddef>

void AppendNumber(std::string& text, double value) {
  if (!std::isfinite(value)) {
    // JSON has no spelling for infinities or NaN, and the "inf" that to_chars gives would even
    // pass for an integral value below.
    text += "null";
    return;
  }
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // to_chars cannot run out of room and its error code is not looked at.
  char digits[32];
  char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
  // 3.0 comes out of to_chars as "3" and becomes "3.0"; 1e+20 has an exponent, which already makes
  // it a JSON float, and stays as it is.
  bool integral = true;
  for (const char* c = digits; c != end; ++c)
    if (*c == '.' || *c == 'e') integral = false;
  if (integral) text += ".0";
}

void AppendString(std::string& text, const std::string& value) {
  text += '"';
  for (const char c : value) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would be taken for a control
    // character; as unsigned it is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte < 0x20) {
      static const char hex[] = "0123456789abcdef";
      text += "\\u00";
      text += hex[byte >> 4];
      text += hex[byte & 15];
    } else {
      text += c;
    }
  }
  text += '"';
}

namespace {

void AppendNumbers(std::string& text, const double* values, std::size_t count) {
  text += '[';
  for (std::size_t k = 0; k < count; ++k) {
    if (k != 0) text += ", ";
    AppendNumber(text, values[k]);
  }
  text += ']';
}

// A rows x columns matrix as an array of rows.
void AppendMatrix(std::string& text, const double* values, int rows, int columns, const char* indent) {
  text += '[';
  for (int r = 0; r < rows; ++r) {
    text += r == 0 ? "\n" : ",\n";
    text += indent;
    // Rows lie one after the other, so row r starts at r * columns; the factors are widened first
    // because their product may exceed an int.
    AppendNumbers(text, values + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns),
                  static_cast<std::size_t>(columns));
  }
  text += ']';
}

void AppendParameters(std::string& text, const NetworkShape& shape, const std::vector<double>& block,
                      const char* indent, const char* rowIndent) {
  // The views want a mutable block; nothing is written through them.
  std::vector<double> copy = block;
  // Brings the block to the size the views span: a shorter or empty one is filled up with zeros
  // instead of being read past its end, and a longer one is cut.
  copy.resize(shape.size(), 0.0);
  const ParameterViews p = ViewsOf(shape, copy.data());
  text += "{\n";
  text += indent;
  text += "\"w1\": ";
  AppendMatrix(text, p.w1, shape.inputs, shape.hidden, rowIndent);
  text += ",\n";
  text += indent;
  text += "\"b1\": ";
  AppendNumbers(text, p.b1, shape.b1Size());
  text += ",\n";
  text += indent;
  text += "\"w2\": ";
  AppendMatrix(text, p.w2, shape.hidden, shape.outputs, rowIndent);
  text += ",\n";
  text += indent;
  text += "\"b2\": ";
  AppendNumbers(text, p.b2, shape.b2Size());
  text += '}';
}

}  // namespace

std::string NetworkFileText(const NetworkFile& network) {
  const NetworkShape& shape = network.shape;
  std::string text;
  // Only an estimate that spares reallocations: 64 bytes for each parameter of both blocks and
  // each training error. The string still grows if the text is longer.
  text.reserve(64 * (network.parameters.size() * 2 + network.rmse.size()) + 1024);
  text += "{\n  \"format\": ";
  AppendString(text, NetworkFile::kFormat);
  text += ",\n  \"version\": " + std::to_string(NetworkFile::kVersion);
  text += ",\n  \"shape\": {\"inputs\": " + std::to_string(shape.inputs) +
          ", \"hidden\": " + std::to_string(shape.hidden) + ", \"outputs\": " + std::to_string(shape.outputs) + "}";
  text += ",\n  \"activation\": ";
  AppendString(text, NetworkFile::kActivation);
  text += ",\n  \"parameters\": ";
  AppendParameters(text, shape, network.parameters, "    ", "      ");

  text += ",\n  \"trained_by\": {\n    \"program\": ";
  AppendString(text, network.program);
  text += ",\n    \"iteration\": " + std::to_string(network.iteration);
  const std::pair<const char*, double> settings[] = {{"mu", network.mu},
                                                     {"errorScale", network.errorScale},
                                                     {"weightStepDivisor", network.weightStepDivisor},
                                                     {"biasStepDivisor", network.biasStepDivisor},
                                                     {"hiddenBiasStart", network.hiddenBiasStart}};
  for (const auto& [name, value] : settings) {
    text += ",\n    \"";
    text += name;
    text += "\": ";
    AppendNumber(text, value);
  }
  // A seed held together with the diagonal start is not written, so it reads back as the default
  // 1.
  if (network.start == StartRule::Random)
    text += ",\n    \"start\": \"random\",\n    \"seed\": " + std::to_string(network.seed);
  if (network.step == StepRule::Rprop) text += ",\n    \"step\": \"rprop\"";
  text += ",\n    \"samples\": " + std::to_string(network.samples);
  // The names become keys of one object and so must differ: the reader refuses a name that comes
  // twice.
  text += ",\n    \"columnValues\": {";
  for (std::size_t k = 0; k < network.columnValues.size(); ++k) {
    if (k != 0) text += ", ";
    AppendString(text, network.columnValues[k].first);
    text += ": " + std::to_string(network.columnValues[k].second);
  }
  text += "}\n  }";

  if (network.table) {
    text += ",\n  \"table\": {\n    \"source\": ";
    AppendString(text, network.table->source);
    text += ",\n    \"rule\": ";
    AppendString(text, TableFile::kRule);
    text += ",\n    \"columns\": ";
    AppendTableColumns(text, network.table->columns, "      ");
    text += "\n  }";
  }

  text += ",\n  \"record\": {\"rmse\": [";
  const std::size_t outputs = static_cast<std::size_t>(shape.outputs);
  // Testing outputs first keeps the division from dividing by zero. The quotient counts whole rows
  // only: 6 errors with 2 outputs give 3 rows, and a seventh would be dropped.
  for (std::size_t n = 0; outputs != 0 && n < network.rmse.size() / outputs; ++n) {
    text += n == 0 ? "\n    " : ",\n    ";
    AppendNumbers(text, network.rmse.data() + n * outputs, outputs);
  }
  text += ']';
  // Both validation members hang on this one condition, as does "chosenOn" below, because the
  // reader refuses a file that has some of the three without the others.
  if (network.validationSamples > 0) {
    text += ",\n    \"validationSamples\": " + std::to_string(network.validationSamples);
    text += ",\n    \"validationRmse\": [";
    for (std::size_t n = 0; outputs != 0 && n < network.validationRmse.size() / outputs; ++n) {
      text += n == 0 ? "\n    " : ",\n    ";
      AppendNumbers(text, network.validationRmse.data() + n * outputs, outputs);
    }
    text += ']';
  }
  text += '}';

  text += ",\n  \"best\": {\n    \"iteration\": " + std::to_string(network.bestIteration);
  if (network.validationSamples > 0) text += ",\n    \"chosenOn\": \"validation\"";
  text += ",\n    \"parameters\": ";
  AppendParameters(text, shape, network.bestParameters, "      ", "        ");
  text += "\n  }\n}\n";
  return text;
}

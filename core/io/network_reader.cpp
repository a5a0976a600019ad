#include "network_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "dataset.h"
#include "error.h"

namespace {

using Json = nlohmann::json;

// nlohmann-json's own tree builder, except that a number with a fraction or
// an exponent is converted from its text by std::from_chars, which rounds
// correctly on every platform; numbers out of a double's range become NaN,
// which the checks below refuse as not finite.
class ExactNumbers {
 public:
  explicit ExactNumbers(Json& root) : dom_(root) {}

  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(Json::number_float_t, const Json::string_t& text) {
    double value = 0.0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size()) value = std::numeric_limits<double>::quiet_NaN();
    return dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return dom_.string(value); }
  bool binary(Json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t count) { return dom_.start_object(count); }
  bool key(Json::string_t& value) { return dom_.key(value); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t count) { return dom_.start_array(count); }
  bool end_array() { return dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& failure) {
    return dom_.parse_error(position, token, failure);
  }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
};

[[noreturn]] void Refuse(const std::string& where, const std::string& what) { throw RunError(where + ": " + what); }

const Json& Member(const Json& object, const char* name, const std::string& where, const std::string& in) {
  if (!object.is_object()) Refuse(where, in + " is not an object");
  const auto found = object.find(name);
  if (found == object.end()) Refuse(where, in + " has no \"" + name + "\"");
  return *found;
}

int Count(const Json& value, const std::string& where, const std::string& what) {
  if (!value.is_number_integer()) Refuse(where, what + " is not a whole number");
  const auto count = value.get<long long>();
  if (count < 0 || count > std::numeric_limits<int>::max()) Refuse(where, what + " is out of range");
  return static_cast<int>(count);
}

double Number(const Json& value, const std::string& where, const std::string& what) {
  // Integers are what a hand-written file may hold; every one up to 2^53 is
  // a double exactly.
  if (value.is_number_integer()) {
    const auto whole = value.get<long long>();
    if (whole > (1LL << 53) || whole < -(1LL << 53)) Refuse(where, what + " is too large");
    return static_cast<double>(whole);
  }
  if (!value.is_number_float() || !std::isfinite(value.get<double>())) Refuse(where, what + " is not a finite number");
  return value.get<double>();
}

// A vector of count numbers into out.
void Numbers(const Json& value, std::size_t count, const std::string& where, const std::string& what, double* out) {
  if (!value.is_array()) Refuse(where, what + " is not an array");
  if (value.size() != count)
    Refuse(where, what + " holds " + std::to_string(value.size()) + " values, not " + std::to_string(count));
  for (std::size_t k = 0; k < count; ++k) out[k] = Number(value[k], where, what + "[" + std::to_string(k) + "]");
}

void Matrix(const Json& value, int rows, int columns, const std::string& where, const std::string& what, double* out) {
  if (!value.is_array()) Refuse(where, what + " is not an array");
  if (value.size() != static_cast<std::size_t>(rows))
    Refuse(where, what + " holds " + std::to_string(value.size()) + " rows, not " + std::to_string(rows));
  for (int r = 0; r < rows; ++r)
    Numbers(value[static_cast<std::size_t>(r)], static_cast<std::size_t>(columns), where,
            what + "[" + std::to_string(r) + "]", out + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns));
}

std::vector<double> Parameters(const Json& value, const NetworkShape& shape, const std::string& where,
                               const std::string& what) {
  if (!value.is_object()) Refuse(where, what + " is not an object");
  std::vector<double> block(shape.size());
  const ParameterViews p = ViewsOf(shape, block.data());
  Matrix(Member(value, "w1", where, what), shape.inputs, shape.hidden, where, what + ".w1", p.w1);
  Numbers(Member(value, "b1", where, what), shape.b1Size(), where, what + ".b1", p.b1);
  Matrix(Member(value, "w2", where, what), shape.hidden, shape.outputs, where, what + ".w2", p.w2);
  Numbers(Member(value, "b2", where, what), shape.b2Size(), where, what + ".b2", p.b2);
  for (const auto& item : value.items())
    if (item.key() != "w1" && item.key() != "b1" && item.key() != "w2" && item.key() != "b2")
      Refuse(where, what + " has an unknown member \"" + item.key() + "\"");
  return block;
}

std::string Text(const Json& value, const std::string& where, const std::string& what) {
  if (!value.is_string()) Refuse(where, what + " is not a string");
  return value.get<std::string>();
}

// The table member: its source, the one rule, and one input column per
// input of the shape, then one target column per output, each with the file
// of its place and a finite min below its max.
TableScaling Scaling(const Json& value, const NetworkShape& shape, const std::string& where) {
  if (!value.is_object()) Refuse(where, "table is not an object");
  TableScaling scaling;
  scaling.source = Text(Member(value, "source", where, "table"), where, "table.source");
  if (Text(Member(value, "rule", where, "table"), where, "table.rule") != TableFile::kRule)
    Refuse(where, "table.rule is not the rule of the table files");
  const Json& columns = Member(value, "columns", where, "table");
  const auto count = static_cast<std::size_t>(shape.inputs) + static_cast<std::size_t>(shape.outputs);
  if (!columns.is_array() || columns.size() != count)
    Refuse(where, "table.columns is not an array of " + std::to_string(count) + " columns, one per input and output");
  for (std::size_t k = 0; k < count; ++k) {
    const std::string what = "table.columns[" + std::to_string(k) + "]";
    const Json& column = columns[k];
    TableColumn c;
    c.name = Text(Member(column, "name", where, what), where, what + ".name");
    c.role = Text(Member(column, "role", where, what), where, what + ".role");
    c.file = Text(Member(column, "file", where, what), where, what + ".file");
    c.min = Number(Member(column, "min", where, what), where, what + ".min");
    c.max = Number(Member(column, "max", where, what), where, what + ".max");
    const bool input = k < static_cast<std::size_t>(shape.inputs);
    const std::size_t place = input ? k : k - static_cast<std::size_t>(shape.inputs);
    if (c.role != (input ? TableFile::kInput : TableFile::kTarget))
      Refuse(where, what + ".role is not \"" + (input ? TableFile::kInput : TableFile::kTarget) + "\"");
    if (c.file != ColumnFileName(input, static_cast<int>(place)))
      Refuse(where, what + ".file is not the column file of its place");
    if (!(c.min < c.max)) Refuse(where, what + " has a min that is not below its max");
    scaling.columns.push_back(std::move(c));
  }
  return scaling;
}

}  // namespace

NetworkFile ParseNetworkFile(const std::string& text, const std::string& where) {
  Json root;
  try {
    ExactNumbers builder(root);
    Json::sax_parse(text, &builder);
  } catch (const Json::exception& failure) {
    Refuse(where, std::string("not a JSON text: ") + failure.what());
  }
  NetworkFile network;
  const std::string top = "the file";
  const Json& format = Member(root, "format", where, top);
  const Json& version = Member(root, "version", where, top);
  if (!format.is_string() || format.get<std::string>() != NetworkFile::kFormat || !version.is_number_integer() ||
      version.get<long long>() != NetworkFile::kVersion)
    Refuse(where, std::string("not a network file of format \"") + NetworkFile::kFormat + "\" version " +
                      std::to_string(NetworkFile::kVersion) + " (it says format " + format.dump() + ", version " +
                      version.dump() + ")");

  const Json& shape = Member(root, "shape", where, top);
  network.shape.inputs = Count(Member(shape, "inputs", where, "shape"), where, "shape.inputs");
  network.shape.hidden = Count(Member(shape, "hidden", where, "shape"), where, "shape.hidden");
  network.shape.outputs = Count(Member(shape, "outputs", where, "shape"), where, "shape.outputs");
  if (network.shape.inputs < 1 || network.shape.hidden < 1 || network.shape.outputs < 1)
    Refuse(where, "the shape has a layer without units");
  const std::string activation = Text(Member(root, "activation", where, top), where, "activation");
  if (activation != NetworkFile::kActivation)
    Refuse(where, "the activation is \"" + activation + "\", not \"" + NetworkFile::kActivation + "\"");
  network.parameters = Parameters(Member(root, "parameters", where, top), network.shape, where, "parameters");

  const Json& made = Member(root, "trained_by", where, top);
  network.program = Text(Member(made, "program", where, "trained_by"), where, "trained_by.program");
  network.iteration = Count(Member(made, "iteration", where, "trained_by"), where, "trained_by.iteration");
  network.mu = Number(Member(made, "mu", where, "trained_by"), where, "trained_by.mu");
  network.errorScale = Number(Member(made, "errorScale", where, "trained_by"), where, "trained_by.errorScale");
  network.weightStepDivisor =
      Number(Member(made, "weightStepDivisor", where, "trained_by"), where, "trained_by.weightStepDivisor");
  network.biasStepDivisor =
      Number(Member(made, "biasStepDivisor", where, "trained_by"), where, "trained_by.biasStepDivisor");
  network.hiddenBiasStart =
      Number(Member(made, "hiddenBiasStart", where, "trained_by"), where, "trained_by.hiddenBiasStart");
  // The rules are optional: without them, the diagonal start and the
  // normalised step.
  if (made.contains("start")) {
    const std::string start = Text(made["start"], where, "trained_by.start");
    if (start != "diagonal" && start != "random")
      Refuse(where, "trained_by.start is \"" + start + "\", not \"diagonal\" or \"random\"");
    network.start = start == "random" ? StartRule::Random : StartRule::Diagonal;
  }
  if (made.contains("seed")) {
    const Json& seed = made["seed"];
    if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<long long>() >= 0))
      Refuse(where, "trained_by.seed is not a whole number from 0 to 2^64 - 1");
    network.seed = seed.get<std::uint64_t>();
  }
  if (made.contains("step")) {
    const std::string step = Text(made["step"], where, "trained_by.step");
    if (step != "normalised" && step != "rprop")
      Refuse(where, "trained_by.step is \"" + step + "\", not \"normalised\" or \"rprop\"");
    network.step = step == "rprop" ? StepRule::Rprop : StepRule::Normalised;
  }
  network.samples = Count(Member(made, "samples", where, "trained_by"), where, "trained_by.samples");
  const Json& columns = Member(made, "columnValues", where, "trained_by");
  if (!columns.is_object()) Refuse(where, "trained_by.columnValues is not an object");
  for (const auto& item : columns.items())
    network.columnValues.emplace_back(item.key(), Count(item.value(), where, "trained_by.columnValues." + item.key()));

  if (const auto table = root.find("table"); table != root.end()) network.table = Scaling(*table, network.shape, where);

  const Json& record = Member(root, "record", where, top);
  const Json& rmse = Member(record, "rmse", where, "record");
  if (!rmse.is_array()) Refuse(where, "record.rmse is not an array");
  const auto outputs = static_cast<std::size_t>(network.shape.outputs);
  network.rmse.resize(rmse.size() * outputs);
  for (std::size_t n = 0; n < rmse.size(); ++n)
    Numbers(rmse[n], outputs, where, "record.rmse[" + std::to_string(n) + "]", network.rmse.data() + n * outputs);
  // The validation record is there with a validation set alone, and then
  // whole: one entry per iteration, as the training record.
  const bool validated = record.is_object() && record.contains("validationSamples");
  if (validated) {
    network.validationSamples =
        Count(Member(record, "validationSamples", where, "record"), where, "record.validationSamples");
    if (network.validationSamples < 1) Refuse(where, "record.validationSamples is not a positive count");
    const Json& validation = Member(record, "validationRmse", where, "record");
    if (!validation.is_array()) Refuse(where, "record.validationRmse is not an array");
    if (validation.size() != rmse.size())
      Refuse(where, "record.validationRmse holds " + std::to_string(validation.size()) + " iterations, record.rmse " +
                        std::to_string(rmse.size()));
    network.validationRmse.resize(validation.size() * outputs);
    for (std::size_t n = 0; n < validation.size(); ++n)
      Numbers(validation[n], outputs, where, "record.validationRmse[" + std::to_string(n) + "]",
              network.validationRmse.data() + n * outputs);
  } else if (record.contains("validationRmse")) {
    Refuse(where, "record has \"validationRmse\" without \"validationSamples\"");
  }

  const Json& best = Member(root, "best", where, top);
  network.bestIteration = Count(Member(best, "iteration", where, "best"), where, "best.iteration");
  // Which rows chose the best iteration: the validation rows when the record
  // has them, and the file says so; else the training samples.
  const std::string chosenOn = best.is_object() && best.contains("chosenOn")
                                   ? Text(best["chosenOn"], where, "best.chosenOn")
                                   : std::string(validated ? "" : "training");
  if (chosenOn != (validated ? "validation" : "training"))
    Refuse(where, validated ? "best.chosenOn is not \"validation\", and the record has a validation set"
                            : "best.chosenOn is \"" + chosenOn + "\", and the record has no validation set");
  network.bestParameters = Parameters(Member(best, "parameters", where, "best"), network.shape, where, "best.parameters");
  return network;
}

NetworkFile ReadNetworkFile(const std::string& path) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw RunError(SystemFailure("cannot open", path, errno));
  // A device or an endless stream in the file's place is read no further
  // than any network file could reach.
  constexpr std::size_t kLongest = std::size_t{1} << 30;
  std::string text;
  char buffer[1 << 16];
  std::size_t got;
  while (text.size() <= kLongest && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int reason = errno;
  std::fclose(file);
  if (failed) throw RunError(SystemFailure("cannot read", path, reason));
  if (text.size() > kLongest) Refuse(path, "longer than 1 GiB: not a network file");
  return ParseNetworkFile(text, path);
}

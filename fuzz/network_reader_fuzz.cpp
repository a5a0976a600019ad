// Fuzz target of the network-file reader: any bytes as the text of a network
// file. ParseNetworkFile must neither crash nor read out of bounds nor hang,
// nor recurse or allocate as deep or as much as the text claims, and it ends
// in one of two ways:
//   - it refuses the text with one RunError of one short line;
//   - it returns a network whose every part fits its shape (the parameter
//     blocks are the shape's size, the record whole rows of its outputs, the
//     best iteration one of the record's), every number finite, and the text
//     the trainers would write of it reads back as the same network, bit for
//     bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error.h"
#include "network_file.h"
#include "network_reader.h"

namespace {

// No message is longer: a path, a fixed text and two excerpts at most.
constexpr std::size_t kLongestMessage = 600;

[[noreturn]] void Fault(const char* what, const std::string& detail) {
  std::fprintf(stderr, "network reader fault: %s: %s\n", what, detail.substr(0, 2000).c_str());
  std::abort();
}

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void SameBits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  if (a.size() != b.size()) Fault(what, "the lengths differ after reading back");
  for (std::size_t k = 0; k < a.size(); ++k)
    if (Bits(a[k]) != Bits(b[k])) Fault(what, "value " + std::to_string(k) + " differs after reading back");
}

void AllFinite(const std::vector<double>& values, const char* what) {
  for (const double value : values)
    if (!std::isfinite(value)) Fault(what, "a value is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  NetworkFile network;
  try {
    network = ParseNetworkFile(text, "net");
  } catch (const RunError& failure) {
    const std::string message = failure.what();
    if (!message.starts_with("net: ")) Fault("a message does not name the file", message);
    if (message.find('\n') != std::string::npos) Fault("a message of more than one line", message);
    if (message.size() > kLongestMessage) Fault("a message too long", message);
    return 0;
  }

  const NetworkShape& shape = network.shape;
  if (shape.inputs < 1 || shape.hidden < 1 || shape.outputs < 1) Fault("a shape without units", "");
  if (network.parameters.size() != shape.size()) Fault("parameters", "not the shape's size");
  if (network.bestParameters.size() != shape.size()) Fault("best.parameters", "not the shape's size");
  const std::size_t outputs = static_cast<std::size_t>(shape.outputs);
  if (network.rmse.size() % outputs != 0) Fault("record.rmse", "not whole rows of the outputs");
  const std::size_t iterations = network.rmse.size() / outputs;
  if (iterations > 0 && (network.bestIteration < 1 || static_cast<std::size_t>(network.bestIteration) > iterations))
    Fault("best.iteration", "not one of the record's iterations");
  AllFinite(network.parameters, "parameters");
  AllFinite(network.bestParameters, "best.parameters");
  AllFinite(network.rmse, "record.rmse");
  AllFinite(network.validationRmse, "record.validationRmse");

  NetworkFile again;
  try {
    again = ParseNetworkFile(NetworkFileText(network), "again");
  } catch (const RunError& failure) {
    Fault("the written file is refused", failure.what());
  }
  if (!(again.shape == shape)) Fault("shape", "differs after reading back");
  SameBits(again.parameters, network.parameters, "parameters");
  SameBits(again.bestParameters, network.bestParameters, "best.parameters");
  SameBits(again.rmse, network.rmse, "record.rmse");
  SameBits(again.validationRmse, network.validationRmse, "record.validationRmse");
  SameBits(
      {again.mu, again.errorScale, again.weightStepDivisor, again.biasStepDivisor, again.hiddenBiasStart},
      {network.mu, network.errorScale, network.weightStepDivisor, network.biasStepDivisor, network.hiddenBiasStart},
      "trained_by's settings");
  if (again.program != network.program || again.iteration != network.iteration || again.samples != network.samples ||
      again.columnValues != network.columnValues || again.bestIteration != network.bestIteration ||
      again.table != network.table || again.validationSamples != network.validationSamples ||
      again.start != network.start || again.step != network.step ||
      // The seed is written with the random start only.
      (network.start == StartRule::Random && again.seed != network.seed))
    Fault("trained_by or best", "differs after reading back");
  return 0;
}

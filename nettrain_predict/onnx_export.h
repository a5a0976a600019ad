// The network as an ONNX model, in ONNX's own schema (protobuf).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "network_file.h"

// The model's bytes: float64 throughout, input "input" of shape [N, inputs],
// output "output" of shape [N, outputs], computed as
// Sigmoid(MatMul(Sigmoid(MatMul(input, w1) + b1), w2) + b2) with
// the given parameters (w1, b1, w2, b2 in the layout of network.h).
// With a table's scaling, the model takes the table's inputs and gives its
// targets in their own units: the inputs are scaled on the way in and the
// outputs back on the way out, as table_file.h scales them, and the
// columns' names go into the model's metadata.
std::string OnnxModel(const NetworkShape& shape, const std::vector<double>& parameters,
                      const std::optional<TableScaling>& table = std::nullopt);

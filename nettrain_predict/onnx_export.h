// The network as an ONNX model, in ONNX's own schema (protobuf).
#pragma once

#include <string>
#include <vector>

#include "network_file.h"

// The model's bytes: float64 throughout, input "input" of shape [N, inputs],
// output "output" of shape [N, outputs], computed as
// Sigmoid(MatMul(Sigmoid(MatMul(input, w1) + b1), w2) + b2) with
// the given parameters (w1, b1, w2, b2 in the layout of network.h).
std::string OnnxModel(const NetworkShape& shape, const std::vector<double>& parameters);

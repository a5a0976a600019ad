// The network: its shape, and its parameters and their gradients, each set in
// one block with a named view of every matrix.
//
// Shape letters, as everywhere in the core: N samples, I inputs, H hidden
// units, O outputs. The four matrices lie in the block in the order w1, b1,
// w2, b2, each row-major in the layout of the row matrices it stands for:
// w1 is I x H (row = input), b1 is H x 1, w2 is H x O (row = hidden unit),
// b2 is O x 1.
#pragma once

#include <cstddef>
#include <vector>

struct NetworkShape {
  int inputs = 0;   // I
  int hidden = 0;   // H
  int outputs = 0;  // O

  std::size_t w1Size() const { return static_cast<std::size_t>(inputs) * static_cast<std::size_t>(hidden); }
  std::size_t b1Size() const { return static_cast<std::size_t>(hidden); }
  std::size_t w2Size() const { return static_cast<std::size_t>(hidden) * static_cast<std::size_t>(outputs); }
  std::size_t b2Size() const { return static_cast<std::size_t>(outputs); }
  // Doubles in one block of parameters (or of gradients).
  std::size_t size() const { return w1Size() + b1Size() + w2Size() + b2Size(); }

  friend bool operator==(const NetworkShape&, const NetworkShape&) = default;
};

// The four matrices of one block.
struct ParameterViews {
  double* w1;
  double* b1;
  double* w2;
  double* b2;
};

// Where each matrix of a block of shape.size() doubles starts.
inline ParameterViews ViewsOf(const NetworkShape& shape, double* block) {
  double* const w1 = block;
  double* const b1 = w1 + shape.w1Size();
  double* const w2 = b1 + shape.b1Size();
  double* const b2 = w2 + shape.w2Size();
  return {w1, b1, w2, b2};
}

struct Network {
  explicit Network(const NetworkShape& s) : shape(s), parameters(s.size(), 0.0), gradients(s.size(), 0.0) {}

  ParameterViews params() { return ViewsOf(shape, parameters.data()); }
  ParameterViews grads() { return ViewsOf(shape, gradients.data()); }

  NetworkShape shape;
  std::vector<double> parameters;  // w1, b1, w2, b2
  std::vector<double> gradients;   // delta_w1, delta_b1, delta_w2, delta_b2
};

// The starting network of both trainers: 0.2 where the row index of w1 or w2
// equals its column index and 0.0 elsewhere, b1 at hiddenBiasStart, b2 at 0.0.
inline Network StartingNetwork(const NetworkShape& shape, double hiddenBiasStart) {
  Network network(shape);
  const ParameterViews p = network.params();
  for (int i = 0; i < shape.inputs && i < shape.hidden; ++i) p.w1[static_cast<std::size_t>(i) * shape.hidden + i] = 0.2;
  for (int h = 0; h < shape.hidden; ++h) p.b1[h] = hiddenBiasStart;
  for (int h = 0; h < shape.hidden && h < shape.outputs; ++h)
    p.w2[static_cast<std::size_t>(h) * shape.outputs + h] = 0.2;
  return network;
}

/*
 * Builds the ONNX graph of the two-layer network in memory and returns it as serialized bytes. The
 * parameters become initializers, and six nodes chain the matrix product, bias and sigmoid of the
 * hidden layer and then of the output layer. Nodes are joined by name alone, so a name written as
 * one node's output must be spelled the same where a later node takes it as input.
 */
#include "onnx_export.h"

#include <cstdint>
#include <vector>

#include "error.h"
#include "onnx.pb.h"

namespace {

// values must hold as many doubles as the product of dims, in row-major order: dims {3, 5} copies
// 15 of them.
void AddInitializer(onnx::GraphProto& graph, const char* name, const std::vector<std::int64_t>& dims,
                    const double* values) {
  onnx::TensorProto& tensor = *graph.add_initializer();
  tensor.set_name(name);
  tensor.set_data_type(onnx::TensorProto::DOUBLE);
  std::int64_t count = 1;
  for (const std::int64_t d : dims) {
    tensor.add_dims(d);
    count *= d;
  }
  // double_data rather than raw_data: protobuf writes it little-endian on
  // every host.
  for (std::int64_t k = 0; k < count; ++k) tensor.add_double_data(values[k]);
}

// The node takes the name of its output, which is unique within the graph.
void AddNode(onnx::GraphProto& graph, const char* op, std::vector<const char*> inputs, const char* output) {
  onnx::NodeProto& node = *graph.add_node();
  node.set_op_type(op);
  node.set_name(output);
  for (const char* input : inputs) node.add_input(input);
  node.add_output(output);
}

void AddValue(google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>& values, const char* name, int width) {
  onnx::ValueInfoProto& value = *values.Add();
  value.set_name(name);
  onnx::TypeProto_Tensor& tensor = *value.mutable_type()->mutable_tensor_type();
  tensor.set_elem_type(onnx::TensorProto::DOUBLE);
  // The first dimension is a symbol instead of a number, so the model accepts any number of
  // samples.
  tensor.mutable_shape()->add_dim()->set_dim_param("N");
  tensor.mutable_shape()->add_dim()->set_dim_value(width);
}

}  // namespace

std::string OnnxModel(const NetworkShape& shape, const std::vector<double>& parameters) {
  // The views need a pointer to mutable doubles, so they point into a copy, which must live until
  // the initializers are filled.
  std::vector<double> block = parameters;
  const ParameterViews p = ViewsOf(shape, block.data());

  onnx::ModelProto model;
  // IR version 7 and operator set 13: read by ONNX 1.8 and later and by
  // every ONNX Runtime since 1.6.
  model.set_ir_version(7);
  model.set_producer_name("nettrain_predict");
  onnx::OperatorSetIdProto& opset = *model.add_opset_import();
  opset.set_domain("");
  opset.set_version(13);

  onnx::GraphProto& graph = *model.mutable_graph();
  graph.set_name("nettrain_network");
  AddInitializer(graph, "w1", {shape.inputs, shape.hidden}, p.w1);
  AddInitializer(graph, "b1", {shape.hidden}, p.b1);
  AddInitializer(graph, "w2", {shape.hidden, shape.outputs}, p.w2);
  AddInitializer(graph, "b2", {shape.outputs}, p.b2);
  AddNode(graph, "MatMul", {"input", "w1"}, "z1");
  // b1 has the shape [hidden] and z1 [N, hidden]; ONNX broadcasting adds the same biases to each
  // row.
  AddNode(graph, "Add", {"z1", "b1"}, "hidden_sum");
  AddNode(graph, "Sigmoid", {"hidden_sum"}, "a1");
  AddNode(graph, "MatMul", {"a1", "w2"}, "z2");
  AddNode(graph, "Add", {"z2", "b2"}, "output_sum");
  AddNode(graph, "Sigmoid", {"output_sum"}, "output");
  AddValue(*graph.mutable_input(), "input", shape.inputs);
  AddValue(*graph.mutable_output(), "output", shape.outputs);

  std::string bytes;
  if (!model.SerializeToString(&bytes)) throw RunError("cannot encode the ONNX model");
  return bytes;
}

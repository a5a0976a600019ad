/*
 * Builds the network as an ONNX graph in memory and returns its serialized bytes. OnnxModel stores
 * weights and biases as named tensors, then adds nodes that find their operands purely by name, so
 * a name must be spelled alike where it is made and where it is read. The helpers append to the
 * message they are given, and ONNX wants every node after those whose outputs it reads, so the
 * order of the calls matters. A table's scaling adds nodes on both sides of the network, and
 * metadata.
 */
#include "onnx_export.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.h"
#include "onnx.pb.h"

namespace {

// Copies the values into the graph, so the caller's memory need not outlive the call. values must
// hold as many doubles as the product of dims, the last dimension varying fastest.
void AddInitializer(onnx::GraphProto& graph, const char* name, const std::vector<std::int64_t>& dims,
                    const double* values) {
  onnx::TensorProto& tensor = *graph.add_initializer();
  tensor.set_name(name);
  tensor.set_data_type(onnx::TensorProto::DOUBLE);
  // Starting at 1 makes empty dims a scalar of one value, as for target_low; {3, 4} reads 12.
  std::int64_t count = 1;
  for (const std::int64_t d : dims) {
    tensor.add_dims(d);
    count *= d;
  }
  // double_data rather than raw_data: protobuf writes it little-endian on
  // every host.
  for (std::int64_t k = 0; k < count; ++k) tensor.add_double_data(values[k]);
}

// The pieces of the scaling of table columns, each a vector of one value per
// column: the least training value, and the range max - min, one rounding,
// as table_file.h makes it.
struct ColumnScales {
  std::vector<double> min, range;
};

// Keeps the table's column order, because entry k is applied to the network's input or output k.
ColumnScales ScalesOf(const std::vector<TableColumn>& columns, const char* role) {
  ColumnScales scales;
  for (const TableColumn& column : columns)
    if (column.role == role) {
      scales.min.push_back(column.min);
      scales.range.push_back(column.max - column.min);
    }
  return scales;
}

// The names of the columns of a role, as a JSON array.
std::string NamesOf(const std::vector<TableColumn>& columns, const char* role) {
  nlohmann::json names = nlohmann::json::array();
  for (const TableColumn& column : columns)
    if (column.role == role) names.push_back(column.name);
  // By default dump throws on a name that is not valid UTF-8; replace puts U+FFFD in place of the
  // bad bytes, so the export goes on.
  return names.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void AddMetadata(onnx::ModelProto& model, const char* key, const std::string& value) {
  onnx::StringStringEntryProto& entry = *model.add_metadata_props();
  entry.set_key(key);
  entry.set_value(value);
}

// The order of inputs counts: Sub, Div and MatMul take the left operand first.
void AddNode(onnx::GraphProto& graph, const char* op, std::vector<const char*> inputs, const char* output) {
  onnx::NodeProto& node = *graph.add_node();
  node.set_op_type(op);
  node.set_name(output);
  for (const char* input : inputs) node.add_input(input);
  node.add_output(output);
}

// The shared symbol "N" leaves the row count open while tying input and output to the same one;
// width is fixed.
void AddValue(google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>& values, const char* name, int width) {
  onnx::ValueInfoProto& value = *values.Add();
  value.set_name(name);
  onnx::TypeProto_Tensor& tensor = *value.mutable_type()->mutable_tensor_type();
  tensor.set_elem_type(onnx::TensorProto::DOUBLE);
  tensor.mutable_shape()->add_dim()->set_dim_param("N");
  tensor.mutable_shape()->add_dim()->set_dim_value(width);
}

}  // namespace

std::string OnnxModel(const NetworkShape& shape, const std::vector<double>& parameters,
                      const std::optional<TableScaling>& table) {
  // The views in p are made from this copy's writable pointer, so it has to live until the four
  // tensors below are filled.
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
  // Names at which the network joins its surroundings: a table redirects both, otherwise it reads
  // "input" and writes "output" directly.
  const char* networkInput = "input";
  const char* networkOutput = "output";
  if (table) {
    // (x - min) / range on the way in; min + (((y - 0.1) / 0.8) * range) on
    // the way out: the operations of the scaling in their order.
    const ColumnScales in = ScalesOf(table->columns, TableFile::kInput);
    const ColumnScales out = ScalesOf(table->columns, TableFile::kTarget);
    const double low = 0.1, span = 0.8;
    AddInitializer(graph, "input_min", {shape.inputs}, in.min.data());
    AddInitializer(graph, "input_range", {shape.inputs}, in.range.data());
    AddInitializer(graph, "target_min", {shape.outputs}, out.min.data());
    AddInitializer(graph, "target_range", {shape.outputs}, out.range.data());
    AddInitializer(graph, "target_low", {}, &low);
    AddInitializer(graph, "target_span", {}, &span);
    // The vector of one value per column broadcasts over the N rows.
    AddNode(graph, "Sub", {"input", "input_min"}, "input_shifted");
    AddNode(graph, "Div", {"input_shifted", "input_range"}, "scaled_input");
    networkInput = "scaled_input";
    networkOutput = "scaled_output";
    AddMetadata(model, "source", table->source);
    AddMetadata(model, "inputs", NamesOf(table->columns, TableFile::kInput));
    AddMetadata(model, "targets", NamesOf(table->columns, TableFile::kTarget));
    AddMetadata(model, "rule", TableFile::kRule);
  }
  AddNode(graph, "MatMul", {networkInput, "w1"}, "z1");
  AddNode(graph, "Add", {"z1", "b1"}, "hidden_sum");
  AddNode(graph, "Sigmoid", {"hidden_sum"}, "a1");
  AddNode(graph, "MatMul", {"a1", "w2"}, "z2");
  AddNode(graph, "Add", {"z2", "b2"}, "output_sum");
  AddNode(graph, "Sigmoid", {"output_sum"}, networkOutput);
  if (table) {
    // With a target's min 10 and max 30, an output of 0.5 becomes 0.4, then 0.5, then 10, and
    // finally 20.
    AddNode(graph, "Sub", {"scaled_output", "target_low"}, "output_shifted");
    AddNode(graph, "Div", {"output_shifted", "target_span"}, "output_fraction");
    AddNode(graph, "Mul", {"output_fraction", "target_range"}, "output_offset");
    AddNode(graph, "Add", {"target_min", "output_offset"}, "output");
  }
  // The initializers are not listed as inputs, which IR version 4 and later allow, so a caller
  // supplies nothing but the rows.
  AddValue(*graph.mutable_input(), "input", shape.inputs);
  AddValue(*graph.mutable_output(), "output", shape.outputs);

  std::string bytes;
  // Protobuf reports failure by returning false, for instance for a message over its 2 GiB limit.
  if (!model.SerializeToString(&bytes)) throw RunError("cannot encode the ONNX model");
  return bytes;
}

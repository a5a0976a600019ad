#include "predict.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "cpus.h"
#include "dataset.h"
#include "error.h"
#include "file_set.h"
#include "layers.h"
#include "network_reader.h"
#include "options.h"
#include "result_lines.h"
#ifdef NETTRAIN_ONNX
#include "onnx_export.h"
#endif

const char kPredictUsage[] =
    "usage: nettrain_predict [--best] [--digits D] [--output DIR2] NETWORK DIR | "
    "nettrain_predict [--best] [--digits D] [--output OUT.csv] NETWORK TABLE | nettrain_predict [--best] --onnx FILE "
    "NETWORK";

const char kPredictHelp[] =
    "Usage: nettrain_predict [--best] [--digits D] [--output DIR2] NETWORK DIR\n"
    "   or: nettrain_predict [--best] [--digits D] [--output OUT.csv] NETWORK TABLE\n"
    "   or: nettrain_predict [--best] --onnx FILE NETWORK\n"
    "Applies the network in the network file NETWORK (network.json or network_fixed.json, as the\n"
    "trainers write it) to the input column files of directory DIR (i1.txt, i2.txt, i3.txt for a\n"
    "network of three inputs), which may hold any number of values, the same in every file, and\n"
    "writes prediction1.txt, prediction2.txt (one per output) with one line per sample, in the\n"
    "format of the trainers' result files. The files are replaced together or not at all.\n"
    "\n"
    "Given a table (a CSV file with a header row) instead of DIR, and a network trained on a\n"
    "directory that nettrain_import wrote, it reads the network's input columns by their names\n"
    "in the table's units, and writes the table as it was with one column \"predicted NAME\" per\n"
    "target, in the target's units, with every digit a double needs: into TABLE's name with\n"
    "-predicted before its extension (plants-predicted.csv), in the table's own delimiter,\n"
    "decimal comma and line ends.\n"
    "\n"
    "  --best         apply the parameters of the training's best iteration instead of those of\n"
    "                 its last forward pass (whose outputs are the trainer's result files)\n"
    "  --digits D     write D significant digits (1 to 17; 17 gives back every double) instead\n"
    "                 of six digits after the decimal point (of a table: of every digit needed)\n"
    "  --output DIR2  write the predictions into DIR2 instead of DIR (of a table: into the\n"
    "                 file OUT.csv)\n"
    "  --onnx FILE    write the network as an ONNX model (float64, input [N, inputs], output\n"
    "                 [N, outputs]) into FILE instead of predicting\n"
    "  --help         show this text\n"
    "  --version      show the program's version and the network file format it reads\n"
    "\n"
    "A value may also follow its option after \"=\" (--output=DIR2); \"--\" ends the options.\n";

PredictArguments ParsePredictArguments(const std::vector<std::string>& arguments) {
  static constexpr Option kOptions[] = {
      {"help"},
      {"version"},
      {"best"},
      {"output", "a directory"},
      {"onnx", "a file name"},
      {"digits", "a number from 1 to 17"},
  };
  const CommandLine line = ReadCommandLine(arguments, kOptions);
  PredictArguments parsed;
  if (!line.error.empty()) {
    parsed.usageError = line.error;
    return parsed;
  }
  parsed.help = line.Has("help");
  parsed.version = line.Has("version");
  parsed.best = line.Has("best");
  parsed.output = line.Value("output");
  // An empty name would put the files at the root: "" + "/prediction1.txt".
  if (line.Has("output") && parsed.output.empty()) {
    parsed.usageError = "--output needs a directory";
    return parsed;
  }
  parsed.onnx = line.Value("onnx");
  if (line.Has("digits")) {
    const std::string digits = line.Value("digits");
    int d = 0;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (failure != std::errc() || end != digits.data() + digits.size() || d < 1 || d > 17) {
      parsed.usageError = "--digits takes a number from 1 to 17, not " + Quoted(digits);
      return parsed;
    }
    parsed.digits = d;
  }
  const std::vector<std::string>& operands = line.operands;
  if (parsed.help || parsed.version) return parsed;
  if (!parsed.onnx.empty()) {
    if (operands.size() != 1)
      parsed.usageError = "--onnx takes one network file";
    else if (parsed.digits != 0 || !parsed.output.empty())
      parsed.usageError = "--onnx takes no option but --best";
    else
      parsed.network = operands[0];
    return parsed;
  }
  if (operands.size() != 2) {
    parsed.usageError = "a network file and a directory or a table are needed";
    return parsed;
  }
  // An empty name would put the files at the root: "" + "/i1.txt".
  if (operands[1].empty()) {
    parsed.usageError = "the data directory is an empty text";
    return parsed;
  }
  parsed.network = operands[0];
  parsed.directory = operands[1];
  return parsed;
}

std::string RefusedModel(const PredictArguments& arguments) {
  namespace fs = std::filesystem;
  const std::string& model = arguments.onnx;
  if (model.empty()) return "";
  std::error_code unknown;
  const fs::file_status status = fs::status(model, unknown);
  if (!fs::exists(status) || fs::is_directory(status)) return "";
  const std::string refused = "--onnx " + model;
  if (!fs::is_regular_file(status)) return refused + " is not a regular file: the model would take its place";
  std::error_code different;
  if (fs::equivalent(model, arguments.network, different))
    return refused + " is the network file " + arguments.network + ": the model would take its place";
  // Every ONNX model begins with its first field's tag, that of ir_version;
  // an empty file is taken too.
  std::ifstream file(model, std::ios::binary);
  char first = 0;
  if (file.get(first) && first != '\x08')
    return refused + " holds something other than an ONNX model: the model would take its place";
  return "";
}

std::vector<double> ReadInputColumn(const std::string& path) {
  // The trainers warn of text after the numbers and train on zeros in its
  // place; a prediction from such a column would be of other rows than
  // asked, so it is refused.
  std::string stopped;
  std::vector<double> values = LoadWholeColumn(path, "", &stopped);
  if (!stopped.empty()) throw RunError(path + ": " + stopped);
  return values;
}

namespace {

// Samples per block, as in the training step: a block's hidden activations
// stay in the level-1 cache.
constexpr std::size_t kBlock = 64;

// The forward pass over blocks [firstBlock, endBlock).
void ForwardBlocks(const NetworkShape& shape, const ParameterViews& p, const double* in, std::size_t rows, double* a2,
                   std::size_t firstBlock, std::size_t endBlock) {
  const std::size_t I = static_cast<std::size_t>(shape.inputs), O = static_cast<std::size_t>(shape.outputs);
  std::vector<double> a1(kBlock * static_cast<std::size_t>(shape.hidden)), z2(kBlock * O), delta2(kBlock * O);
  // OutputLayer makes the output error too; against targets of 0.0 it is
  // made and left unread.
  const std::vector<double> targets(kBlock * O, 0.0);
  for (std::size_t b = firstBlock; b < endBlock; ++b) {
    const std::size_t first = b * kBlock;
    const int count = static_cast<int>(std::min(kBlock, rows - first));
    HiddenActivations(in + first * I, shape.inputs, count, p.w1, p.b1, shape.hidden, a1.data());
    ContinueOutputSums(a1.data(), count, shape.hidden, p.w2, shape.outputs, true, z2.data());
    OutputLayer(z2.data(), targets.data(), count, shape.outputs, p.b2, -1.0, a2 + first * O, delta2.data(), nullptr);
  }
}

// Runs work(0), ..., work(count - 1), on as many threads as count when
// parallel is set, and rethrows the failure of the lowest task that failed,
// so that the message is the same however the tasks ran.
template <class Work>
void RunEach(std::size_t count, bool parallel, const Work& work) {
  std::vector<std::exception_ptr> failures(count);
  auto run = [&](std::size_t k) {
    try {
      work(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < count; ++k) {
    if (parallel) {
      try {
        threads.emplace_back(run, k);
        continue;
      } catch (const std::system_error&) {
        // No thread to be had: the task runs on this one.
      }
    }
    run(k);
  }
  if (count > 0) run(0);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// A directory with more input columns than the network takes holds other
// data than it was trained on: predicting from its first columns would give
// numbers that mean nothing. Counted as the trainers count them, the files
// that follow each other from i1.txt.
void RefuseMoreInputColumns(const PredictArguments& arguments, int inputs) {
  const std::string directory = arguments.directory + "/";
  int found = 0;
  std::error_code unknown;
  while (std::filesystem::exists(directory + ColumnFileName(true, found), unknown)) ++found;
  if (found <= inputs) return;
  throw RunError(arguments.directory + " holds " + std::to_string(found) + " input columns (i1.txt to " +
                 ColumnFileName(true, found - 1) + ") but the network in " + arguments.network + " takes " +
                 std::to_string(inputs) + (inputs == 1 ? " input" : " inputs") +
                 ": give it a directory of the inputs it was trained on");
}

}  // namespace

void ForwardPass(const NetworkShape& shape, const std::vector<double>& parameters, const double* in, std::size_t rows,
                 double* a2, int threads) {
  std::vector<double> block = parameters;
  const ParameterViews p = ViewsOf(shape, block.data());
  const std::size_t blocks = (rows + kBlock - 1) / kBlock;
  const std::size_t count =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), 1, std::max<std::size_t>(blocks, 1));
  std::vector<std::thread> workers;
  for (std::size_t t = 1; t < count; ++t)
    workers.emplace_back(ForwardBlocks, std::cref(shape), std::cref(p), in, rows, a2, blocks * t / count,
                         blocks * (t + 1) / count);
  ForwardBlocks(shape, p, in, rows, a2, 0, blocks / count);
  for (std::thread& worker : workers) worker.join();
}

std::string PredictionText(const double* a2, std::size_t rows, int outputs, int o, int digits) {
  std::string text;
  text.reserve(rows * (digits == 0 ? 9 : static_cast<std::size_t>(digits) + 8));
  const std::size_t O = static_cast<std::size_t>(outputs);
  char number[64];
  for (std::size_t r = 0; r < rows; ++r) {
    const double value = a2[r * O + static_cast<std::size_t>(o)];
    if (digits == 0) {
      AppendResultLine(text, value);
      continue;
    }
    char* const end = std::to_chars(number, number + sizeof number, value, std::chars_format::general, digits).ptr;
    text.append(number, end);
    text += '\n';
  }
  return text;
}

void RunPredict(const PredictArguments& arguments) {
  const NetworkFile network = ReadNetworkFile(arguments.network);
  const std::vector<double>& parameters = arguments.best ? network.bestParameters : network.parameters;
#ifdef NETTRAIN_ONNX
  if (!arguments.onnx.empty()) {
    FileSet model({arguments.onnx}, FileSet::Mode::Binary);
    model.Replace({OnnxModel(network.shape, parameters, network.table)});
    return;
  }
#else
#if defined(_WIN32)
  if (!arguments.onnx.empty())
    throw RunError("the Windows nettrain_predict cannot write ONNX models: run nettrain_predict --onnx FILE " +
                   arguments.network + " with the Linux package (.deb or .tar.gz), which can");
#else
  if (!arguments.onnx.empty()) throw RunError("this build has no ONNX export (it needs protobuf and libonnx-dev)");
#endif
#endif
  // A table is a file; a path that is not there is one when the network
  // can read tables, so that the message names it.
  std::error_code unknown;
  const std::filesystem::file_status given = std::filesystem::status(arguments.directory, unknown);
  if (std::filesystem::exists(given) ? !std::filesystem::is_directory(given) : network.table.has_value()) {
    PredictTable(arguments, network, parameters);
    return;
  }
  const NetworkShape& shape = network.shape;
  if (shape.outputs > FileSet::kMostFiles)
    throw RunError(arguments.network + ": a network of " + std::to_string(shape.outputs) + " outputs, more than the " +
                   std::to_string(FileSet::kMostFiles) + " prediction files that are replaced together");
  const std::string directory = arguments.directory + "/";
  // A place where the predictions cannot go fails before any work.
  const std::string into = (arguments.output.empty() ? arguments.directory : arguments.output) + "/";
  std::vector<std::string> paths;
  for (int o = 0; o < shape.outputs; ++o) paths.push_back(into + "prediction" + std::to_string(o + 1) + ".txt");
  FileSet predictions(paths, FileSet::Mode::Text);
  RefuseMoreInputColumns(arguments, shape.inputs);
  const int cpus = UsableCpuCount();
  std::vector<std::vector<double>> columns(static_cast<std::size_t>(shape.inputs));
  RunEach(columns.size(), cpus > 1,
          [&](std::size_t i) { columns[i] = ReadInputColumn(directory + "i" + std::to_string(i + 1) + ".txt"); });
  for (const std::vector<double>& column : columns)
    if (column.size() != columns[0].size()) {
      std::string counts;
      for (int i = 1; i <= shape.inputs; ++i)
        counts += std::string(i == 1 ? "" : ", ") + directory + "i" + std::to_string(i) + ".txt holds " +
                  std::to_string(columns[static_cast<std::size_t>(i - 1)].size());
      throw RunError("the input columns differ in length: " + counts);
    }
  const std::size_t rows = columns[0].size();
  const std::size_t I = static_cast<std::size_t>(shape.inputs), O = static_cast<std::size_t>(shape.outputs);
  std::vector<double> in(rows * I), a2(rows * O);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < I; ++i) in[r * I + i] = columns[i][r];
  columns.clear();

  ForwardPass(shape, parameters, in.data(), rows, a2.data(), cpus);

  std::vector<std::string> texts(O);
  // Each output's lines in runs of rows, one per CPU, joined in order.
  const std::size_t runs = std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(cpus), rows / 4096));
  std::vector<std::string> pieces(O * runs);
  RunEach(pieces.size(), cpus > 1, [&](std::size_t k) {
    const std::size_t o = k / runs, run = k % runs;
    const std::size_t first = rows * run / runs, end = rows * (run + 1) / runs;
    pieces[k] =
        PredictionText(a2.data() + first * O, end - first, shape.outputs, static_cast<int>(o), arguments.digits);
  });
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    texts[k / runs] += pieces[k];
    std::string().swap(pieces[k]);
  }
  predictions.Replace(texts);
}

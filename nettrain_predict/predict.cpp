#include "predict.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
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
#include "samples.h"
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

WholeColumn ReadInputColumn(const std::string& path) {
  // The trainers warn of text after the numbers and train on zeros in its
  // place; a prediction from such a column would be of other rows than
  // asked, so it is refused.
  std::string stopped;
  WholeColumn values = ReadWholeColumn(path, "", &stopped);
  if (!stopped.empty()) throw RunError(path + ": " + stopped);
  return values;
}

namespace {

constexpr std::size_t kBlock = kSamplesPerBlock;

// Hidden units per slice of the forward pass: however wide the network, a
// block's activations of one slice stay in the level-2 cache, and a
// thread's storage stays small beside the network's own.
constexpr int kMostSliceUnits = 256;

// The products of rows and hidden units that a thread of the forward pass
// needs to pay for its start and its end: tens of blocks at the default
// shape, so that a few rows stay on the calling thread.
constexpr std::size_t kLeastThreadWork = std::size_t{1} << 16;

// The bytes of column files that a thread of their reading needs.
constexpr std::size_t kLeastThreadBytes = std::size_t{1} << 16;

// The parameters as the forward pass reads them: the hidden units in slices
// of at most kMostSliceUnits, each slice's part of w1 (I x width) contiguous,
// as the kernels take it. With one slice, w1 is the parameters' own.
class ForwardNetwork {
 public:
  ForwardNetwork(const NetworkShape& shape, const std::vector<double>& parameters)
      : I(static_cast<std::size_t>(shape.inputs)),
        H(static_cast<std::size_t>(shape.hidden)),
        O(static_cast<std::size_t>(shape.outputs)) {
    const double* const w1 = parameters.data();
    b1 = w1 + shape.w1Size();
    w2 = b1 + shape.b1Size();
    b2 = w2 + shape.w2Size();
    const std::size_t slices = std::max<std::size_t>(1, (H + kMostSliceUnits - 1) / kMostSliceUnits);
    for (std::size_t s = 0; s <= slices; ++s) firsts.push_back(H * s / slices);
    if (slices == 1) {
      w1Slices = w1;
      return;
    }
    sliced.resize(I * H);
    for (std::size_t s = 0; s < slices; ++s) {
      const std::size_t first = firsts[s], width = firsts[s + 1] - first;
      for (std::size_t i = 0; i < I; ++i) std::copy_n(w1 + i * H + first, width, sliced.data() + I * first + i * width);
    }
    w1Slices = sliced.data();
  }

  std::size_t Slices() const { return firsts.size() - 1; }
  std::size_t Widest() const {
    std::size_t widest = 0;
    for (std::size_t s = 0; s < Slices(); ++s) widest = std::max(widest, firsts[s + 1] - firsts[s]);
    return widest;
  }

  // The outputs a2 (rows x O) of the rows in (rows x I) of a block.
  void Block(const double* in, int rows, double* a1, double* z2, const double* targets, double* a2,
             double* delta2) const {
    for (std::size_t s = 0; s < Slices(); ++s) {
      const std::size_t first = firsts[s];
      const int width = static_cast<int>(firsts[s + 1] - first);
      HiddenActivations(in, static_cast<int>(I), rows, w1Slices + I * first, b1 + first, width, a1);
      ContinueOutputSums(a1, rows, width, w2 + first * O, static_cast<int>(O), s == 0, z2);
    }
    // OutputLayer makes the output error too; against targets of 0.0 it is
    // made and left unread.
    OutputLayer(z2, targets, rows, static_cast<int>(O), b2, -1.0, a2, delta2, nullptr);
  }

  std::size_t I, H, O;

 private:
  std::vector<std::size_t> firsts;  // each slice's first unit, then H
  std::vector<double> sliced;
  const double *w1Slices = nullptr, *b1 = nullptr, *w2 = nullptr, *b2 = nullptr;
};

// Where the rows' inputs are: input i of row r at columns[i][r * stride].
struct InputRows {
  std::vector<const double*> columns;
  std::size_t stride;
};

// The forward pass over blocks [firstBlock, endBlock), handing each block's
// outputs to use(first row, rows, a2 of rows x O).
template <class Use>
void ForwardBlocks(const ForwardNetwork& network, const InputRows& inputs, std::size_t rows, std::size_t firstBlock,
                   std::size_t endBlock, const Use& use) {
  const std::size_t I = network.I, O = network.O;
  std::vector<double> in(kBlock * I), a1(kBlock * network.Widest()), z2(kBlock * O), a2(kBlock * O), delta2(kBlock * O);
  const std::vector<double> targets(kBlock * O, 0.0);
  for (std::size_t b = firstBlock; b < endBlock; ++b) {
    const std::size_t first = b * kBlock, count = std::min(kBlock, rows - first);
    for (std::size_t r = 0; r < count; ++r)
      for (std::size_t i = 0; i < I; ++i) in[r * I + i] = inputs.columns[i][(first + r) * inputs.stride];
    network.Block(in.data(), static_cast<int>(count), a1.data(), z2.data(), targets.data(), a2.data(), delta2.data());
    use(first, count, a2.data());
  }
}

// Runs work(0), ..., work(count - 1) on up to threads threads, thread j
// taking tasks j, j + threads, ..., and rethrows the failure of the lowest
// task that failed, so that the message is the same however the tasks ran.
template <class Work>
void RunEach(std::size_t count, std::size_t threads, const Work& work) {
  threads = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  std::vector<std::exception_ptr> failures(count);
  auto run = [&](std::size_t j) {
    for (std::size_t k = j; k < count; k += threads) {
      try {
        work(k);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    }
  };
  // Room for every thread before the first starts: a vector that grew, and
  // failed to, with threads running would end the program.
  std::vector<std::thread> started;
  started.reserve(threads - 1);
  for (std::size_t j = 1; j < threads; ++j) {
    try {
      started.emplace_back(run, j);
      continue;
    } catch (const std::system_error&) {
      // No thread to be had: its tasks run on this one.
    } catch (const std::bad_alloc&) {
      // Nor the memory to start one.
    }
    run(j);
  }
  run(0);
  for (std::thread& thread : started) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// The threads of a forward pass over rows on up to most threads: as many as
// the rows' work pays for, and at most one per block.
std::size_t ForwardThreads(const ForwardNetwork& network, std::size_t rows, int most) {
  const std::size_t blocks = (rows + kBlock - 1) / kBlock;
  // The product saturates where a size_t cannot hold it (32-bit systems).
  const std::size_t work = network.H != 0 && rows > SIZE_MAX / network.H ? SIZE_MAX : rows * network.H;
  const std::size_t paid = static_cast<std::size_t>(ThreadsForWork(work, kLeastThreadWork, most));
  return std::max<std::size_t>(1, std::min(paid, blocks));
}

// The forward pass over all rows, the blocks in consecutive runs, run t of
// count on thread t: use(t, first row, rows, a2) receives each block's
// outputs, in the order of the blocks within a run.
template <class Use>
void ForwardRuns(const ForwardNetwork& network, const InputRows& inputs, std::size_t rows, std::size_t count,
                 const Use& use) {
  const std::size_t blocks = (rows + kBlock - 1) / kBlock;
  RunEach(count, count, [&](std::size_t t) {
    ForwardBlocks(network, inputs, rows, blocks * t / count, blocks * (t + 1) / count,
                  [&](std::size_t first, std::size_t n, const double* a2) { use(t, first, n, a2); });
  });
}

// Appends output o of the rows x outputs a2 to text, one line each.
void AppendPredictionLines(std::string& text, const double* a2, std::size_t rows, std::size_t outputs, std::size_t o,
                           int digits) {
  if (digits == 0) {
    AppendResultLines(text, a2 + o, rows, outputs);
    return;
  }
  char number[64];
  for (std::size_t r = 0; r < rows; ++r) {
    const double value = a2[r * outputs + o];
    char* const end = std::to_chars(number, number + sizeof number, value, std::chars_format::general, digits).ptr;
    text.append(number, end);
    text += '\n';
  }
}

// Bytes that a line of a prediction takes, as a guess for the room.
std::size_t LineRoom(int digits) { return digits == 0 ? 9 : static_cast<std::size_t>(digits) + 8; }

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
  const ForwardNetwork network(shape, parameters);
  InputRows inputs{{}, network.I};
  for (std::size_t i = 0; i < network.I; ++i) inputs.columns.push_back(in + i);
  ForwardRuns(network, inputs, rows, ForwardThreads(network, rows, threads),
              [&](std::size_t, std::size_t first, std::size_t n, const double* out) {
                std::copy_n(out, n * network.O, a2 + first * network.O);
              });
}

std::string PredictionText(const double* a2, std::size_t rows, int outputs, int o, int digits) {
  std::string text;
  text.reserve(rows * LineRoom(digits));
  AppendPredictionLines(text, a2, rows, static_cast<std::size_t>(outputs), static_cast<std::size_t>(o), digits);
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
  std::vector<std::string> columnPaths;
  std::size_t bytes = 0;
  for (int i = 1; i <= shape.inputs; ++i) {
    columnPaths.push_back(directory + "i" + std::to_string(i) + ".txt");
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(columnPaths.back(), unknown);
    if (!unknown) bytes += static_cast<std::size_t>(size);
  }
  std::vector<WholeColumn> columns(columnPaths.size());
  RunEach(columns.size(), static_cast<std::size_t>(ThreadsForWork(bytes, kLeastThreadBytes, cpus)),
          [&](std::size_t i) { columns[i] = ReadInputColumn(columnPaths[i]); });
  for (const WholeColumn& column : columns)
    if (column.count != columns[0].count) {
      std::string counts;
      for (std::size_t i = 0; i < columns.size(); ++i)
        counts += std::string(i == 0 ? "" : ", ") + columnPaths[i] + " holds " + std::to_string(columns[i].count);
      throw RunError("the input columns differ in length: " + counts);
    }
  const std::size_t rows = columns[0].count;
  const ForwardNetwork forward(shape, parameters);
  InputRows inputs{{}, 1};
  for (const WholeColumn& column : columns) inputs.columns.push_back(column.values.get());

  // Each thread writes the lines of its own run of blocks: pieces[o][t],
  // which the files take one after the other.
  const std::size_t count = ForwardThreads(forward, rows, cpus);
  const std::size_t O = forward.O, blocks = (rows + kBlock - 1) / kBlock;
  std::vector<std::vector<std::string>> pieces(O, std::vector<std::string>(count));
  for (std::size_t t = 0; t < count; ++t) {
    const std::size_t first = blocks * t / count * kBlock, end = std::min(rows, blocks * (t + 1) / count * kBlock);
    for (std::size_t o = 0; o < O; ++o) pieces[o][t].reserve((end - first) * LineRoom(arguments.digits));
  }
  ForwardRuns(forward, inputs, rows, count, [&](std::size_t t, std::size_t, std::size_t n, const double* a2) {
    for (std::size_t o = 0; o < O; ++o) AppendPredictionLines(pieces[o][t], a2, n, O, o, arguments.digits);
  });
  columns.clear();
  predictions.ReplaceWithPieces(pieces);
}

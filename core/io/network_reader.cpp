#include "network_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <system_error>

#include "dataset.h"
#include "error.h"
#include "files.h"

namespace {

using Json = nlohmann::json;

// No network file the trainers write nests deeper than five levels; a file
// that does is refused before the reader keeps anything of that depth.
constexpr std::size_t kDeepest = 16;

// The longest excerpt of the file that a message quotes.
constexpr std::size_t kExcerpt = 40;

[[noreturn]] void Refuse(const std::string& where, const std::string& what) { throw RunError(where + ": " + what); }

enum class Kind { Absent, Null, Boolean, Integer, Float, String, Array, Object };

// A single value of the file that the reader keeps, as the file spelled it.
struct Scalar {
  Kind kind = Kind::Absent;
  // Integer: the whole number's sign and magnitude, as exact as its text.
  bool negative = false;
  std::uint64_t magnitude = 0;
  // Float: the double its text reads as, or why it reads as none.
  double number = 0.0;
  std::string failure;
  // String: the text; Float: the start of its text, for a message.
  std::string text;
};

// The value as a message shows it, in a bounded excerpt.
std::string Shown(const Scalar& value) {
  switch (value.kind) {
    case Kind::Absent:
      return "nothing";
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return value.magnitude != 0 ? "true" : "false";
    case Kind::Integer:
      return (value.negative ? "-" : "") + std::to_string(value.magnitude);
    case Kind::Float:
      return value.text;
    case Kind::String:
      return QuotedStart(value.text, kExcerpt);
    case Kind::Array:
      return "an array";
    case Kind::Object:
      return "an object";
  }
  return "";
}

// The numbers of one vector or matrix of the file, kept as they come, in
// pieces, so that the memory they take follows the file rather than the
// shape it claims.
struct NumberArray {
  Kind kind = Kind::Absent;
  std::deque<double> values;
  // A matrix's rows: how many numbers each held, or kNotAnArray.
  std::deque<std::size_t> rows;
  // The first element that is no finite number: its place and what is wrong.
  std::string bad;
  static constexpr std::size_t kNotAnArray = std::numeric_limits<std::size_t>::max();
};

struct Parameters {
  Kind kind = Kind::Absent;
  NumberArray w1, b1, w2, b2;
  std::string unknownMember;
};

// A column of the table member.
struct KeptColumn {
  Kind kind = Kind::Absent;
  Scalar name, role, file, min, max;
};

// Everything the reader keeps of a file, before it is checked: each value
// by its place, and the kind of each container the format names.
struct Kept {
  Scalar format, version, activation;
  Scalar inputs, hidden, outputs;
  Parameters last, best;
  Scalar program, iteration, mu, errorScale, weightStepDivisor, biasStepDivisor, hiddenBiasStart, samples;
  Scalar start, seed, step;
  std::vector<std::pair<std::string, Scalar>> columnValues;
  Scalar tableSource, tableRule;
  std::deque<KeptColumn> tableColumnList;
  NumberArray rmse, validationRmse;
  Scalar validationSamples;
  Scalar bestIteration, chosenOn;
  Kind root = Kind::Absent, shape = Kind::Absent, trainedBy = Kind::Absent, columns = Kind::Absent,
       table = Kind::Absent, tableColumns = Kind::Absent, record = Kind::Absent, bestObject = Kind::Absent;
};

// A Float's double from its own text by std::from_chars, which rounds
// correctly on every platform; a text beyond a double's range is told as
// underflowing or overflowing, never read as 0 or an infinity.
void ConvertFloat(Scalar& value, const std::string& text) {
  value.kind = Kind::Float;
  value.text = QuotedStart(text, kExcerpt);
  const char* const last = text.data() + text.size();
  const auto [end, failure] = std::from_chars(text.data(), last, value.number);
  if (failure == std::errc() && end == last) return;
  // Out of range: strtod tells which way, as 0 or an infinity.
  const bool small = failure == std::errc::result_out_of_range && std::fabs(std::strtod(text.c_str(), nullptr)) < 1.0;
  value.failure = value.text +
                  (small ? " underflows: it is nearer 0 than the smallest double" : " is beyond the range of a double");
}

// The tree of the file, followed by nlohmann-json's SAX events without
// building it: each value goes straight where the network file keeps it,
// members the format does not know are passed over, and every container
// the file opens is one frame here, at most kDeepest of them.
class NetworkFileHandler {
 public:
  explicit NetworkFileHandler(Kept& kept) : kept_(kept) {}

  const std::string& stopped() const { return stopped_; }

  bool null() {
    return Value(Kind::Null, [](Scalar&) {});
  }
  bool boolean(bool value) {
    return Value(Kind::Boolean, [value](Scalar& s) { s.magnitude = value ? 1 : 0; });
  }
  bool number_integer(Json::number_integer_t value) {
    return Value(Kind::Integer, [value](Scalar& s) {
      s.negative = value < 0;
      s.magnitude =
          value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    });
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return Value(Kind::Integer, [value](Scalar& s) { s.magnitude = value; });
  }
  bool number_float(Json::number_float_t, const Json::string_t& text) {
    return Value(Kind::Float, [&text](Scalar& s) { ConvertFloat(s, text); });
  }
  bool string(Json::string_t& value) {
    return Value(Kind::String, [&value](Scalar& s) { s.text = std::move(value); });
  }
  bool binary(Json::binary_t&) {
    return Value(Kind::Null, [](Scalar&) {});
  }
  bool start_object(std::size_t) { return Open(Kind::Object); }
  bool start_array(std::size_t) { return Open(Kind::Array); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(Json::string_t& name) {
    Frame& frame = frames_.back();
    frame.key = std::move(name);
    if (frame.slot == Slot::Columns && !columnNames_.insert(frame.key).second)
      return Stop("trained_by.columnValues has " + QuotedStart(frame.key, kExcerpt) + " twice");
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string& token, const Exception& failure) {
    if (failure.id == 406) {
      const Place place = Here();
      const std::string name = place.number ? frames_.back().name + ElementName() : place.name;
      stopped_ =
          (name.empty() ? "a number" : name) + ": " + QuotedStart(token, kExcerpt) + " is beyond the range of a double";
      return false;
    }
    // nlohmann-json's message, with the token it quotes cut to an excerpt.
    std::string what = failure.what();
    if (const std::size_t name = what.find("] "); what.starts_with("[json.exception.") && name != std::string::npos)
      what.erase(0, name + 2);
    const std::string lastRead = "; last read: '" + token + "'";
    if (const std::size_t at = what.find(lastRead); at != std::string::npos)
      what.replace(at, lastRead.size(), "; last read: " + QuotedStart(token, kExcerpt));
    stopped_ = "not a JSON text: " + what;
    return false;
  }

 private:
  // What a container of the file is to the reader.
  enum class Slot {
    Root,
    Shape,
    Parameters,
    TrainedBy,
    Columns,
    Table,
    TableColumns,
    TableColumn,
    Record,
    Best,
    Matrix,
    Row,
    Vector,
    Skipped
  };

  struct Frame {
    Kind kind = Kind::Object;
    Slot slot = Slot::Skipped;
    // Parameters: which block; Matrix, Row, Vector: its numbers.
    Parameters* parameters = nullptr;
    NumberArray* numbers = nullptr;
    KeptColumn* tableColumn = nullptr;
    std::string name;       // as a message names the container
    std::string key;        // an object's member whose value comes next
    std::size_t index = 0;  // an array's elements so far
  };

  // Where a value that starts now goes: a Scalar, a number of an array, a
  // container of a known slot, or nowhere.
  struct Place {
    Scalar* scalar = nullptr;
    Kind* kind = nullptr;      // a known container's kind
    bool column = false;       // a member of trained_by.columnValues
    bool tableColumn = false;  // an element of table.columns
    KeptColumn* keptColumn = nullptr;
    Slot slot = Slot::Skipped;  // what it is as a container
    Parameters* parameters = nullptr;
    NumberArray* numbers = nullptr;
    bool number = false;  // an element of a Row or Vector
    bool row = false;     // an element of a Matrix
    std::string name;
  };

  bool Stop(const std::string& why) {
    if (stopped_.empty()) stopped_ = why;
    return false;
  }

  static std::string Member(const std::string& in, const std::string& key) {
    return (in.empty() ? "" : in + ".") + key;
  }

  Place Here() {
    Place place;
    if (frames_.empty()) {
      place.kind = &kept_.root;
      place.slot = Slot::Root;
      return place;
    }
    Frame& frame = frames_.back();
    const std::string& key = frame.key;
    auto scalar = [&](Scalar& s) {
      place.scalar = &s;
      place.name = Member(frame.name, key);
    };
    auto container = [&](Kind& kind, Slot slot) {
      place.kind = &kind;
      place.slot = slot;
      place.name = Member(frame.name, key);
    };
    auto numbers = [&](NumberArray& array, Slot slot) {
      container(array.kind, slot);
      place.numbers = &array;
    };
    switch (frame.slot) {
      case Slot::Root:
        if (key == "format")
          scalar(kept_.format);
        else if (key == "version")
          scalar(kept_.version);
        else if (key == "activation")
          scalar(kept_.activation);
        else if (key == "shape")
          container(kept_.shape, Slot::Shape);
        else if (key == "trained_by")
          container(kept_.trainedBy, Slot::TrainedBy);
        else if (key == "record")
          container(kept_.record, Slot::Record);
        else if (key == "best")
          container(kept_.bestObject, Slot::Best);
        else if (key == "table")
          container(kept_.table, Slot::Table);
        else if (key == "parameters") {
          container(kept_.last.kind, Slot::Parameters);
          place.parameters = &kept_.last;
        }
        break;
      case Slot::Shape:
        if (key == "inputs")
          scalar(kept_.inputs);
        else if (key == "hidden")
          scalar(kept_.hidden);
        else if (key == "outputs")
          scalar(kept_.outputs);
        break;
      case Slot::TrainedBy: {
        const std::pair<const char*, Scalar*> members[] = {{"program", &kept_.program},
                                                           {"iteration", &kept_.iteration},
                                                           {"mu", &kept_.mu},
                                                           {"errorScale", &kept_.errorScale},
                                                           {"weightStepDivisor", &kept_.weightStepDivisor},
                                                           {"biasStepDivisor", &kept_.biasStepDivisor},
                                                           {"hiddenBiasStart", &kept_.hiddenBiasStart},
                                                           {"samples", &kept_.samples},
                                                           {"start", &kept_.start},
                                                           {"seed", &kept_.seed},
                                                           {"step", &kept_.step}};
        for (const auto& [name, member] : members)
          if (key == name) scalar(*member);
        if (key == "columnValues") container(kept_.columns, Slot::Columns);
        break;
      }
      case Slot::Columns:
        place.column = true;
        place.name = Member(frame.name, QuotedStart(key, kExcerpt));
        break;
      case Slot::Table:
        if (key == "source")
          scalar(kept_.tableSource);
        else if (key == "rule")
          scalar(kept_.tableRule);
        else if (key == "columns")
          container(kept_.tableColumns, Slot::TableColumns);
        break;
      case Slot::TableColumns:
        place.tableColumn = true;
        place.slot = Slot::TableColumn;
        place.name = frame.name + "[" + std::to_string(frame.index) + "]";
        break;
      case Slot::TableColumn: {
        KeptColumn& column = *frame.tableColumn;
        const std::pair<const char*, Scalar*> members[] = {{"name", &column.name},
                                                           {"role", &column.role},
                                                           {"file", &column.file},
                                                           {"min", &column.min},
                                                           {"max", &column.max}};
        for (const auto& [name, member] : members)
          if (key == name) scalar(*member);
        break;
      }
      case Slot::Record:
        if (key == "rmse")
          numbers(kept_.rmse, Slot::Matrix);
        else if (key == "validationRmse")
          numbers(kept_.validationRmse, Slot::Matrix);
        else if (key == "validationSamples")
          scalar(kept_.validationSamples);
        break;
      case Slot::Best:
        if (key == "iteration")
          scalar(kept_.bestIteration);
        else if (key == "chosenOn")
          scalar(kept_.chosenOn);
        else if (key == "parameters") {
          container(kept_.best.kind, Slot::Parameters);
          place.parameters = &kept_.best;
        }
        break;
      case Slot::Parameters: {
        Parameters& p = *frame.parameters;
        if (key == "w1")
          numbers(p.w1, Slot::Matrix);
        else if (key == "b1")
          numbers(p.b1, Slot::Vector);
        else if (key == "w2")
          numbers(p.w2, Slot::Matrix);
        else if (key == "b2")
          numbers(p.b2, Slot::Vector);
        else if (p.unknownMember.empty())
          p.unknownMember = QuotedStart(key, kExcerpt);
        break;
      }
      case Slot::Matrix:
        place.row = true;
        place.numbers = frame.numbers;
        place.slot = Slot::Row;
        place.name = frame.name;
        break;
      case Slot::Row:
      case Slot::Vector:
        place.number = true;
        place.numbers = frame.numbers;
        // Named only when a message needs it: ElementName after the array's.
        break;
      case Slot::Skipped:
        break;
    }
    return place;
  }

  // The place of the element that comes next in the innermost array, as a
  // message names it ("[2]", "[2][0]").
  std::string ElementName() const {
    // A row's element is named after the row's place in its matrix too.
    const bool row = frames_.back().slot == Slot::Row && frames_.size() > 1;
    std::string name;
    if (row) {
      name += '[';
      name += std::to_string(frames_[frames_.size() - 2].index);
      name += ']';
    }
    name += '[';
    name += std::to_string(frames_.back().index);
    name += ']';
    return name;
  }

  // The Scalar that a member of trained_by.columnValues goes to, made when
  // its value starts.
  Place Target() {
    Place place = Here();
    if (place.column) {
      kept_.columnValues.emplace_back(frames_.back().key, Scalar{});
      place.scalar = &kept_.columnValues.back().second;
    }
    if (place.tableColumn) {
      place.keptColumn = &kept_.tableColumnList.emplace_back();
      place.kind = &place.keptColumn->kind;
    }
    return place;
  }

  // A value that is not a container, of the given kind; set fills the
  // Scalar it goes to.
  template <class Set>
  bool Value(Kind kind, const Set& set) {
    Place place = Target();
    if (place.number) {
      Scalar element;
      element.kind = kind;
      set(element);
      double value = std::numeric_limits<double>::quiet_NaN();
      std::string wrong = " is not a finite number";
      if (kind == Kind::Float && element.failure.empty()) {
        value = element.number;
      } else if (kind == Kind::Float) {
        wrong = ": " + element.failure;
      } else if (kind == Kind::Integer) {
        // Every whole number up to 2^53 is a double exactly.
        if (element.magnitude <= (std::uint64_t{1} << 53))
          value = element.negative ? -static_cast<double>(element.magnitude) : static_cast<double>(element.magnitude);
        else
          wrong = " is a whole number too large for a double to hold exactly";
      }
      if (std::isnan(value) && place.numbers->bad.empty()) place.numbers->bad = ElementName() + wrong;
      place.numbers->values.push_back(value);
    } else if (place.row) {
      place.numbers->rows.push_back(NumberArray::kNotAnArray);
    } else if (place.scalar != nullptr) {
      if (place.scalar->kind != Kind::Absent) return Stop(place.name + " is in the file twice");
      set(*place.scalar);
      place.scalar->kind = kind;
    } else if (place.kind != nullptr) {
      if (*place.kind != Kind::Absent) return Stop(Twice(place));
      *place.kind = kind;
    }
    Advance();
    return true;
  }

  static std::string Twice(const Place& place) {
    return (place.name.empty() ? std::string("the file") : place.name) + " is in the file twice";
  }

  void Advance() {
    if (!frames_.empty() && frames_.back().kind == Kind::Array) ++frames_.back().index;
  }

  bool Open(Kind kind) {
    if (frames_.size() == kDeepest)
      return Stop("holds values nested deeper than " + std::to_string(kDeepest) +
                  " levels, which no network file does");
    Place place = Target();
    Frame frame;
    frame.kind = kind;
    frame.name = place.name;
    if (place.number) {
      if (place.numbers->bad.empty()) place.numbers->bad = ElementName() + " is not a finite number";
      place.numbers->values.push_back(std::numeric_limits<double>::quiet_NaN());
    } else if (place.row) {
      if (kind == Kind::Array) {
        place.numbers->rows.push_back(0);
        frame.slot = Slot::Row;
        frame.numbers = place.numbers;
        frame.index = 0;
        // A row's elements are named after the matrix's index of the row.
      } else {
        place.numbers->rows.push_back(NumberArray::kNotAnArray);
      }
    } else if (place.scalar != nullptr) {
      if (place.scalar->kind != Kind::Absent) return Stop(place.name + " is in the file twice");
      place.scalar->kind = kind;
    } else if (place.kind != nullptr) {
      if (*place.kind != Kind::Absent) return Stop(Twice(place));
      *place.kind = kind;
      const bool array = place.slot == Slot::Matrix || place.slot == Slot::Vector || place.slot == Slot::TableColumns;
      if (kind == (array ? Kind::Array : Kind::Object)) {
        frame.slot = place.slot;
        frame.parameters = place.parameters;
        frame.numbers = place.numbers;
        frame.tableColumn = place.keptColumn;
      }
    }
    frames_.push_back(std::move(frame));
    return true;
  }

  bool Close() {
    const Frame& frame = frames_.back();
    if (frame.slot == Slot::Row) frame.numbers->rows.back() = frame.index;
    frames_.pop_back();
    Advance();
    return true;
  }

  Kept& kept_;
  std::vector<Frame> frames_;
  std::set<std::string> columnNames_;
  std::string stopped_;
};

// The checks of what was kept, in the order of the file's description, each
// with the message of the first thing wrong.
class Checker {
 public:
  explicit Checker(const std::string& where) : where_(where) {}

  void Present(Kind kind, const std::string& in, const char* name) const {
    if (kind == Kind::Absent) Refuse(where_, in + " has no \"" + name + "\"");
  }
  void Object(Kind kind, const std::string& in, const char* name, const std::string& what) const {
    Present(kind, in, name);
    if (kind != Kind::Object) Refuse(where_, what + " is not an object");
  }

  int Count(const Scalar& value, const std::string& in, const char* name, const std::string& what) const {
    Present(value.kind, in, name);
    if (value.kind != Kind::Integer) Refuse(where_, what + " is not a whole number");
    if ((value.negative && value.magnitude != 0) || value.magnitude > std::numeric_limits<int>::max())
      Refuse(where_, what + " is out of range");
    return static_cast<int>(value.magnitude);
  }

  double Number(const Scalar& value, const std::string& in, const char* name, const std::string& what) const {
    Present(value.kind, in, name);
    if (value.kind == Kind::Integer) {
      if (value.magnitude > (std::uint64_t{1} << 53))
        Refuse(where_, what + " is a whole number too large for a double to hold exactly");
      return value.negative ? -static_cast<double>(value.magnitude) : static_cast<double>(value.magnitude);
    }
    if (value.kind == Kind::Float && !value.failure.empty()) Refuse(where_, what + ": " + value.failure);
    if (value.kind != Kind::Float) Refuse(where_, what + " is not a finite number");
    return value.number;
  }

  std::string Text(const Scalar& value, const std::string& in, const char* name, const std::string& what) const {
    Present(value.kind, in, name);
    if (value.kind != Kind::String) Refuse(where_, what + " is not a string");
    return value.text;
  }

  // The rows of a matrix, each of columns numbers; checked before anything
  // of its size is allocated.
  void MatrixShape(const NumberArray& array, std::size_t rows, std::size_t columns, const std::string& what) const {
    if (array.kind != Kind::Array) Refuse(where_, what + " is not an array");
    if (array.rows.size() != rows)
      Refuse(where_, what + " holds " + std::to_string(array.rows.size()) + " rows, not " + std::to_string(rows));
    std::size_t r = 0;
    for (const std::size_t held : array.rows) {
      const std::string row = what + "[" + std::to_string(r++) + "]";
      if (held == NumberArray::kNotAnArray) Refuse(where_, row + " is not an array");
      if (held != columns)
        Refuse(where_, row + " holds " + std::to_string(held) + " values, not " + std::to_string(columns));
    }
    if (!array.bad.empty()) Refuse(where_, what + array.bad);
  }

  void ParameterBlock(Parameters& p, const std::string& in, const NetworkShape& shape, const std::string& what) const {
    Object(p.kind, in, "parameters", what);
    const std::size_t I = static_cast<std::size_t>(shape.inputs), H = static_cast<std::size_t>(shape.hidden),
                      O = static_cast<std::size_t>(shape.outputs);
    Present(p.w1.kind, what, "w1");
    MatrixShape(p.w1, I, H, what + ".w1");
    Present(p.b1.kind, what, "b1");
    if (p.b1.kind != Kind::Array) Refuse(where_, what + ".b1 is not an array");
    Present(p.w2.kind, what, "w2");
    Present(p.b2.kind, what, "b2");
    if (p.b2.kind != Kind::Array) Refuse(where_, what + ".b2 is not an array");
    if (p.b1.values.size() != H)
      Refuse(where_, what + ".b1 holds " + std::to_string(p.b1.values.size()) + " values, not " + std::to_string(H));
    MatrixShape(p.w2, H, O, what + ".w2");
    if (p.b2.values.size() != O)
      Refuse(where_, what + ".b2 holds " + std::to_string(p.b2.values.size()) + " values, not " + std::to_string(O));
    if (!p.b1.bad.empty()) Refuse(where_, what + ".b1" + p.b1.bad);
    if (!p.b2.bad.empty()) Refuse(where_, what + ".b2" + p.b2.bad);
    if (!p.unknownMember.empty()) Refuse(where_, what + " has an unknown member " + p.unknownMember);
  }

 private:
  const std::string& where_;
};

// The block of a Parameters already checked against the shape, its numbers
// moved out as they are copied.
std::vector<double> Block(Parameters& p, const NetworkShape& shape) {
  std::vector<double> block(shape.size());
  const ParameterViews views = ViewsOf(shape, block.data());
  const std::pair<NumberArray*, double*> parts[] = {
      {&p.w1, views.w1}, {&p.b1, views.b1}, {&p.w2, views.w2}, {&p.b2, views.b2}};
  for (const auto& [array, out] : parts) {
    std::copy(array->values.begin(), array->values.end(), out);
    std::deque<double>().swap(array->values);
  }
  return block;
}

// Parses with nlohmann-json from first to last and checks what it kept.
template <class Iterator>
NetworkFile Parse(Iterator first, Iterator last, const std::string& where) {
  Kept kept;
  NetworkFileHandler handler(kept);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(first, last, &handler);
  } catch (const std::bad_alloc&) {
    Refuse(where, "cannot keep its values: out of memory");
  }
  if (!parsed) Refuse(where, handler.stopped().empty() ? "not a JSON text" : handler.stopped());

  const Checker check(where);
  const std::string top = "the file";
  if (kept.root != Kind::Object) Refuse(where, "the file is not an object");
  check.Present(kept.format.kind, top, "format");
  check.Present(kept.version.kind, top, "version");
  if (kept.format.kind != Kind::String || kept.format.text != NetworkFile::kFormat ||
      kept.version.kind != Kind::Integer || kept.version.negative ||
      kept.version.magnitude != static_cast<std::uint64_t>(NetworkFile::kVersion))
    Refuse(where, std::string("not a network file of format \"") + NetworkFile::kFormat + "\" version " +
                      std::to_string(NetworkFile::kVersion) + " (it says format " + Shown(kept.format) + ", version " +
                      Shown(kept.version) + ")");

  NetworkFile network;
  check.Object(kept.shape, top, "shape", "shape");
  network.shape.inputs = check.Count(kept.inputs, "shape", "inputs", "shape.inputs");
  network.shape.hidden = check.Count(kept.hidden, "shape", "hidden", "shape.hidden");
  network.shape.outputs = check.Count(kept.outputs, "shape", "outputs", "shape.outputs");
  if (network.shape.inputs < 1 || network.shape.hidden < 1 || network.shape.outputs < 1)
    Refuse(where, "the shape has a layer without units");
  const std::string activation = check.Text(kept.activation, top, "activation", "activation");
  if (activation != NetworkFile::kActivation)
    Refuse(where,
           "the activation is " + QuotedStart(activation, kExcerpt) + ", not \"" + NetworkFile::kActivation + "\"");
  check.ParameterBlock(kept.last, top, network.shape, "parameters");

  const std::string made = "trained_by";
  check.Object(kept.trainedBy, top, "trained_by", made);
  network.program = check.Text(kept.program, made, "program", "trained_by.program");
  network.iteration = check.Count(kept.iteration, made, "iteration", "trained_by.iteration");
  network.mu = check.Number(kept.mu, made, "mu", "trained_by.mu");
  network.errorScale = check.Number(kept.errorScale, made, "errorScale", "trained_by.errorScale");
  network.weightStepDivisor =
      check.Number(kept.weightStepDivisor, made, "weightStepDivisor", "trained_by.weightStepDivisor");
  network.biasStepDivisor = check.Number(kept.biasStepDivisor, made, "biasStepDivisor", "trained_by.biasStepDivisor");
  network.hiddenBiasStart = check.Number(kept.hiddenBiasStart, made, "hiddenBiasStart", "trained_by.hiddenBiasStart");
  // The rules are optional: without them, the diagonal start and the
  // normalised step.
  if (kept.start.kind != Kind::Absent) {
    const std::string start = check.Text(kept.start, made, "start", "trained_by.start");
    if (start != "diagonal" && start != "random")
      Refuse(where, "trained_by.start is " + QuotedStart(start, kExcerpt) + ", not \"diagonal\" or \"random\"");
    network.start = start == "random" ? StartRule::Random : StartRule::Diagonal;
  }
  if (kept.seed.kind != Kind::Absent) {
    if (kept.seed.kind != Kind::Integer || (kept.seed.negative && kept.seed.magnitude != 0))
      Refuse(where, "trained_by.seed is not a whole number from 0 to 2^64 - 1");
    network.seed = kept.seed.magnitude;
  }
  if (kept.step.kind != Kind::Absent) {
    const std::string step = check.Text(kept.step, made, "step", "trained_by.step");
    if (step != "normalised" && step != "rprop")
      Refuse(where, "trained_by.step is " + QuotedStart(step, kExcerpt) + ", not \"normalised\" or \"rprop\"");
    network.step = step == "rprop" ? StepRule::Rprop : StepRule::Normalised;
  }
  network.samples = check.Count(kept.samples, made, "samples", "trained_by.samples");
  check.Object(kept.columns, made, "columnValues", "trained_by.columnValues");
  for (const auto& [name, count] : kept.columnValues) {
    const std::string what = "trained_by.columnValues." + QuotedStart(name, kExcerpt);
    network.columnValues.emplace_back(name, check.Count(count, made, "columnValues", what));
  }

  if (kept.table != Kind::Absent) {
    if (kept.table != Kind::Object) Refuse(where, "table is not an object");
    TableScaling scaling;
    scaling.source = check.Text(kept.tableSource, "table", "source", "table.source");
    if (check.Text(kept.tableRule, "table", "rule", "table.rule") != TableFile::kRule)
      Refuse(where, "table.rule is not the rule of the table files");
    check.Present(kept.tableColumns, "table", "columns");
    const auto count = static_cast<std::size_t>(network.shape.inputs) + static_cast<std::size_t>(network.shape.outputs);
    if (kept.tableColumns != Kind::Array || kept.tableColumnList.size() != count)
      Refuse(where, "table.columns is not an array of " + std::to_string(count) + " columns, one per input and output");
    for (std::size_t k = 0; k < count; ++k) {
      const std::string what = "table.columns[" + std::to_string(k) + "]";
      const KeptColumn& column = kept.tableColumnList[k];
      if (column.kind != Kind::Object) Refuse(where, what + " is not an object");
      TableColumn c;
      c.name = check.Text(column.name, what, "name", what + ".name");
      c.role = check.Text(column.role, what, "role", what + ".role");
      c.file = check.Text(column.file, what, "file", what + ".file");
      c.min = check.Number(column.min, what, "min", what + ".min");
      c.max = check.Number(column.max, what, "max", what + ".max");
      const bool input = k < static_cast<std::size_t>(network.shape.inputs);
      const std::size_t place = input ? k : k - static_cast<std::size_t>(network.shape.inputs);
      if (c.role != (input ? TableFile::kInput : TableFile::kTarget))
        Refuse(where, what + ".role is not \"" + (input ? TableFile::kInput : TableFile::kTarget) + "\"");
      if (c.file != ColumnFileName(input, static_cast<int>(place)))
        Refuse(where, what + ".file is not the column file of its place");
      if (!(c.min < c.max)) Refuse(where, what + " has a min that is not below its max");
      scaling.columns.push_back(std::move(c));
    }
    network.table = std::move(scaling);
  }

  check.Object(kept.record, top, "record", "record");
  check.Present(kept.rmse.kind, "record", "rmse");
  const auto O = static_cast<std::size_t>(network.shape.outputs);
  check.MatrixShape(kept.rmse, kept.rmse.rows.size(), O, "record.rmse");
  const std::size_t iterations = kept.rmse.rows.size();
  network.rmse.assign(kept.rmse.values.begin(), kept.rmse.values.end());
  std::deque<double>().swap(kept.rmse.values);
  // The validation record is there with a validation set alone, and then
  // whole: one entry per iteration, as the training record.
  const bool validated = kept.validationSamples.kind != Kind::Absent;
  if (validated) {
    network.validationSamples =
        check.Count(kept.validationSamples, "record", "validationSamples", "record.validationSamples");
    if (network.validationSamples < 1) Refuse(where, "record.validationSamples is not a positive count");
    check.Present(kept.validationRmse.kind, "record", "validationRmse");
    if (kept.validationRmse.kind != Kind::Array) Refuse(where, "record.validationRmse is not an array");
    if (kept.validationRmse.rows.size() != iterations)
      Refuse(where, "record.validationRmse holds " + std::to_string(kept.validationRmse.rows.size()) +
                        " iterations, record.rmse " + std::to_string(iterations));
    check.MatrixShape(kept.validationRmse, iterations, O, "record.validationRmse");
    network.validationRmse.assign(kept.validationRmse.values.begin(), kept.validationRmse.values.end());
    std::deque<double>().swap(kept.validationRmse.values);
  } else if (kept.validationRmse.kind != Kind::Absent) {
    Refuse(where, "record has \"validationRmse\" without \"validationSamples\"");
  }

  check.Object(kept.bestObject, top, "best", "best");
  network.bestIteration = check.Count(kept.bestIteration, "best", "iteration", "best.iteration");
  // The best iteration is one of the record's, counted from 1.
  if (iterations > 0 && (network.bestIteration < 1 || static_cast<std::size_t>(network.bestIteration) > iterations))
    Refuse(where, "best.iteration is " + std::to_string(network.bestIteration) + ", not one of the record's " +
                      std::to_string(iterations) + " iterations");
  // Which rows chose the best iteration: the validation rows when the record
  // has them, and the file says so; else the training samples.
  const std::string chosenOn = kept.chosenOn.kind != Kind::Absent
                                   ? check.Text(kept.chosenOn, "best", "chosenOn", "best.chosenOn")
                                   : std::string(validated ? "" : "training");
  if (chosenOn != (validated ? "validation" : "training"))
    Refuse(where, validated ? "best.chosenOn is not \"validation\", and the record has a validation set"
                            : "best.chosenOn is " + QuotedStart(chosenOn, kExcerpt) +
                                  ", and the record has no validation set");
  check.ParameterBlock(kept.best, "best", network.shape, "best.parameters");

  network.parameters = Block(kept.last, network.shape);
  network.bestParameters = Block(kept.best, network.shape);
  return network;
}

// The bytes of an open file as an input iterator, read in blocks as the
// parser takes them: the text is never held whole, and reading ends after
// the most bytes it is allowed.
class FileBytes {
 public:
  FileBytes(std::FILE* file, std::size_t most) : file_(file), most_(most) {}

  bool AtEnd() {
    if (at_ == got_) Refill();
    return at_ == got_;
  }
  char Current() {
    AtEnd();
    return block_[at_];
  }
  void Advance() {
    if (at_ < got_) ++at_;
  }
  bool failed() const { return failed_; }
  int reason() const { return reason_; }
  bool cut() const { return cut_; }
  std::size_t total() const { return total_; }
  // The first block, read ahead, for a look at how the file begins.
  std::string_view Start() {
    AtEnd();
    return std::string_view(block_, got_);
  }

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    Iterator() = default;
    explicit Iterator(FileBytes* bytes) : bytes_(bytes) {}
    char operator*() const { return bytes_->Current(); }
    Iterator& operator++() {
      bytes_->Advance();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      bytes_->Advance();
      return before;
    }
    // Every iterator at the end equals the end iterator, which has no file.
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.Ended() == b.Ended(); }

   private:
    bool Ended() const { return bytes_ == nullptr || bytes_->AtEnd(); }
    FileBytes* bytes_ = nullptr;
  };

 private:
  void Refill() {
    at_ = got_ = 0;
    if (failed_ || cut_ || ended_) return;
    errno = 0;
    got_ = std::fread(block_, 1, sizeof block_, file_);
    if (got_ < sizeof block_) {
      ended_ = true;
      if (std::ferror(file_)) {
        failed_ = true;
        reason_ = errno;
      }
    }
    if (total_ + got_ > most_) {
      cut_ = true;
      got_ = 0;
    }
    total_ += got_;
  }

  std::FILE* file_;
  std::size_t most_;
  char block_[1 << 16];
  std::size_t at_ = 0, got_ = 0, total_ = 0;
  bool ended_ = false, failed_ = false, cut_ = false;
  int reason_ = 0;
};

void RefuseUtf16(std::string_view start, const std::string& where) {
  if (IsUtf16(start)) Refuse(where, "UTF-16 text, which a network file cannot be: save it as UTF-8");
}

}  // namespace

NetworkFile ParseNetworkFile(const std::string& text, const std::string& where) {
  RefuseUtf16(text, where);
  if (text.empty()) Refuse(where, "the file is empty: not a network file");
  return Parse(text.begin(), text.end(), where);
}

NetworkFile ReadNetworkFile(const std::string& path) {
  errno = 0;
  const OpenFile file(OpenForReading(path.c_str()));
  if (!file) throw RunError(SystemFailure("cannot open", path, errno));
  // A file larger than any network file is refused unread; a device or an
  // endless stream in its place is read no further than one could reach.
  std::error_code unknown;
  if (std::filesystem::is_regular_file(path, unknown)) {
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    if (!unknown && size > kLongestNetworkFile) Refuse(path, "longer than 1 GiB: not a network file");
  }
  FileBytes bytes(file.get(), kLongestNetworkFile);
  const std::string_view start = bytes.Start();
  if (bytes.failed()) throw RunError(SystemFailure("cannot read", path, bytes.reason()));
  RefuseUtf16(start, path);
  if (start.empty() && !bytes.cut()) Refuse(path, "the file is empty: not a network file");
  try {
    NetworkFile network = Parse(FileBytes::Iterator(&bytes), FileBytes::Iterator(), path);
    if (bytes.failed()) throw RunError(SystemFailure("cannot read", path, bytes.reason()));
    return network;
  } catch (const RunError&) {
    // What stopped the reading explains what the parser made of it.
    if (bytes.failed()) throw RunError(SystemFailure("cannot read", path, bytes.reason()));
    if (bytes.cut()) Refuse(path, "longer than 1 GiB: not a network file");
    throw;
  }
}

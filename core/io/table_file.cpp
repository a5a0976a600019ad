/*
 * Turns a TableFile into JSON text and back, and compares two of them. Reading runs from a path to
 * the file's whole text, then through a cursor that hands each value to the parser as it is met,
 * with no tree in between. The parser first takes the members in whatever order they come, then
 * checks the rules that tie them together, so a TableFile it returns has passed both stages. Every
 * refusal leaves as a RunError. Writer and parser share the format's constants and member names,
 * and have to change together.
 */
#include "table_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "dataset.h"
#include "error.h"
#include "files.h"
#include "network_file.h"

// The opening bracket ends no line itself: the first column brings the line break and each later
// one a comma before it, so there is no trailing comma for a strict reader to refuse. With no
// columns the result is "[]". The caller's indent goes before each column's line.
void AppendTableColumns(std::string& text, const std::vector<TableColumn>& columns, const char* indent) {
  text += '[';
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const TableColumn& c = columns[k];
    text += k == 0 ? "\n" : ",\n";
    text += indent;
    text += "{\"name\": ";
    AppendString(text, c.name);
    text += ", \"role\": ";
    AppendString(text, c.role);
    text += ", \"file\": ";
    AppendString(text, c.file);
    text += ", \"min\": ";
    AppendNumber(text, c.min);
    text += ", \"max\": ";
    AppendNumber(text, c.max);
    text += '}';
  }
  text += ']';
}

// ParseTableFile requires each member written here exactly once and refuses any other, so a member
// added or renamed here needs its branch and its entry in the list of required names there.
std::string TableFileText(const TableFile& table) {
  std::string text;
  // A guess at the final size to spare regrowth while appending; a text that turns out longer
  // still grows as usual.
  text.reserve(1024 + 10 * table.setRecords.size());
  text += "{\n  \"format\": ";
  AppendString(text, TableFile::kFormat);
  text += ",\n  \"version\": " + std::to_string(TableFile::kVersion);
  text += ",\n  \"source\": ";
  AppendString(text, table.source);
  text += ",\n  \"set\": ";
  AppendString(text, table.set);
  text += ",\n  \"columns\": ";
  AppendTableColumns(text, table.columns, "    ");
  text += ",\n  \"other_columns\": [";
  for (std::size_t k = 0; k < table.otherColumns.size(); ++k) {
    if (k != 0) text += ", ";
    AppendString(text, table.otherColumns[k]);
  }
  text += "],\n  \"rule\": ";
  AppendString(text, TableFile::kRule);
  text += ",\n  \"seed\": " + std::to_string(table.seed);
  text += ",\n  \"validation\": ";
  AppendNumber(text, table.validation);
  text += ",\n  \"test\": ";
  AppendNumber(text, table.test);
  text += ",\n  \"records\": " + std::to_string(table.records);
  text += ",\n  \"kept\": " + std::to_string(table.kept);
  text += ",\n  \"set_records\": [";
  // The longest 64-bit number has 20 digits, so to_chars has room for each record and its result
  // needs no error check.
  char digits[24];
  for (std::size_t k = 0; k < table.setRecords.size(); ++k) {
    // Sixteen records go on a line: k = 0 opens the first line, k = 16 and 32 end the line before
    // with a comma, and the rest follow on the same line.
    text += k == 0 ? "\n    " : k % 16 == 0 ? ",\n    " : ", ";
    text.append(digits, std::to_chars(digits, digits + sizeof digits, table.setRecords[k]).ptr);
  }
  text += table.setRecords.empty() ? "]" : "\n  ]";
  text += "\n}\n";
  return text;
}

namespace {

// A strict reader of JSON text (RFC 8259) over a cursor, for the one format
// here: it keeps no tree, each caller takes the value it expects.
class JsonCursor {
 public:
  // The text is held as a view and must outlive the cursor; where is copied.
  JsonCursor(std::string_view text, const std::string& where) : text_(text), where_(where) {}

  // The line is counted from the line ends before the cursor, at the time of the failure. It is
  // therefore where reading stopped, which for a value refused after it was read is the line of
  // its end.
  [[noreturn]] void Fail(const std::string& what) const {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at_ && i < text_.size(); ++i) line += text_[i] == '\n' ? 1 : 0;
    throw RunError(where_ + ": " + what + " (line " + std::to_string(line) + ")");
  }

  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool AtEnd() {
    SkipBlanks();
    return at_ == text_.size();
  }
  char Peek() {
    SkipBlanks();
    // The end of the text reads as '\0', which matches none of the characters that callers ask
    // Take for, so they need no separate test for the end.
    return at_ < text_.size() ? text_[at_] : '\0';
  }
  // On a mismatch nothing but blanks is passed over, so a caller can go on to try another
  // character.
  bool Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'" + Found());
  }
  std::string Found() {
    if (AtEnd()) return ", found the end of the text";
    return ", found " + QuotedStart(text_.substr(at_), 12);
  }

  std::string String() {
    // Take skips blanks before the opening quote; from there on the characters are read directly,
    // since blanks inside the string belong to its value.
    if (!Take('"')) Fail("expected a string" + Found());
    std::string value;
    for (;;) {
      if (at_ == text_.size()) Fail("a string goes on to the end of the text");
      const char c = text_[at_++];
      if (c == '"') return value;
      // Without the cast, a platform with signed char would see the bytes of non-ASCII UTF-8 text
      // as negative and refuse them as control characters.
      if (static_cast<unsigned char>(c) < 0x20) Fail("a string holds a control character");
      if (c != '\\') {
        value += c;
        continue;
      }
      if (at_ == text_.size()) Fail("a string goes on to the end of the text");
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          value += e;
          break;
        case 'b':
          value += '\b';
          break;
        case 'f':
          value += '\f';
          break;
        case 'n':
          value += '\n';
          break;
        case 'r':
          value += '\r';
          break;
        case 't':
          value += '\t';
          break;
        case 'u':
          AppendCodePoint(value);
          break;
        default:
          Fail("a string holds the unknown escape \\" + std::string(1, e));
      }
    }
  }

  // The text of a number, checked against JSON's grammar.
  std::string_view Number() {
    // What follows the number is left to the caller's next Take or Expect: "12x" yields "12" here,
    // and the x is refused there.
    SkipBlanks();
    const std::size_t first = at_;
    auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ - from;
    };
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const std::size_t integer = at_;
    const std::size_t count = digits();
    // JSON allows no leading zeros: "0" and "-0.5" pass, while "01" has two digits starting with 0
    // and fails. The count is of the digits before the point, without the sign.
    if (count == 0 || (count > 1 && text_[integer] == '0')) Fail("expected a number" + FoundAt(first));
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (digits() == 0) Fail("a number has no digits after its point");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (digits() == 0) Fail("a number has no digits in its exponent");
    }
    return text_.substr(first, at_ - first);
  }

  double Double(const std::string& what) {
    const std::string_view number = Number();
    double value = 0.0;
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Number has checked the grammar, so what is left to fail is the size: 1e999 is reported as
    // out of range by from_chars.
    if (failure != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
      Fail(what + " is beyond the range of a double");
    return value;
  }

  std::uint64_t Whole(const std::string& what) {
    const std::string_view number = Number();
    std::uint64_t value = 0;
    const auto [end, failure] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The grammar of Number admits more than a whole number. "-1" fails as from_chars takes no
    // minus sign for an unsigned type, and "1.0" or "1e3" fail because the conversion stops before
    // the end of the number's text.
    if (failure != std::errc() || end != number.data() + number.size())
      Fail(what + " is not a whole number from 0 to 2^64 - 1");
    return value;
  }

  // Calls member(key) for each member of an object; member reads its value.
  template <class Member>
  void Object(Member member) {
    // The callback must read exactly one value, as the loop next looks for a comma or the closing
    // brace. After a comma another key is required, so "{\"a\": 1,}" fails in String.
    Expect('{');
    if (Take('}')) return;
    do {
      const std::string key = String();
      Expect(':');
      member(key);
    } while (Take(','));
    Expect('}');
  }

  // Calls element(k) for each element of an array; element reads it.
  template <class Element>
  void Array(Element element) {
    // As with objects, the callback must take one value per call. A trailing comma makes it run
    // once more, on the closing bracket, where the value it expects is missing.
    Expect('[');
    if (Take(']')) return;
    std::size_t k = 0;
    do element(k++);
    while (Take(','));
    Expect(']');
  }

 private:
  std::string FoundAt(std::size_t from) {
    // Moves the cursor back first, so that both the quoted text and the line number in Fail refer
    // to the start of the bad number, not to where its digits ran out.
    at_ = from;
    return Found();
  }

  unsigned Hex4() {
    // The cursor does not pass the end of the text, so the subtraction cannot wrap around.
    if (text_.size() - at_ < 4) Fail("a \\u escape has fewer than four hexadecimal digits");
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        Fail("a \\u escape has fewer than four hexadecimal digits");
    }
    return value;
  }

  // A \u escape, a surrogate pair as one, into UTF-8.
  void AppendCodePoint(std::string& value) {
    unsigned code = Hex4();
    // A low surrogate means something only as the second half of a pair, which is read below; one
    // met first has no partner.
    if (code >= 0xdc00 && code <= 0xdfff) Fail("a string holds a lone low surrogate");
    if (code >= 0xd800 && code <= 0xdbff) {
      // Near the end of the text substr gives fewer than two characters, which also compares
      // unequal and is refused.
      if (text_.substr(at_, 2) != "\\u") Fail("a string holds a lone high surrogate");
      at_ += 2;
      const unsigned low = Hex4();
      if (low < 0xdc00 || low > 0xdfff) Fail("a string holds a lone high surrogate");
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    if (code < 0x80) {
      value += static_cast<char>(code);
    } else if (code < 0x800) {
      value += static_cast<char>(0xc0 | (code >> 6));
      value += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      value += static_cast<char>(0xe0 | (code >> 12));
      value += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      value += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      value += static_cast<char>(0xf0 | (code >> 18));
      value += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      value += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      value += static_cast<char>(0x80 | (code & 0x3f));
    }
  }

  std::string_view text_;
  std::string where_;
  std::size_t at_ = 0;
};

bool IsSetName(const std::string& name) {
  return std::find(std::begin(TableFile::kSetNames), std::end(TableFile::kSetNames), name) !=
         std::end(TableFile::kSetNames);
}

}  // namespace

TableFile ParseTableFile(const std::string& text, const std::string& where) {
  TableFile table;
  JsonCursor json(text, where);
  // The top-level keys met so far: it serves to refuse a repeated key at once and, after the
  // object, to find the missing ones.
  std::vector<std::string> seen;
  std::string format;
  std::uint64_t version = 0;
  std::string rule;
  json.Object([&](const std::string& key) {
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) json.Fail("\"" + key + "\" is given twice");
    seen.push_back(key);
    if (key == "format") {
      format = json.String();
      // Checked as soon as it is read. TableFileText puts format and version first, so for files
      // laid out that way a mismatch is named before anything that depends on it.
      if (format != TableFile::kFormat)
        json.Fail("the format is " + Quoted(format) + ", not \"" + TableFile::kFormat + "\"");
    } else if (key == "version") {
      version = json.Whole("version");
      if (version != TableFile::kVersion)
        json.Fail("the version is " + std::to_string(version) + ", not " + std::to_string(TableFile::kVersion));
    } else if (key == "source") {
      table.source = json.String();
    } else if (key == "set") {
      table.set = json.String();
      if (!IsSetName(table.set)) json.Fail("the set " + Quoted(table.set) + " is none of training, validation, test");
    } else if (key == "columns") {
      json.Array([&](std::size_t k) {
        const std::string at = "columns[" + std::to_string(k) + "]";
        TableColumn column;
        std::vector<std::string> given;
        json.Object([&](const std::string& name) {
          if (std::find(given.begin(), given.end(), name) != given.end())
            json.Fail(at + ".\"" + name + "\" is given twice");
          given.push_back(name);
          if (name == "name")
            column.name = json.String();
          else if (name == "role")
            column.role = json.String();
          else if (name == "file")
            column.file = json.String();
          else if (name == "min")
            column.min = json.Double(at + ".min");
          else if (name == "max")
            column.max = json.Double(at + ".max");
          else
            json.Fail(at + " has the unknown member " + Quoted(name));
        });
        // Repeated and unknown names were refused above, so five names given are the five expected
        // ones.
        if (given.size() != 5) json.Fail(at + " lacks one of name, role, file, min, max");
        table.columns.push_back(std::move(column));
      });
    } else if (key == "other_columns") {
      json.Array([&](std::size_t) { table.otherColumns.push_back(json.String()); });
    } else if (key == "rule") {
      rule = json.String();
      if (rule != TableFile::kRule) json.Fail("the rule is " + QuotedStart(rule, 40) + ", not this format's rule");
    } else if (key == "seed") {
      table.seed = json.Whole("seed");
    } else if (key == "validation") {
      table.validation = json.Double("validation");
    } else if (key == "test") {
      table.test = json.Double("test");
    } else if (key == "records") {
      table.records = json.Whole("records");
    } else if (key == "kept") {
      table.kept = json.Whole("kept");
    } else if (key == "set_records") {
      json.Array([&](std::size_t) { table.setRecords.push_back(json.Whole("a set record")); });
    } else {
      json.Fail("unknown member " + Quoted(key));
    }
  });
  // The object must be all there is, apart from blanks.
  if (!json.AtEnd()) json.Fail("text follows the object");
  for (const char* name : {"format", "version", "source", "set", "columns", "other_columns", "rule", "seed",
                           "validation", "test", "records", "kept", "set_records"})
    if (std::find(seen.begin(), seen.end(), name) == seen.end())
      throw RunError(where + ": there is no \"" + name + "\"");

  // From here on the rules concern the table as a whole, and the cursor stands at the end of the
  // text, so these messages name no line.
  auto refuse = [&where](const std::string& what) { throw RunError(where + ": " + what); };
  int inputs = 0, targets = 0;
  // Starts with the columns left out of the network files' roles, so that one check covers names
  // repeated within either list or between the two.
  std::vector<std::string> names = table.otherColumns;
  for (const TableColumn& c : table.columns) {
    const bool input = c.role == TableFile::kInput;
    if (!input && c.role != TableFile::kTarget)
      refuse("column " + Quoted(c.name) + " has the role " + Quoted(c.role) + ", neither input nor target");
    // Inputs come first, then targets; one target seen closes the inputs.
    if (input && targets != 0) refuse("input column " + Quoted(c.name) + " follows a target column");
    // Inputs and targets are numbered separately from 0: two inputs and a target ask for the file
    // names of input 0, input 1 and target 0. The counts are raised after the check, so they still
    // are this column's own index.
    const std::string file = ColumnFileName(input, input ? inputs : targets);
    if (c.file != file) refuse("column " + Quoted(c.name) + " has the file " + Quoted(c.file) + ", not " + file);
    // Equal bounds are refused too, as they leave a range of width zero.
    if (!(c.min < c.max)) refuse("column " + Quoted(c.name) + " has a min that is not below its max");
    (input ? inputs : targets) += 1;
    names.push_back(c.name);
  }
  if (inputs == 0 || targets == 0) refuse("the columns need at least one input and one target");
  // Sorting brings equal names next to each other, where adjacent_find sees them; the order of the
  // table's own columns is untouched.
  std::sort(names.begin(), names.end());
  if (const auto twice = std::adjacent_find(names.begin(), names.end()); twice != names.end())
    refuse("the column name " + Quoted(*twice) + " is given twice");
  // Zero is allowed for either or both, but 0.5 and 0.5 are refused: their sum of 1 would leave no
  // share for training.
  if (!(table.validation >= 0.0 && table.validation < 1.0 && table.test >= 0.0 && table.test < 1.0 &&
        table.validation + table.test < 1.0))
    refuse("the fractions of validation and test are not each in [0, 1) with a sum below 1");
  if (table.kept > table.records) refuse("more records are kept than the table holds");
  // Records count from 0, so the highest allowed is records - 1. Strictly ascending order lets one
  // comparison with the neighbour rule out repeats in the whole list: 3, 7, 7 fails at the second
  // 7. An empty list passes.
  for (std::size_t k = 0; k < table.setRecords.size(); ++k)
    if (table.setRecords[k] >= table.records || (k != 0 && table.setRecords[k] <= table.setRecords[k - 1]))
      refuse("the set records are not distinct records of the table in ascending order");
  if (table.setRecords.size() > table.kept) refuse("the set holds more records than were kept");
  return table;
}

TableFile ReadTableFile(const std::string& path) {
  // Clears any reason left by an earlier call, so that a failure is not explained by a stale
  // errno.
  errno = 0;
  const OpenFile file(std::fopen(path.c_str(), "rb"));
  if (!file) throw RunError(SystemFailure("cannot open", path, errno));
  // A device or an endless stream in the file's place is read no further
  // than any table file could reach.
  std::string text;
  char buffer[1 << 16];
  std::size_t got;
  // The size is tested before each read, so the text can exceed the limit by at most one buffer,
  // and a file of exactly the limit still gets the read that finds its end.
  while (text.size() <= kMostTableFileBytes && (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    text.append(buffer, got);
  if (std::ferror(file.get())) throw RunError(SystemFailure("cannot read", path, errno));
  if (text.size() > kMostTableFileBytes) throw RunError(path + ": longer than 1 GiB, not a table file");
  return ParseTableFile(text, path);
}

std::optional<TableFile> ReadDirectoryTable(const std::string& directory) {
  const std::string path = directory + kTableFileName;
  std::error_code unknown;
  // symlink_status looks at the link itself, so a link whose target is gone counts as present and
  // fails when opened, instead of passing for a directory without a table.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, unknown))) return std::nullopt;
  return ReadTableFile(path);
}

namespace {

// Compares representations rather than values: 0.0 and -0.0 differ here although == takes them as
// equal.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace

// Leaves out set and setRecords, in which the training, validation and test tables of one import
// differ. Columns are compared in order, so the same columns arranged differently do not match.
bool FromTheSameImport(const TableFile& a, const TableFile& b) {
  if (a.source != b.source || a.records != b.records || a.kept != b.kept || a.seed != b.seed ||
      !SameBits(a.validation, b.validation) || !SameBits(a.test, b.test) || a.otherColumns != b.otherColumns ||
      a.columns.size() != b.columns.size())
    return false;
  // The sizes were found equal above, so k is a valid index into both lists.
  for (std::size_t k = 0; k < a.columns.size(); ++k) {
    const TableColumn& x = a.columns[k];
    const TableColumn& y = b.columns[k];
    if (x.name != y.name || x.role != y.role || x.file != y.file || !SameBits(x.min, y.min) || !SameBits(x.max, y.max))
      return false;
  }
  return true;
}

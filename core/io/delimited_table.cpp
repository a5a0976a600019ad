/*
 * Splits a delimited text into records whose fields are views rather than copies wherever
 * possible, and turns single cells into numbers. The constructor tells the delimiter from the
 * header line, then reads the header with NextRecord, the method that callers go on calling until
 * it returns false. The position at_ and the line count line_ move forward together through all of
 * this, so that a refusal can name the line it concerns. ReadTableText fetches the text
 * beforehand, and ReadCell interprets a field afterwards.
 */
#include "delimited_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dataset.h"
#include "error.h"
#include "files.h"

namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The offset of the first byte after the empty lines from at on, counting
// the lines passed into line.
std::size_t SkipEmptyLines(std::string_view text, std::size_t at, std::size_t& line) {
  // CR LF is passed as one line end: "\r\n\r\n" moves at by 4 but line by 2.
  while (at < text.size() && IsLineEnd(text[at])) {
    at += text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    ++line;
  }
  return at;
}

}  // namespace

char TableDelimiter(std::string_view text, const std::string& path) {
  std::size_t line = 1;
  std::size_t at = SkipEmptyLines(text, 0, line);
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  // A quote opens a quoted field only at the start of a field, after any of
  // the three; inside, a doubled quote is one and a single one closes it.
  bool quoted = false, fieldStart = true;
  // A line end inside quotes does not end the header, so the scan runs on until one stands outside
  // them.
  for (; at < text.size() && (quoted || !IsLineEnd(text[at])); ++at) {
    const char c = text[at];
    if (quoted) {
      if (c == '"' && at + 1 < text.size() && text[at + 1] == '"')
        ++at;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"' && fieldStart) {
      quoted = true;
      fieldStart = false;
      continue;
    }
    commas += c == ',' ? 1 : 0;
    semicolons += c == ';' ? 1 : 0;
    tabs += c == '\t' ? 1 : 0;
    // The delimiter is not known yet, so each of the three candidates counts as starting a field.
    fieldStart = c == ',' || c == ';' || c == '\t';
  }
  // Quoted delimiters are left out: a;"x,y";b gives 2 semicolons and 0 commas, so the semicolon
  // wins.
  const std::size_t most = std::max({commas, semicolons, tabs});
  if (most == 0) return ',';
  const std::pair<std::size_t, const char*> kinds[] = {{commas, "commas"}, {semicolons, "semicolons"}, {tabs, "tabs"}};
  std::string tied;
  int ties = 0;
  for (const auto& [count, name] : kinds)
    if (count == most) {
      tied += ties++ == 0 ? "as many " : " as ";
      tied += name;
    }
  // For a,b;c the message says "as many commas as semicolons (1 each)".
  if (ties > 1)
    throw RunError(path + ": line " + std::to_string(line) + ": the header holds " + tied + " (" +
                   std::to_string(most) + " each) outside quotes: which of them separates the columns cannot be told");
  return commas == most ? ',' : semicolons == most ? ';' : '\t';
}

DelimitedTable::DelimitedTable(std::string_view text, std::string path) : text_(text), path_(std::move(path)) {
  // This must come before NextRecord, which splits by the delimiter stored here.
  dialect_.delimiter = TableDelimiter(text_, path_);
  std::vector<std::string_view> fields;
  if (!NextRecord(fields)) throw RunError(path_ + ": the table is empty: it has no header line");
  headerLine_ = recordLine_;
  // The header is copied because the views in fields last only until the next NextRecord call.
  header_.assign(fields.begin(), fields.end());
  // The header's own line end, which a table written in its dialect repeats.
  const std::string_view ended = text_.substr(0, at_);
  const char* const lineEnd = ended.ends_with("\r\n") ? "\r\n" : ended.ends_with('\r') ? "\r" : "\n";
  dialect_.lineEnd = lineEnd;
}

void DelimitedTable::Refuse(std::size_t line, const std::string& what) const {
  throw RunError(path_ + ": line " + std::to_string(line) + ": " + what);
}

void DelimitedTable::EndLine() {
  // At the end of the text there is no line end to pass, and only the line count moves.
  if (at_ < text_.size()) at_ += text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n' ? 2 : 1;
  ++line_;
}

// Fields are first noted as offsets in pieces_ and become views once the record is complete. A
// delimiter is followed by another field even when nothing comes after it, so "a," gives two
// fields, the second empty.
bool DelimitedTable::NextRecord(std::vector<std::string_view>& fields) {
  fields.clear();
  at_ = SkipEmptyLines(text_, at_, line_);
  if (at_ == text_.size()) return false;
  recordLine_ = line_;
  const std::size_t recordFirst = at_;
  unquoted_.clear();
  pieces_.clear();
  const char delimiter = dialect_.delimiter;
  const char* const data = text_.data();
  const std::size_t size = text_.size();
  for (;;) {
    if (at_ < size && data[at_] == '"') {
      // Kept because line_ advances over line ends inside the field, while a missing closing quote
      // is reported where the field opened.
      const std::size_t fieldLine = line_;
      std::size_t from = ++at_;
      bool doubled = false;
      const std::size_t unquotedFirst = unquoted_.size();
      for (;;) {
        const void* found = std::memchr(data + at_, '"', size - at_);
        if (found == nullptr)
          Refuse(fieldLine, "a quoted field goes on to the end of the file, its closing quote missing");
        const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        // A CR LF pair is counted at its LF, and a CR without LF counts by itself.
        for (std::size_t i = at_; i < quote; ++i)
          if (data[i] == '\n' || (data[i] == '\r' && (i + 1 == size || data[i + 1] != '\n'))) ++line_;
        at_ = quote + 1;
        // The stretch appended includes the first quote of the pair, and from then skips the
        // second: "a""b" adds a" and later b, giving a"b.
        if (at_ < size && data[at_] == '"') {
          // A doubled quote: the field's text goes on with one.
          unquoted_.append(data + from, at_ - from);
          doubled = true;
          from = ++at_;
          continue;
        }
        if (doubled) {
          unquoted_.append(data + from, quote - from);
          pieces_.push_back({true, unquotedFirst, unquoted_.size() - unquotedFirst});
        } else {
          pieces_.push_back({false, from, quote - from});
        }
        break;
      }
      // Without a further line end, find_first_of gives npos, and substr cuts the overlong length
      // at the end of the text.
      if (at_ < size && data[at_] != delimiter && !IsLineEnd(data[at_]))
        Refuse(line_, "text after the closing quote of a field: " +
                          QuotedStart(text_.substr(at_, text_.find_first_of("\r\n", at_) - at_), 16));
    } else {
      const std::size_t from = at_;
      while (at_ < size && data[at_] != delimiter && !IsLineEnd(data[at_])) ++at_;
      pieces_.push_back({false, from, at_ - from});
    }
    if (at_ < size && data[at_] == delimiter) {
      ++at_;
      continue;
    }
    // Taken before EndLine moves at_ past the line end, which is not part of the record's text.
    recordText_ = text_.substr(recordFirst, at_ - recordFirst);
    EndLine();
    break;
  }
  // Views into unquoted_ are made only now, since appending to it may move its storage.
  for (const Piece& piece : pieces_)
    fields.push_back(piece.unquoted ? std::string_view(unquoted_).substr(piece.first, piece.size)
                                    : text_.substr(piece.first, piece.size));
  return true;
}

void DelimitedTable::RequireHeaderWidth(const std::vector<std::string_view>& fields) const {
  // The field count is also the index of the first missing column: 2 fields under the header a,b,c
  // name "c". recordLine_ is used because line_ has already moved on.
  if (fields.size() < header_.size())
    Refuse(recordLine_, "the row ends after " + std::to_string(fields.size()) + " of the header's " +
                            std::to_string(header_.size()) + " fields, without the column " +
                            Quoted(header_[fields.size()]));
  if (fields.size() > header_.size())
    Refuse(recordLine_, "the row holds " + std::to_string(fields.size()) + " fields, more than the header's " +
                            std::to_string(header_.size()) + ": the first beyond them is " +
                            QuotedStart(fields[header_.size()]));
}

namespace {

// Tables far larger than memory are refused before they are read.
constexpr std::uint64_t kMostTableBytes = std::uint64_t{1} << 36;

}  // namespace

std::string ReadTableText(const std::string& path) {
  errno = 0;
  const OpenFile file(std::fopen(path.c_str(), "rb"));
  if (!file) throw RunError(SystemFailure("cannot open", path, errno));
  std::string text;
  std::error_code unknown;
  const std::uintmax_t size = std::filesystem::file_size(path, unknown);
  // The size only saves reallocations; the loop below reads until fread gives nothing, whatever
  // size was reported.
  if (!unknown && size < kMostTableBytes && size < text.max_size()) text.reserve(static_cast<std::size_t>(size) + 1);
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    text.append(buffer, got);
    if (text.size() > kMostTableBytes) throw RunError(path + ": longer than 64 GiB, more than a table can be here");
  }
  // fread returns 0 both at the end of the file and on an error, and ferror tells them apart.
  if (std::ferror(file.get())) throw RunError(SystemFailure("cannot read", path, errno));
  return text;
}

CellKind ReadCell(std::string_view cell, char delimiter, double& value) {
  if (ReadNumber(cell, value)) return CellKind::Number;
  // Only spaces count as blank here, so a cell holding just a tab is Other.
  if (cell.find_first_not_of(' ') == std::string_view::npos) return CellKind::Empty;
  if (delimiter != ';') return CellKind::Other;
  const std::size_t comma = cell.find(',');
  // Both "1,234,567" and "1.234,5" are Other. The limit of 64 bytes, blanks included, keeps the
  // copy within pointed.
  if (comma == std::string_view::npos || cell.find(',', comma + 1) != std::string_view::npos ||
      cell.find('.') != std::string_view::npos || cell.size() > 64)
    return CellKind::Other;
  char pointed[64];
  cell.copy(pointed, cell.size());
  // "5,3" is read as "5.3", through the same ReadNumber as any other cell.
  pointed[comma] = '.';
  return ReadNumber(std::string_view(pointed, cell.size()), value) ? CellKind::Number : CellKind::Other;
}

// Delimited text tables with a header row, as spreadsheets save them: the
// fields separated by commas, semicolons or tabs, quoted as RFC 4180 quotes
// them, lines ended by LF, CR LF or CR.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How a table is written: its delimiter (told from the header line) and the
// line end of its header line ("\n" when the header is the whole text).
struct TableDialect {
  char delimiter = ',';
  std::string lineEnd = "\n";
};

// The delimiter of a table whose text starts with header: whichever of
// comma, semicolon and tab occurs most often outside quotes in the header
// line, comma when none does. Throws RunError "PATH: line L: ..." naming
// the counts when two of them occur equally often.
char TableDelimiter(std::string_view text, const std::string& path);

// A table's records, read one at a time from its text.
//
// A field that starts with a double quote is quoted: it runs to the next
// double quote that is not doubled, a doubled one stands for one, and
// delimiters and line ends inside it are its own. After its closing quote
// comes a delimiter, a line end or the end of the text, or the text is
// refused. A double quote inside an unquoted field is an ordinary character.
// An empty line (nothing before its line end) is no record and is passed
// over; the first record is the header.
class DelimitedTable {
 public:
  // text is the table's whole text with any byte-order mark removed; it
  // must outlive the object. path names the file in messages. Reads the
  // header, after telling the delimiter from it.
  DelimitedTable(std::string_view text, std::string path);

  const TableDialect& dialect() const { return dialect_; }
  const std::vector<std::string>& header() const { return header_; }
  std::size_t headerLine() const { return headerLine_; }

  // Reads the next record's fields into fields; false, and fields empty,
  // after the last. The views stay valid until the next call. Throws
  // RunError "PATH: line L: ..." for a quoted field that goes on to the end
  // of the text or has text after its closing quote.
  bool NextRecord(std::vector<std::string_view>& fields);

  // The line on which the record last read begins, counted from 1.
  std::size_t recordLine() const { return recordLine_; }

  // The text of the record last read as it stands in the table, quotes and
  // all, without its line end.
  std::string_view recordText() const { return recordText_; }

  // Throws RunError "PATH: line L: ..." when the record last read, whose
  // fields are given, has fewer or more fields than the header.
  void RequireHeaderWidth(const std::vector<std::string_view>& fields) const;

  // How far into the text reading has come: for a reader's progress.
  std::size_t offset() const { return at_; }

 private:
  [[noreturn]] void Refuse(std::size_t line, const std::string& what) const;
  void EndLine();

  std::string_view text_;
  std::string path_;
  TableDialect dialect_;
  std::vector<std::string> header_;
  std::size_t headerLine_ = 1;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t recordLine_ = 0;
  std::string_view recordText_;
  // Quoted fields with doubled quotes, without them; and where each field
  // of the record lies, in the text or here.
  std::string unquoted_;
  struct Piece {
    bool unquoted;
    std::size_t first, size;
  };
  std::vector<Piece> pieces_;
};

// The whole text of the table file at path, read as it stands (binary).
// Throws RunError when it cannot be read, or is larger than a table can be
// here.
std::string ReadTableText(const std::string& path);

// What a cell holds: a number, nothing (no text, or only blanks), or other
// text.
enum class CellKind { Number, Empty, Other };

// The value of a table's cell: a number of the column files' grammar with
// blanks around it allowed, read as the column files are, so that a value
// has the same bits in both. In a table separated by semicolons a cell may
// also use the decimal comma ("5,3"): one comma and no full stop. value is
// set for a Number, an infinity when it lies beyond a double's range.
CellKind ReadCell(std::string_view cell, char delimiter, double& value);

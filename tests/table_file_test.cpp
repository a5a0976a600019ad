// The table file: written and read back to the same bits by its own reader,
// refused with one line when it is not what an import writes, and compared
// across the sets of one import.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "error.h"
#include "table_file.h"

namespace {

// Pins down the table file's writer, its reader and the comparison of two tables. Example supplies
// one table; the round trip turns it into text and parses it back, the refusal test spoils that
// same text in one place per case, and the last test alters copies of the table itself. Only the
// test of another writer's JSON uses text made by hand. Doubles are compared through their 64-bit
// patterns where the sign of zero or the last digit matters, since == takes -0.0 and 0.0 as equal.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The values are picked to strain the text form, and the refusal cases search for them literally,
// so a change here can leave a case with nothing to replace.
TableFile Example() {
  TableFile table;
  table.source = "plants \"2026\".csv";
  table.set = "validation";
  // The first name is plain; the second holds non-ASCII letters and a tab, which must be escaped.
  // The bounds cover negative zero, the smallest subnormal, the largest finite double, a large
  // negative number and 0.30000000000000004, which needs 17 digits to come back as itself.
  table.columns = {{"temperature", "input", "i1.txt", -0.0, 0.1},
                   {"größe\t(cm)", "input", "i2.txt", 5e-324, 1.7976931348623157e308},
                   {"yield", "target", "o1.txt", -123456789012345680000.0, 0.30000000000000004}};
  table.otherColumns = {"id", "date"};
  // The largest 64-bit value, 2^64 - 1: a reader that went through a double would lose its low
  // digits, and one more is the refused seed below.
  table.seed = 18446744073709551615u;
  table.validation = 0.15;
  table.test = 0.0;
  table.records = 40;
  table.kept = 38;
  // Gives 1, 3, ..., 39, twenty records. Numbers count from 0, so 39 is the last that 40 records
  // allow.
  for (std::uint64_t r = 1; r < 40; r += 2) table.setRecords.push_back(r);
  return table;
}

TEST(TableFile, ReadsBackEveryFieldAndEveryBit) {
  const TableFile written = Example();
  const TableFile read = ParseTableFile(TableFileText(written), "table.json");
  EXPECT_EQ(read.source, written.source);
  EXPECT_EQ(read.set, written.set);
  // Asserted rather than expected, because the loop indexes both vectors by the size of one.
  ASSERT_EQ(read.columns.size(), written.columns.size());
  for (std::size_t k = 0; k < read.columns.size(); ++k) {
    EXPECT_EQ(read.columns[k].name, written.columns[k].name);
    EXPECT_EQ(read.columns[k].role, written.columns[k].role);
    EXPECT_EQ(read.columns[k].file, written.columns[k].file);
    EXPECT_EQ(Bits(read.columns[k].min), Bits(written.columns[k].min)) << k;
    EXPECT_EQ(Bits(read.columns[k].max), Bits(written.columns[k].max)) << k;
  }
  EXPECT_EQ(read.otherColumns, written.otherColumns);
  EXPECT_EQ(read.seed, written.seed);
  EXPECT_EQ(Bits(read.validation), Bits(0.15));
  EXPECT_EQ(Bits(read.test), Bits(0.0));
  EXPECT_EQ(read.records, 40u);
  EXPECT_EQ(read.kept, 38u);
  EXPECT_EQ(read.setRecords, written.setRecords);
  EXPECT_TRUE(FromTheSameImport(read, written));
}

// What another careful JSON writer may give: other blanks, escapes of any
// character, members in another order, integers for the fractions.
TEST(TableFile, ReadsWhatAnotherJsonWriterGives) {
  const std::string text =
      "{\"set_records\":[0,2],\"kept\":3,\"records\":3,\"test\":0,\"validation\":0.5,\"seed\":7,"
      "\"rule\":\"" +
      std::string(TableFile::kRule) +
      "\",\"other_columns\":[],"
      "\"columns\":[{\"max\":2E0,\"min\":-1,\"file\":\"i1.txt\",\"role\":\"input\",\"name\":\"a\\u00e9\\ud83d\\ude00\\/"
      "\"},"
      "{\"name\":\"b\",\"role\":\"target\",\"file\":\"o1.txt\",\"min\":0.5,\"max\":1e1}],"
      "\"set\":\"test\",\"source\":\"t.csv\",\"version\":1,\"format\":\"nettrain-table\"}\r\n";
  const TableFile read = ParseTableFile(text, "t");
  ASSERT_EQ(read.columns.size(), 2u);
  EXPECT_EQ(read.columns[0].name, "a\xc3\xa9\xf0\x9f\x98\x80/");
  EXPECT_EQ(read.columns[0].min, -1.0);
  EXPECT_EQ(read.columns[0].max, 2.0);
  EXPECT_EQ(read.columns[1].max, 10.0);
  EXPECT_EQ(read.setRecords, (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(read.validation, 0.5);
}

// Each case spoils the text of a good file and names what the message says.
TEST(TableFile, BadFilesAreRefusedWithWhatIsWrong) {
  const std::string text = TableFileText(Example());
  // Changes the first match in a fresh copy of the text. The expectation names a pattern that is
  // not there before replace throws std::out_of_range for npos.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string spoiled = text;
    const std::size_t at = spoiled.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return spoiled.replace(at, from.size(), to);
  };
  struct Case {
    const char* name;
    std::string text;
    // The start of the expected message; what follows it is left open.
    std::string message;
  };
  // Several cases change more than seems needed, or less, so that one rule alone is broken. "no
  // target" also renames the file to i3.txt, which keeps the input files in sequence. With 39
  // records, the 38 kept still fit, but record 39 does not. The fractions 0.15 and 0.85 sum to
  // exactly 1, which is already too much. "yield" among the other columns shows that names must be
  // unique across both lists.
  const Case cases[] = {
      {"empty", "", "t: expected '{', found the end of the text"},
      {"cut short", text.substr(0, text.size() / 2), "t: expected"},
      {"text after it", text + "{}", "t: text follows the object"},
      {"another format", replaced("\"nettrain-table\"", "\"nettrain-network\""),
       "t: the format is \"nettrain-network\", not \"nettrain-table\""},
      {"another version", replaced("\"version\": 1", "\"version\": 2"), "t: the version is 2, not 1"},
      {"a member twice", replaced("\"seed\"", "\"test\": 0.1, \"seed\""), "t: \"test\" is given twice"},
      {"an unknown member", replaced("\"seed\"", "\"shuffle\": 1, \"seed\""), "t: unknown member \"shuffle\""},
      {"a member missing", replaced("\"kept\": 38,", ""), "t: there is no \"kept\""},
      {"another rule", replaced("min and max of", "mean and deviation of"), "t: the rule is \"mean and deviation"},
      {"a set of another name", replaced("\"validation\",", "\"check\","), "t: the set \"check\" is none of"},
      {"a role of another name", replaced("\"role\": \"target\"", "\"role\": \"output\""),
       "t: column \"yield\" has the role \"output\", neither input nor target"},
      {"files out of place", replaced("\"i2.txt\"", "\"i3.txt\""),
       "t: column \"gr\\xc3\\xb6\\xc3\\x9fe\\x09(cm)\" has the file \"i3.txt\", not i2.txt"},
      {"no target", replaced("\"role\": \"target\", \"file\": \"o1.txt\"", "\"role\": \"input\", \"file\": \"i3.txt\""),
       "t: the columns need at least one input and one target"},
      {"a column without its max", replaced(", \"max\": 0.1}", "}"), "t: columns[0] lacks one of"},
      {"min not below max", replaced("\"max\": 0.1", "\"max\": -0.0"),
       "t: column \"temperature\" has a min that is not below"},
      {"a name twice", replaced("\"date\"", "\"yield\""), "t: the column name \"yield\" is given twice"},
      {"a number beyond a double", replaced("\"max\": 0.1", "\"max\": 1e400"), "t: columns[0].max is beyond the range"},
      {"a number of another grammar", replaced("\"max\": 0.1", "\"max\": .1"), "t: expected a number"},
      {"a leading zero", replaced("\"max\": 0.1", "\"max\": 00.1"), "t: expected a number"},
      {"a seed beyond 64 bits", replaced("18446744073709551615", "18446744073709551616"), "t: seed is not a whole"},
      {"a negative record", replaced("\"records\": 40", "\"records\": -40"), "t: records is not a whole"},
      {"fractions summing to 1", replaced("\"test\": 0.0", "\"test\": 0.85"),
       "t: the fractions of validation and test"},
      {"records out of order", replaced("[\n    1, 3,", "[\n    3, 1,"), "t: the set records are not distinct"},
      {"a record beyond the table", replaced("\"records\": 40", "\"records\": 39"), "t: the set records are not"},
      {"more kept than read", replaced("\"kept\": 38", "\"kept\": 41"), "t: more records are kept than"},
      {"a control character in a string", replaced("plants", "pl\x01nts"), "t: a string holds a control character"},
      {"a lone surrogate", replaced("plants", "\\ud800plants"), "t: a string holds a lone high surrogate"},
      {"an unknown escape", replaced("plants", "\\qplants"), "t: a string holds the unknown escape \\q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ParseTableFile(c.text, "t");
      // Reached when the parser accepts the spoiled text.
      ADD_FAILURE() << "was read";
    } catch (const RunError& failure) {
      const std::string message = failure.what();
      EXPECT_EQ(message.substr(0, c.message.size()), c.message);
      // Holds even where the table's own text is quoted: the message shows a tab as \x09.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

TEST(TableFile, TheSetsOfOneImportAreFromTheSameImportAndNoOther) {
  // The sibling differs in its set and its records, the two things that may vary within one
  // import.
  const TableFile a = Example();
  TableFile sibling = a;
  sibling.set = "training";
  sibling.setRecords = {0, 2, 4};
  EXPECT_TRUE(FromTheSameImport(a, sibling));
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(TableFile&);
  };
  // Setting test to -0.0, or the first min from -0.0 to 0.0, changes just the sign bit, so a
  // comparison with == would miss both. 0.3 is the double next below 0.30000000000000004.
  const Case cases[] = {
      {"source", [](TableFile& t) { t.source = "other.csv"; }},
      {"seed", [](TableFile& t) { t.seed = 2; }},
      {"validation", [](TableFile& t) { t.validation = 0.2; }},
      {"test as -0.0", [](TableFile& t) { t.test = -0.0; }},
      {"records", [](TableFile& t) { t.records = 41; }},
      {"kept", [](TableFile& t) { t.kept = 37; }},
      {"a min by one bit", [](TableFile& t) { t.columns[0].min = 0.0; }},
      {"a max by one bit", [](TableFile& t) { t.columns[2].max = 0.3; }},
      {"a name", [](TableFile& t) { t.columns[1].name = "size"; }},
      {"a column more",
       [](TableFile& t) {
         t.columns.push_back({"x", "target", "o2.txt", 0, 1});
       }},
      {"other columns", [](TableFile& t) { t.otherColumns.pop_back(); }},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so changes do not add up and a failure points to one field.
    TableFile other = a;
    c.change(other);
    EXPECT_FALSE(FromTheSameImport(a, other)) << c.name;
  }
}

}  // namespace

// The one option grammar of the programs: both forms of a value, "--" and
// the operands, and one line, with what was not understood quoted, for each
// kind of argument that cannot be read.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const Option kKnown[] = {{"help"}, {"version"}, {"fixed"}, {"svg", "a file name"}, {"digits", "a number"}};

using Options = std::vector<std::pair<std::string, std::string>>;

TEST(ReadCommandLine, ReadsTheGrammar) {
  struct Case {
    std::vector<std::string> arguments;
    Options options;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {{"dir"}, {}, {"dir"}},
      {{"--svg", "a.svg", "dir"}, {{"svg", "a.svg"}}, {"dir"}},
      {{"dir", "--svg=a.svg"}, {{"svg", "a.svg"}}, {"dir"}},
      // The value is the next argument whatever it looks like, or all after
      // the first "=".
      {{"--svg", "--fixed"}, {{"svg", "--fixed"}}, {}},
      {{"--svg=a=b.svg"}, {{"svg", "a=b.svg"}}, {}},
      {{"--fixed", "--digits=3", "--digits", "4"}, {{"fixed", ""}, {"digits", "3"}, {"digits", "4"}}, {}},
      {{"--", "--fixed", "--", "-x"}, {}, {"--fixed", "--", "-x"}},
      {{"-", "--fixed"}, {{"fixed", ""}}, {"-"}},
      {{"-h", "dir"}, {{"help", ""}}, {"dir"}},
      {{""}, {}, {""}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += " '" + a + "'";
    SCOPED_TRACE(shown);
    const CommandLine line = ReadCommandLine(c.arguments, kKnown);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.options, c.options);
    EXPECT_EQ(line.operands, c.operands);
  }
  const CommandLine twice = ReadCommandLine({"--digits=3", "--digits", "4"}, kKnown);
  EXPECT_TRUE(twice.Has("digits"));
  EXPECT_EQ(twice.Value("digits"), "4");
  EXPECT_FALSE(twice.Has("svg"));
  EXPECT_EQ(twice.Value("svg"), "");
}

TEST(ReadCommandLine, StopsAtTheFirstArgumentNotUnderstood) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--fix", "dir"}, "unknown option \"--fix\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--svgfile=a.svg"}, "unknown option \"--svgfile=a.svg\""},
      {{"---svg", "a"}, "unknown option \"---svg\""},
      {{"-fixed"}, "unknown option \"-fixed\""},
      {{"--\xff\n"}, "unknown option \"--\\xff\\x0a\""},
      {{"--fixed=yes"}, "--fixed takes no value, not \"yes\""},
      {{"--svg"}, "--svg needs a file name"},
      {{"--svg="}, "--svg needs a file name"},
      {{"--svg", ""}, "--svg needs a file name"},
      {{"--fix", "--svg"}, "unknown option \"--fix\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(ReadCommandLine(c.arguments, kKnown).error, c.error);
  }
  // A program without --help has no -h either.
  const Option flagOnly[] = {{"fixed"}};
  EXPECT_EQ(ReadCommandLine({"-h"}, flagOnly).error, "unknown option \"-h\"");
}

}  // namespace

// The data directory as the prompt reads it from the line typed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "error.h"
#include "prompt.h"
#include "support.h"

namespace {

// What ReadDataDirectory gives for input, or "(none)" when the input ends
// first.
std::string DirectoryRead(const std::string& input) {
  ScratchDirectory dir;
  WriteFile(dir / "input", input);
  std::FILE* file = std::fopen((dir / "input").c_str(), "rb");
  std::string directory;
  const bool read = ReadDataDirectory(file, directory);
  std::fclose(file);
  return read ? directory : "(none)";
}

TEST(Prompt, TakesTheWholeLineLessBlanksAndOnePairOfQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"data\n", "data/"},
      {"/srv/my data\n", "/srv/my data/"},
      {"  /srv/my data \t \r\n", "/srv/my data/"},
      {"\n \t\n\r\n  data\nnext\n", "data/"},
      {"\"C:/data/run 1\"\r\n", "C:/data/run 1/"},
      {"\"/srv/data\"", "/srv/data/"},
      {"  \" spaced \"  \n", " spaced /"},
      {"\"\"quoted twice\"\"\n", "\"quoted twice\"/"},
      {"\"lone quote\n", "\"lone quote/"},
      {"D:/\n", "D:/"},
      {"/srv/data/\n", "/srv/data/"},
      {"data", "data/"},
      {"", "(none)"},
      {" \n\t\r\n \n", "(none)"},
#ifdef _WIN32
      // The forms that Windows gives: a backslash ends a directory as a slash
      // does, and Explorer's "Copy as path" quotes the path.
      {"\"C:\\Users\\John Smith\\data\"\r\n", "C:\\Users\\John Smith\\data/"},
      {"C:\\data\\\r\n", "C:\\data\\"},
      {"D:\\\r\n", "D:\\"},
      {"\\\\server\\share\\run 1\r\n", "\\\\server\\share\\run 1/"},
#else
      // Elsewhere a backslash is a character of a name like any other.
      {"data\\\n", "data\\/"},
#endif
  };
  for (const auto& [typed, directory] : cases) EXPECT_EQ(DirectoryRead(typed), directory) << Quoted(typed);
}

TEST(Prompt, QuotesAroundNothingEndTheRun) {
  for (const char* typed : {"\"\"\n", "  \"\" \r\n"}) {
    try {
      DirectoryRead(typed);
      ADD_FAILURE() << "no error for " << Quoted(typed);
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()), "no data directory was given: the line held only a pair of double quotes");
    }
  }
}

TEST(Prompt, EndlessLineEndsTheRun) {
  try {
    DirectoryRead(std::string(kLongestTypedLine + 1, 'x'));
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()),
              "no data directory was given: the input holds 65536 bytes without a line end, "
              "more than any directory's name");
  }
  EXPECT_EQ(DirectoryRead(std::string(kLongestTypedLine, 'x') + "\n").size(), kLongestTypedLine + 1);
}

}  // namespace

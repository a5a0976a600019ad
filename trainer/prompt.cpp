/*
 * Reads typed input byte by byte up to the first line with content, strips blanks and one pair of
 * quotes, and adds a separator, so that a file name can be appended directly. directory is written
 * only on success.
 */
#include "prompt.h"

#include <algorithm>

#include "dataset.h"
#include "error.h"

bool ReadDataDirectory(std::FILE* input, std::string& directory) {
  std::string line;
  for (int c = std::getc(input); c != EOF; c = std::getc(input)) {
    if (c != '\n') {
      // Checked before the push, so line never grows beyond the limit.
      if (line.size() == kLongestTypedLine)
        throw RunError("no data directory was given: the input holds " + std::to_string(kLongestTypedLine) +
                       " bytes without a line end, more than any directory's name");
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (!std::all_of(line.begin(), line.end(), IsBlank)) break;
    line.clear();
  }
  // A last line without a newline arrives here too, since the loop also ends at EOF.
  std::size_t first = 0, end = line.size();
  while (first < end && IsBlank(line[first])) ++first;
  while (end > first && IsBlank(line[end - 1])) --end;
  if (first == end) return false;
  if (end - first >= 2 && line[first] == '"' && line[end - 1] == '"') {
    ++first;
    --end;
  }
  // Quotes around nothing name no directory; "/" would be the root.
  if (first == end) throw RunError("no data directory was given: the line held only a pair of double quotes");
  directory = line.substr(first, end - first);
  const char last = directory.back();
#if defined(_WIN32)
  const bool separated = last == '/' || last == '\\';
#else
  const bool separated = last == '/';
#endif
  if (!separated) directory += '/';
  return true;
}

// The trainer's prompt: the data directory as the user types it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads the data directory that the user typed at the prompt: the first line
// of input that holds more than blanks, the whole line less its leading and
// trailing blanks (a CR among them) and one pair of double quotes around it,
// as Windows' "Copy as path" writes them. Sets directory to it followed by
// "/", unless it ends in "/" already (or "\\" on Windows). False when the
// input ends before such a line; a RunError when the line holds only a pair
// of double quotes. No directory is as long as
// kLongestTypedLine bytes: input that goes on that long without a line end
// (a device, a file of another kind) ends the run with a RunError.
constexpr std::size_t kLongestTypedLine = 1 << 16;
bool ReadDataDirectory(std::FILE* input, std::string& directory);

// The one error type of the programs: whatever ends a run early travels as a
// RunError up to main, which prints its text as one line and returns 1.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what> <path>: <reason from errno>", for failures of the C library's I/O.
std::string SystemFailure(const std::string& what, const std::string& path, int error_number);

// text in double quotes, as a message shows it: printable ASCII as it is
// (with \" and \\), every other byte as \xNN.
std::string Quoted(std::string_view text);

// The start of text as a message shows it: its first most bytes Quoted, and
// "..." after the quotes when there was more.
std::string QuotedStart(std::string_view text, std::size_t most = 24);

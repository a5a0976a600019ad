// The one error type of the trainers: whatever ends a run early travels as a
// RunError up to main, which prints its text as one line and returns 1.
#pragma once

#include <stdexcept>
#include <string>

class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what> <path>: <reason from errno>", for failures of the C library's I/O.
std::string SystemFailure(const std::string& what, const std::string& path, int error_number);

// Hands what was written to standard output on; throws RunError when it
// cannot take it.
void FlushStandardOutput();

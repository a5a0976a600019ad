// The one error type of the trainers: whatever ends a run early travels as a
// RunError up to main, which prints its text as one line and returns 1.
#pragma once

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

// The name that Warn puts before its lines; the trainers' road sets it.
void SetProgramName(const char* program);

// One line on standard error: "<program>: warning: <text>".
void Warn(const std::string& text);

// Hands what was written to standard output on; throws RunError when it
// cannot take it.
void FlushStandardOutput();

// The same for text that stops inside a line, as the progress lines do (each
// begins with its line end). A failure reported after it ends that line
// first, so that the message starts a line of its own.
void FlushStandardOutputInLine();

// Ends the line that FlushStandardOutputInLine left open, if one is.
void EndOpenLine();

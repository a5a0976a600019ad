// Standard output and standard error as every program of the project uses
// them: warnings in one form, and standard output's failures as RunErrors.
#pragma once

#include <string>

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

// What every program of the project does around its work: the exit status
// and the one line of a failure, --help and --version, the console window.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Runs whole, the whole of a program's main, and returns what it returns. A
// block put by at the start is given back at the first allocation that
// fails, so that the failure can still travel as std::bad_alloc and be told
// when memory is all but gone; one that whole does not catch itself (in
// reading the command line, say) ends the program with the one line
// "<program>: out of memory" and exit status 1, as RunProgram's do.
int ProgramMain(const char* program, const std::function<int()>& whole);

// Runs body and returns the exit status: 0 when it finished and standard
// output took everything written to it, 1 after one line on standard error
// naming what failed (which starts a line of its own on a terminal: a
// progress line left open is ended first). Either way it then holds a console
// window of the program's own open (HoldOwnConsoleWindow).
int RunProgram(const char* program, const std::function<void()>& body);

// A command line that the program cannot use: one line on standard error,
// "<program>: <error> (<usage>)", then, as RunProgram does, the console
// window of the program's own held open. Returns the exit status, 2.
int UsageError(const char* program, const std::string& error, const char* usage);

// Hands on to standard output what a program printed for --help or
// --version: the exit status, 0, or 1 after one line naming the failure
// when standard output cannot take it.
int WrittenOrTold(const char* program);

// The project's version, as CMake's project() sets it.
const char* ProgramVersion();

// The version line of a program, "<program> <version>", and its line end.
std::string VersionLine(const char* program);

// Answers --help with help and --version with version, whichever comes first
// among the arguments before "--" (on Windows "/?" is --help as well): prints it and
// gives the exit status, 0, or 1 after a message when standard output cannot
// take it. Reads
// nothing and touches no file. Without either, nothing: the other arguments
// are for the program to ignore or read.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* program, const std::string& help,
                                       const std::string& version);

// On Windows, when the program is the only one attached to its console and
// both standard input and output are that console, as when it was started by
// a double-click, asks for Enter before returning, so that the window does
// not close over the last line or an error message. Elsewhere, and in a
// console that was there before the program, nothing.
void HoldOwnConsoleWindow();

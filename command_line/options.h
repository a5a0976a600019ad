// The one grammar of the options of every program that takes them:
//
//   --name          an option without a value
//   --name VALUE    an option with a value, which is the next argument
//   --name=VALUE    the same in one argument
//   --              ends the options: every later argument is an operand
//
// Any other argument that begins with "-" and is more than "-" is an option
// that the program does not know; every argument that does not is an
// operand. -h is --help, and so is /? on Windows, where the program knows
// --help. Whatever is not understood is shown Quoted (error.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An option that a program knows: its name without the dashes, and what its
// value is ("a file name"), or nullptr for an option without a value.
struct Option {
  std::string_view name;
  const char* value = nullptr;
};

// The command line as the grammar reads it.
struct CommandLine {
  // The options given, each with its value ("" for none), in their order.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
  // The first argument not understood, in one line; empty when all were.
  std::string error;

  bool Has(std::string_view name) const;
  // The value of the last of the options called name; "" when none is given.
  std::string Value(std::string_view name) const;
};

// Reads arguments, the command line after the program's name, with the
// options known. It stops at the first argument that it cannot read: an
// unknown option, a value given to an option that takes none, or an option
// that needs a value and has none or an empty one.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments, std::span<const Option> known);

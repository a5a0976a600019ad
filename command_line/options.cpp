/*
 * Sorts a program's arguments into options and operands in one pass from left to right, and
 * answers lookups on the result by scanning the stored pairs. A misread argument throws nothing:
 * it sets error and leaves what came before it in place, so error must be checked before the rest
 * is used.
 */
#include "options.h"

#include <algorithm>

#include "error.h"

bool CommandLine::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& option) { return option.first == name; });
}

std::string CommandLine::Value(std::string_view name) const {
  for (auto option = options.rbegin(); option != options.rend(); ++option)
    if (option->first == name) return option->second;
  return "";
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments, std::span<const Option> known) {
  CommandLine line;
  const auto find = [&](std::string_view name) {
    return std::find_if(known.begin(), known.end(), [&](const Option& option) { return option.name == name; });
  };
  const bool knowsHelp = find("help") != known.end();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      line.operands.insert(line.operands.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           arguments.end());
      break;
    }
    bool isHelp = argument == "-h";
#if defined(_WIN32)
    isHelp = isHelp || argument == "/?";
#endif
    // Where help is not known, -h falls through and ends as an unknown option.
    if (isHelp && knowsHelp) {
      line.options.emplace_back("help", "");
      continue;
    }
    if (argument.size() < 2 || argument[0] != '-') {
      line.operands.push_back(argument);
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without "=", equals is npos and substr takes the whole argument; "--out=a=b" splits at the
    // first "=" into "--out" and "a=b".
    const std::string_view name = std::string_view(argument).substr(0, equals);
    const auto option = name.starts_with("--") ? find(name.substr(2)) : known.end();
    if (option == known.end()) {
      line.error = "unknown option " + Quoted(argument);
      return line;
    }
    const std::string spelled(name);
    if (option->value == nullptr) {
      if (equals != std::string::npos) {
        line.error = spelled + " takes no value, not " + Quoted(argument.substr(equals + 1));
        return line;
      }
      line.options.emplace_back(option->name, "");
      continue;
    }
    std::string value;
    if (equals != std::string::npos)
      value = argument.substr(equals + 1);
    else if (i + 1 < arguments.size())
      value = arguments[++i];
    if (value.empty()) {
      line.error = spelled + " needs " + option->value;
      return line;
    }
    line.options.emplace_back(option->name, std::move(value));
  }
  return line;
}

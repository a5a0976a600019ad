/*
 * Composes the text of error messages, escaping foreign bytes so that a quoted piece stays on one
 * line of printable ASCII.
 */
#include "error.h"

#include <cstring>

std::string SystemFailure(const std::string& what, const std::string& path, int error_number) {
  std::string text = what + " " + path;
  // With an error number of 0 there is no reason to give, and the text ends after the path.
  if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
  return text;
}

std::string Quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      quoted += c;
    } else {
      // The high four bits come first: a line feed, byte 0x0a, becomes \x0a.
      quoted += "\\x";
      quoted += hex[byte >> 4];
      quoted += hex[byte & 0xf];
    }
  }
  return quoted + '"';
}

std::string QuotedStart(std::string_view text, std::size_t most) {
  return Quoted(text.substr(0, most)) + (text.size() > most ? "..." : "");
}

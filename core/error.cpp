#include "error.h"

#include <cstring>

std::string SystemFailure(const std::string& what, const std::string& path, int error_number) {
  std::string text = what + " " + path;
  if (error_number != 0) text += std::string(": ") + std::strerror(error_number);
  return text;
}

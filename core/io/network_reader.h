// Reading a network file back (network_file.h), with nlohmann-json.
#pragma once

#include <cstddef>
#include <string>

#include "network_file.h"

// The longest network file that is read: far more than the largest shape
// any program here trains needs.
constexpr std::size_t kLongestNetworkFile = std::size_t{1} << 30;

// Reads and checks the network file at path: JSON of the format and version
// that NetworkFileText writes, a shape of positive counts, the sigmoid
// activation, and exactly the parameters the shape asks for, every one a
// finite number, both for the last pass and the best iteration. Each number
// is its own text converted by std::from_chars, so the doubles are those that
// were written. Throws RunError "PATH: what is wrong".
NetworkFile ReadNetworkFile(const std::string& path);

// The same for a file's text; what is wrong is named after "where: ".
NetworkFile ParseNetworkFile(const std::string& text, const std::string& where);

// The result files' lines: each output of every sample as "%f" prints it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Appends value as "%f" writes it (six digits after the decimal point), and
// a line end.
void AppendResultLine(std::string& text, double value);

// The same for values[0], values[stride], ... values[(count - 1) * stride],
// one line each: many lines at once go faster than one by one.
void AppendResultLines(std::string& text, const double* values, std::size_t count, std::size_t stride);

// The texts of the result files: for each column c of the rows x columns
// matrix a2 (row-major, one row per sample), one result line per row.
std::vector<std::string> ResultTexts(const double* a2, int rows, int columns);

// How many values of a2's first rows x columns are a NaN or an infinity.
int CountNonFinite(const double* a2, int rows, int columns);

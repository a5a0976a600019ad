// The road that both trainers run once they know their data directory.
#pragma once

#include <functional>
#include <string>

#include "row_matrices.h"

// Loads the five column files from directory (which ends in "/"), creates
// ans, the data matrices and the starting parameters with b1 at
// hiddenBiasStart, and trains with settings. openFailureNote goes after the
// reason when a column file cannot be opened.
void TrainOnDirectory(const std::string& directory, double hiddenBiasStart, const TrainingSettings& settings,
                      const char* program, const std::string& openFailureNote = "");

// Runs body and returns the exit status: 0 when it finished and standard
// output took everything written to it, 1 after one line on standard error
// naming what failed (which starts a line of its own on a terminal: a
// progress line left open is ended first).
int RunTrainer(const char* program, const std::function<void()>& body);

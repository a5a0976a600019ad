// The two result files of a run, replaced together: a run that fails or is
// interrupted leaves the previous results as they were, and no reader ever
// sees a partly written one.
#pragma once

#include <string>

// Appends value as "%f" writes it (six digits after the decimal point), and
// a line end.
void AppendResultLine(std::string& text, double value);

// Each result goes first into a temporary beside its file, named for it with
// PartialSuffix appended, and is renamed over the file's name once both were
// written, flushed and closed without error. A temporary left by a killed run
// is simply replaced.
class ResultFiles {
 public:
  static constexpr const char* PartialSuffix = ".partial";

  // Refuses a result name that is a directory and creates both temporaries,
  // so that a place where no result can go fails before the training starts.
  // Until the object goes, SIGINT and SIGTERM (and SIGHUP, and SIGXFSZ where
  // they exist, unless ignored) remove the temporaries before they end the
  // process as they would have. Throws RunError "cannot create PATH: reason".
  ResultFiles(const std::string& path1, const std::string& path2);
  ResultFiles(const ResultFiles&) = delete;
  ResultFiles& operator=(const ResultFiles&) = delete;
  // Removes the temporaries that are left and restores the signals.
  ~ResultFiles();

  // Writes column 0 of the rows x 2 matrix a2, one line per row, to the first
  // result file and column 1 to the second, then replaces both. Throws
  // RunError "cannot write PATH: reason" or "cannot replace PATH: reason".
  void Replace(const double* const* a2, int rows);

 private:
  std::string paths_[2];
  std::string partials_[2];
};

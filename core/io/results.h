// The result files of a run, one per output, replaced together: a run that fails or is
// interrupted leaves the previous results as they were, and no reader ever
// sees a partly written one.
#pragma once

#include <string>
#include <vector>

// Appends value as "%f" writes it (six digits after the decimal point), and
// a line end.
void AppendResultLine(std::string& text, double value);

// Each result goes first into a temporary beside its file, named for it with
// PartialSuffix appended, and is renamed over the file's name once all were
// written, flushed and closed without error. A temporary left by a killed run
// is simply replaced.
class ResultFiles {
 public:
  static constexpr const char* PartialSuffix = ".partial";
  // The most result files of one run: the temporaries that a signal removes
  // are kept in a table of this size.
  static constexpr int kMostFiles = 64;

  // Refuses a result name that is a directory and creates every temporary,
  // so that a place where no result can go fails before the training starts.
  // Until the object goes, SIGINT and SIGTERM (and SIGHUP, and SIGXFSZ where
  // they exist, unless ignored) remove the temporaries before they end the
  // process as they would have. Throws RunError "cannot create PATH: reason".
  // Throws RunError also for no paths or more than kMostFiles.
  explicit ResultFiles(const std::vector<std::string>& paths);
  ResultFiles(const ResultFiles&) = delete;
  ResultFiles& operator=(const ResultFiles&) = delete;
  // Removes the temporaries that are left and restores the signals.
  ~ResultFiles();

  // Writes column i of values, rows x (one column per file) row-major, one
  // line per row, to result file i, then replaces them all. Throws RunError
  // "cannot write PATH: reason" or "cannot replace PATH: reason".
  void Replace(const double* values, int rows);

 private:
  std::vector<std::string> paths_;
  std::vector<std::string> partials_;
};

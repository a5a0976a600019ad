// Sets of files that are replaced together: the result files and the network
// file of a run, the report's picture, the predictions, each set of an
// import. A run that fails or is interrupted leaves the set as it was, no
// reader ever sees a partly written file, and runs that share a directory
// never mix their files or open each other's temporaries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files of one directory, replaced all or nothing.
//
// Each file's text goes first into a temporary beside it, created new under
// a name of its own ("NAME.XXXXXXXX.partial", eight hexadecimal digits) that
// no other run uses: nothing that already exists at a temporary's name is
// opened, followed or truncated. Each temporary is written, synced and
// closed; then the files take their new texts one by one, each earlier file
// first kept under a temporary name of its own, so that a rename that fails
// part way puts back every file that was already replaced.
//
// Creating the temporaries and renaming them happen under an exclusive lock
// on the directory's files (the directory itself on POSIX systems, the file
// ".nettrain.lock" in it on Windows), which every program of the project
// takes before it touches a set in that directory: the files of a set come
// from one run, and a run waits while another holds the lock. Temporaries of
// the set's names that a killed run left are removed under the lock, since
// no live run can own one then.
class FileSet {
 public:
  // Line ends: Text writes them as this system's text files have them (CR LF
  // on Windows), Binary writes the bytes as they are.
  enum class Mode { Text, Binary };

  // The most files of one set: a signal handler finds each temporary in a
  // table of this size, made before any signal can come.
  static constexpr int kMostFiles = 256;

  // paths are in one directory, at most kMostFiles of them. Refuses a name that is
  // a directory and creates and removes each temporary under the lock, so
  // that a place where the files cannot go fails before the work that makes
  // them. Until the
  // object goes, SIGINT and SIGTERM (and SIGHUP, SIGPIPE and SIGXFSZ where
  // they exist, unless ignored) remove the temporaries that exist before they
  // end the process as they would have. Throws RunError "cannot create PATH:
  // reason".
  FileSet(std::vector<std::string> paths, Mode mode);
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;
  // Restores the signals.
  ~FileSet();

  // Gives paths()[i] the text texts[i], all of them or none. Throws RunError
  // "cannot write PATH: reason" or "cannot replace PATH: reason" with every
  // file as it was and no temporary left. A temporary that cannot be removed
  // once the files are in place is told in one warning line (Warn); the next
  // run removes it.
  void Replace(const std::vector<std::string>& texts);

  // The same, where a text that is not there removes the file of its path
  // (when there is one), all together with the others or not at all; a
  // removal that fails is "cannot remove PATH: reason".
  void ReplaceOrRemove(const std::vector<std::optional<std::string>>& texts);

  // The same, where the text of paths()[i] is the pieces[i] one after the
  // other: texts made in parts need not be joined first.
  void ReplaceWithPieces(const std::vector<std::vector<std::string>>& pieces);

  const std::vector<std::string>& paths() const { return paths_; }

  static constexpr const char* PartialSuffix = ".partial";
  static constexpr const char* WindowsLockName = ".nettrain.lock";

 private:
  // texts[i] holds the pieces of the text of paths_[i], or nothing to remove
  // it.
  void Apply(const std::vector<std::optional<std::vector<std::string_view>>>& texts);

  std::vector<std::string> paths_;
  std::string directory_;
  Mode mode_;
};

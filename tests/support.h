// Helpers shared by the test suites: scratch directories, whole-file reads
// and writes, and running a built program as a child process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"
#include "row_matrices.h"

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);

// The text of a file that a program wrote in text mode, with the line ends
// of this platform's text files taken back to "\n". On Windows these are
// "\r\n" and a "\n" alone is an error; elsewhere the text is unchanged.
std::string ReadTextFile(const std::string& path);
std::string FromTextMode(const std::string& text, const std::string& what);

// Copies the five column files of the bundled sample into directory.
void CopySample(const std::string& directory);

// One "name row column hex-float" line per element of w1, w2, b1 and b2.
std::string DescribeParameters(const Parameters& parameters);

// How the C library reports a directory opened as a file, for reading and
// for writing: a POSIX fopen opens a directory for reading and the first read
// fails, while the Windows C library opens no directory at all and calls it
// a lack of permission.
#ifdef _WIN32
inline const std::string kReadingADirectory = "cannot open";
inline const std::string kIsADirectory = "Permission denied";
#else
inline const std::string kReadingADirectory = "cannot read";
inline const std::string kIsADirectory = "Is a directory";
#endif

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

struct ProcessLimits {
  long fileSizeBytes = -1;      // RLIMIT_FSIZE, with SIGXFSZ ignored
  long addressSpaceBytes = -1;  // RLIMIT_AS
  int cpus = 0;                 // the affinity mask: the first cpus of the parent's CPUs; 0 for all of them
};

// Why a child's address-space limit cannot be arranged here, or nullptr when
// it can.
const char* CannotLimitTheAddressSpace();

// Where the child's standard output goes: captured into ProcessResult::out,
// onto a device that takes no byte (/dev/full), or nowhere (the descriptor is
// closed).
enum class StandardOutput { Captured, Full, Closed };

// A program started by StartProgram: it runs on until Finish collects it.
class RunningProgram {
 public:
  // child is the process id on POSIX systems, the process handle on Windows.
  RunningProgram(std::intptr_t child, std::unique_ptr<ScratchDirectory> io);
  RunningProgram(RunningProgram&&) = default;
  // Kills and collects the child if Finish was not called.
  ~RunningProgram();

  // What it has written to standard output so far (when captured).
  std::string OutputSoFar() const;
  // What it has written to standard error so far (nothing before it has
  // started).
  std::string ErrorSoFar() const;
  // Whether it is still running (not yet ended or collected).
  bool Running();
  // Sends signal, unless it has ended already. POSIX systems only.
  void Signal(int signal);
  // Waits for it to end and collects its exit status and output.
  ProcessResult Finish();

 private:
  std::intptr_t child_;
  std::unique_ptr<ScratchDirectory> io_;
  int status_ = -1;  // as waitpid gives it; on Windows the exit code
  bool collected_ = false;
};

// Starts program with input on its standard input, in the working directory
// cwd (unchanged when empty), with the "NAME=value" entries of environment
// added to its environment.
RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input, const std::string& cwd = "", ProcessLimits limits = {},
                            StandardOutput output = StandardOutput::Captured,
                            const std::vector<std::string>& environment = {});

// Runs program as StartProgram starts it and collects its exit status and
// output.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& cwd = "", ProcessLimits limits = {},
                         StandardOutput output = StandardOutput::Captured,
                         const std::vector<std::string>& environment = {});

/*
 * Gives the tests scratch directories, whole-file reading and writing, an exact text form of the
 * network's parameters, and child processes whose standard streams are files. StartProgram writes
 * the input into a new ScratchDirectory, starts the child on the files in, out and err there, and
 * hands both to a RunningProgram. That object can be polled while the child runs; Finish waits for
 * the end and gathers status and output, and RunProgram does it all in one call. The process code
 * exists once for Windows and once for POSIX, and in both collected_ marks a child whose status is
 * already stored and must not be waited for again.
 */
#include "support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

// Gives the reason why a limit on address space cannot be tested in this build, or null where it
// can.
const char* CannotLimitTheAddressSpace() {
#if defined(_WIN32)
  return "Windows has no resource limits";
#elif defined(NETTRAIN_SANITIZED)
  return "AddressSanitizer reserves more address space than this on its own";
#elif defined(NETTRAIN_EMULATED)
  return "under qemu-user the limit binds the emulator, which maps the program's memory itself";
#else
  return nullptr;
#endif
}

ScratchDirectory::ScratchDirectory() {
  // create_directory fails on a name that is taken, so a name is ours once
  // it succeeds; mkdtemp would do the same, but Windows has none.
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The prefix takes 14 characters, the 48 random bits 12 hex digits and the end one NUL: 27 of
    // the 32 bytes.
    char name[32];
    std::snprintf(name, sizeof name, "nettrain-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    const fs::path candidate = fs::temp_directory_path() / name;
    if (fs::create_directory(candidate)) {
      // The generic form has forward slashes on Windows too, so tests can append "/" and a name.
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch directory");
}

// The error_code overloads keep file system errors from throwing out of a destructor. The owner's
// permissions come back first, since a directory that a test made read-only could not be emptied.
ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  // An empty file sets the fail bit of text here, which does no harm: str() still gives the empty
  // string.
  text << file.rdbuf();
  return text.str();
}

// Replaces what the file held. A failed open also leaves the stream in a failed state, so the one
// check after the write covers it.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadTextFile(const std::string& path) { return FromTextMode(ReadFile(path), path); }

// On Windows turns CR LF into LF, so "a\r\nb\r\n" becomes "a\nb\n", and throws on an LF without
// its CR. Elsewhere the text comes back unchanged.
std::string FromTextMode(const std::string& text, const std::string& what) {
#ifdef _WIN32
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR right before an LF is dropped; a lone CR stays in the text and shows in a
    // comparison.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      throw std::runtime_error(what + ": a line ends in LF alone at byte " + std::to_string(i));
    lines += text[i];
  }
  return lines;
#else
  (void)what;
  return text;
#endif
}

// Looks at the link itself, so a dangling symbolic link counts as existing. A path whose status
// cannot be read counts as missing.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

void CopySample(const std::string& directory) {
  for (const char* name : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"})
    fs::copy_file(std::string(SAMPLE_DIR) + "/" + name, directory + "/" + name, fs::copy_options::overwrite_existing);
}

// Writes one line per element with its name, row and column. The %a format gives a finite double
// exactly in hexadecimal, so texts from one platform differ wherever such values differ. The
// extents are the build's own sizes, which the matrices must have.
std::string DescribeParameters(const Parameters& parameters) {
  struct Named {
    const char* name;
    Matrix matrix;
    int rows, columns;
  };
  const Named all[] = {{"w1", parameters.w1, ColumnsInput, neuronHiddenLayer},
                       {"w2", parameters.w2, neuronHiddenLayer, ColumnsOutput},
                       {"b1", parameters.b1, neuronHiddenLayer, 1},
                       {"b2", parameters.b2, ColumnsOutput, 1}};
  std::string text;
  char line[96];
  for (const Named& m : all)
    for (int r = 0; r < m.rows; ++r)
      for (int c = 0; c < m.columns; ++c) {
        std::snprintf(line, sizeof line, "%s %d %d %a\n", m.name, r, c, m.matrix[r][c]);
        text += line;
      }
  return text;
}

#ifdef _WIN32

namespace {

// One argument quoted so that the C runtime's parser gives it back as it is:
// backslashes are literal except before a quote, where they are doubled.
std::string QuotedArgument(const std::string& argument) {
  // For example, a\"b has one backslash before the quote, so 2 * 1 + 1 = 3 are written and the
  // result is "a\\\"b". An empty argument becomes "" and so keeps its place.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows these backslashes, so they are doubled as well; otherwise the last
  // one would escape it.
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

// The TRUE in the attributes makes the handle inheritable, which the child needs to use it as a
// standard stream. Sharing for reading and writing lets the test read the output while the child
// still has the file open.
HANDLE OpenInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle =
      CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                  write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return handle;
}

HANDLE ProcessOf(std::intptr_t child) { return reinterpret_cast<HANDLE>(child); }

}  // namespace

RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input, const std::string& cwd, ProcessLimits limits,
                            StandardOutput output, const std::vector<std::string>& environment) {
  // Windows has neither resource limits nor a device that refuses every
  // byte; the tests that need them skip themselves there by name.
  if (limits.fileSizeBytes >= 0 || limits.addressSpaceBytes >= 0 || output != StandardOutput::Captured)
    throw std::logic_error("StartProgram: resource limits and spoiled standard output exist on POSIX systems only");
  // Owned by pointer so that it can move into the RunningProgram, which keeps the files as long as
  // it lives. If starting throws, the directory goes with this scope.
  auto directory = std::make_unique<ScratchDirectory>();
  const ScratchDirectory& io = *directory;
  WriteFile(io / "in", input);
  const HANDLE in = OpenInherited(io / "in", false);
  const HANDLE out = OpenInherited(io / "out", true);
  const HANDLE err = OpenInherited(io / "err", true);

  std::string commandLine = QuotedArgument(program);
  for (const std::string& argument : arguments) {
    commandLine += ' ';
    commandLine += QuotedArgument(argument);
  }

  // The parent's environment with the entries added: a block of
  // NUL-terminated "NAME=value" strings, ended by one more NUL.
  std::string block;
  // With no entries the block stays empty and CreateProcessA gets null, which means the parent's
  // environment as it is.
  if (!environment.empty()) {
    if (char* strings = GetEnvironmentStringsA()) {
      for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1)
        block.append(entry, std::strlen(entry) + 1);
      FreeEnvironmentStringsA(strings);
    }
    for (const std::string& entry : environment) block.append(entry.c_str(), entry.size() + 1);
    block += '\0';
  }

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // Held until its affinity is set, so that it never runs on more CPUs.
  const DWORD flags = limits.cpus > 0 ? CREATE_SUSPENDED : 0;
  const bool started =
      CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                     block.empty() ? nullptr : block.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  // The child has inherited its own copies, so the parent's are closed whether or not the start
  // succeeded.
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + program);
  if (limits.cpus > 0) {
    // Keeps the lowest CPUs that this process may use: from mask 1101 with a limit of 2 it keeps
    // 0101, that is CPUs 0 and 2. Too few CPUs is an error, and the suspended child is ended
    // before it has run.
    DWORD_PTR mine = 0, system = 0, kept = 0;
    int count = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &mine, &system);
    for (unsigned c = 0; c < 8 * sizeof mine && count < limits.cpus; ++c)
      if (mine >> c & 1) {
        kept |= DWORD_PTR{1} << c;
        ++count;
      }
    if (count < limits.cpus || !SetProcessAffinityMask(process.hProcess, kept)) {
      TerminateProcess(process.hProcess, 126);
      throw std::runtime_error("cannot hold " + program + " to " + std::to_string(limits.cpus) + " CPUs");
    }
    ResumeThread(process.hThread);
  }
  CloseHandle(process.hThread);
  return RunningProgram(reinterpret_cast<std::intptr_t>(process.hProcess), std::move(directory));
}

RunningProgram::RunningProgram(std::intptr_t child, std::unique_ptr<ScratchDirectory> io)
    : child_(child), io_(std::move(io)) {}

// A move empties io_ but only copies the number in child_, so io_ tells whether this object still
// owns the child. Waiting after the termination matters: the directory is removed after this body,
// and Windows does not delete files that the child still holds open.
RunningProgram::~RunningProgram() {
  if (io_ == nullptr) return;  // moved from
  if (!collected_) {
    TerminateProcess(ProcessOf(child_), 1);
    WaitForSingleObject(ProcessOf(child_), INFINITE);
  }
  CloseHandle(ProcessOf(child_));
}

std::string RunningProgram::OutputSoFar() const { return ReadFile(*io_ / "out"); }

std::string RunningProgram::ErrorSoFar() const {
  // The child makes the file as it starts.
  return Exists(*io_ / "err") ? ReadFile(*io_ / "err") : std::string();
}

// The wait with a zero timeout decides, not the exit code, because a program may itself exit with
// 259, the code that Windows reports for a running process.
bool RunningProgram::Running() {
  if (collected_) return false;
  if (WaitForSingleObject(ProcessOf(child_), 0) == WAIT_TIMEOUT) return true;
  DWORD code = 0;
  GetExitCodeProcess(ProcessOf(child_), &code);
  status_ = static_cast<int>(code);
  collected_ = true;
  return false;
}

void RunningProgram::Signal(int) { throw std::logic_error("RunningProgram::Signal: Windows has no signals"); }

ProcessResult RunningProgram::Finish() {
  if (!collected_) {
    WaitForSingleObject(ProcessOf(child_), INFINITE);
    // The process has ended by now, so this call returns at once and stores its exit code.
    Running();
  }
  ProcessResult result;
  result.status = status_;
  result.out = FromTextMode(ReadFile(*io_ / "out"), "standard output");
  result.err = FromTextMode(ReadFile(*io_ / "err"), "standard error");
  return result;
}

#else

namespace {

pid_t PidOf(std::intptr_t child) { return static_cast<pid_t>(child); }

}  // namespace

// Once the fork succeeds, a failure in the child reaches the caller as an exit status and not as
// an exception: 126 when the setup fails, 127 when the program cannot be executed.
RunningProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input, const std::string& cwd, ProcessLimits limits,
                            StandardOutput output, const std::vector<std::string>& environment) {
  auto directory = std::make_unique<ScratchDirectory>();
  const ScratchDirectory& io = *directory;
  WriteFile(io / "in", input);
  WriteFile(io / "out", "");  // there to be read from the start
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = open((io / "in").c_str(), O_RDONLY);
    const int out = open((io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without flushing the child's copies of the test's stdio buffers, whose content
    // would otherwise be written twice.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    // /dev/full opens like any file but refuses each write with "no space left", so the program
    // meets the error at its writes.
    if (output == StandardOutput::Full) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, 1) < 0) _exit(126);
      close(full);
    }
    // With the copies made, the originals go too: when standard output is
    // closed, the next file the child opens must take descriptor 1, as it
    // would in a program started that way.
    if (output == StandardOutput::Closed) close(1);
    for (const int original : {in, out, err})
      if (original > 2) close(original);
    // Comes before execv, so a relative program path is looked up from cwd and not from the test's
    // directory.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (limits.fileSizeBytes >= 0) {
      // By default this signal ends the process. Ignored, which lasts through execv, it lets the
      // write past the limit fail with an error that the program can handle.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(limits.fileSizeBytes), static_cast<rlim_t>(limits.fileSizeBytes)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (limits.addressSpaceBytes >= 0) {
      const rlimit limit{static_cast<rlim_t>(limits.addressSpaceBytes), static_cast<rlim_t>(limits.addressSpaceBytes)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (limits.cpus > 0) {
      cpu_set_t mask;
      if (sched_getaffinity(0, sizeof mask, &mask) != 0 || CPU_COUNT(&mask) < limits.cpus) _exit(126);
      // Clears the CPUs after the first limits.cpus allowed ones: with 0, 2 and 3 allowed and a
      // limit of 2, kept reaches 3 at CPU 3, which is dropped.
      for (int c = 0, kept = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mask) && ++kept > limits.cpus) CPU_CLR(c, &mask);
      if (sched_setaffinity(0, sizeof mask, &mask) != 0) _exit(126);
    }
    std::vector<char*> argv;
#ifdef NETTRAIN_TEST_EMULATOR
    // A cross-built program runs under the emulator that runs the tests.
    static const char* const emulator[] = {NETTRAIN_TEST_EMULATOR};
    for (const char* word : emulator) argv.push_back(const_cast<char*>(word));
#endif
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // putenv stores the pointer and not a copy; the strings last until execv, which copies them.
    // This runs after the fork, so the test's own environment stays as it was.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
  }
  return RunningProgram(child, std::move(directory));
}

RunningProgram::RunningProgram(std::intptr_t child, std::unique_ptr<ScratchDirectory> io)
    : child_(child), io_(std::move(io)) {}

// SIGKILL cannot be caught or ignored, so the wait ends, and it also reaps the child so that no
// zombie stays behind.
RunningProgram::~RunningProgram() {
  if (io_ == nullptr || collected_) return;  // moved from, or done
  kill(PidOf(child_), SIGKILL);
  waitpid(PidOf(child_), nullptr, 0);
}

std::string RunningProgram::OutputSoFar() const { return ReadFile(*io_ / "out"); }

std::string RunningProgram::ErrorSoFar() const {
  // The child makes the file as it starts.
  return Exists(*io_ / "err") ? ReadFile(*io_ / "err") : std::string();
}

bool RunningProgram::Running() {
  if (collected_) return false;
  int status = 0;
  const pid_t ended = waitpid(PidOf(child_), &status, WNOHANG);
  if (ended < 0) throw std::runtime_error("waitpid failed");
  if (ended == 0) return true;
  // Keeps the raw wait status, which Finish decodes. Once waitpid has reaped the child its number
  // can go to another process, hence the flag.
  status_ = status;
  collected_ = true;
  return false;
}

void RunningProgram::Signal(int signal) {
  // Running reaps a child that has ended, and then nothing is sent. One that ends just after the
  // check stays a zombie and keeps its number, so the signal cannot hit another process.
  if (Running() && kill(PidOf(child_), signal) != 0) throw std::runtime_error("kill failed");
}

ProcessResult RunningProgram::Finish() {
  if (!collected_) {
    if (waitpid(PidOf(child_), &status_, 0) != PidOf(child_)) throw std::runtime_error("waitpid failed");
    collected_ = true;
  }
  ProcessResult result;
  // A child ended by a signal gives 128 plus its number, as shells do: SIGKILL, 9, gives 137.
  result.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  result.out = ReadFile(*io_ / "out");
  result.err = ReadFile(*io_ / "err");
  return result;
}

#endif

// The temporary RunningProgram and its directory go at the end of this statement; the result holds
// the output as strings and does not need the files.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& cwd, ProcessLimits limits, StandardOutput output,
                         const std::vector<std::string>& environment) {
  return StartProgram(program, arguments, input, cwd, limits, output, environment).Finish();
}

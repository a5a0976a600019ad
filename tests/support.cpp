#include "support.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "nettrain-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

void CopySample(const std::string& directory) {
  for (const char* name : {"i1.txt", "i2.txt", "i3.txt", "o1.txt", "o2.txt"})
    fs::copy_file(std::string(SAMPLE_DIR) + "/" + name, directory + "/" + name, fs::copy_options::overwrite_existing);
}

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
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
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
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (limits.fileSizeBytes >= 0) {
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
      for (int c = 0, kept = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mask) && ++kept > limits.cpus) CPU_CLR(c, &mask);
      if (sched_setaffinity(0, sizeof mask, &mask) != 0) _exit(126);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return RunningProgram(child, std::move(directory));
}

RunningProgram::RunningProgram(pid_t pid, std::unique_ptr<ScratchDirectory> io) : pid_(pid), io_(std::move(io)) {}

RunningProgram::~RunningProgram() {
  if (io_ == nullptr || collected_) return;  // moved from, or done
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string RunningProgram::OutputSoFar() const { return ReadFile(*io_ / "out"); }

bool RunningProgram::Running() {
  if (collected_) return false;
  int status = 0;
  const pid_t ended = waitpid(pid_, &status, WNOHANG);
  if (ended < 0) throw std::runtime_error("waitpid failed");
  if (ended == 0) return true;
  status_ = status;
  collected_ = true;
  return false;
}

void RunningProgram::Signal(int signal) {
  if (Running() && kill(pid_, signal) != 0) throw std::runtime_error("kill failed");
}

ProcessResult RunningProgram::Finish() {
  if (!collected_) {
    if (waitpid(pid_, &status_, 0) != pid_) throw std::runtime_error("waitpid failed");
    collected_ = true;
  }
  ProcessResult result;
  result.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  result.out = ReadFile(*io_ / "out");
  result.err = ReadFile(*io_ / "err");
  return result;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::string& cwd, ProcessLimits limits,
                         StandardOutput output, const std::vector<std::string>& environment) {
  return StartProgram(program, arguments, input, cwd, limits, output, environment).Finish();
}

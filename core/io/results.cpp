#include "results.h"

#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "error.h"

namespace {

#if defined(__SIZEOF_INT128__)
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "%f" of a value in [0, 2^32), the range of every result, with integers
// alone: the value is m * 2^-k exactly, so its six digits after the point
// are m * 10^6 / 2^k rounded as printf rounds the exact value, to nearest
// and a tie to even. Writes the digits before line_end and returns where
// they begin; null for any other value.
char* FormatSmallFixed(double value, char* line_end) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // With the sign bit included, negative values come out above 2047.
  const int biased = static_cast<int>(bits >> 52);
  if (biased >= 1023 + 32) return nullptr;
  const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? mantissa : mantissa | std::uint64_t{1} << 52;
  const int k = biased == 0 ? 1074 : 1075 - biased;  // at least 1075 - 1054
  std::uint64_t millionths = 0;
  // With k of 128 and more, m * 10^6 < 2^73 leaves less than 2^-55.
  if (k < 128) {
    __extension__ using Wide = unsigned __int128;
    const Wide scaled = Wide{m} * 1000000u;
    const Wide rest = scaled & ((Wide{1} << k) - 1), half = Wide{1} << (k - 1);
    millionths = static_cast<std::uint64_t>(scaled >> k);
    if (rest > half || (rest == half && (millionths & 1) != 0)) ++millionths;
  }
  char* at = line_end;
  std::uint64_t units = millionths / 1000000;
  auto fraction6 = static_cast<std::uint32_t>(millionths % 1000000);
  for (int pair = 0; pair < 3; ++pair, fraction6 /= 100) {
    at -= 2;
    std::memcpy(at, kDigitPairs + 2 * (fraction6 % 100), 2);
  }
  *--at = '.';
  do *--at = static_cast<char>('0' + units % 10);
  while ((units /= 10) != 0);
  return at;
}
#else
char* FormatSmallFixed(double, char*) { return nullptr; }
#endif

}  // namespace

void AppendResultLine(std::string& text, double value) {
  // Room for "%f" of the largest double: 309 digits before the point.
  char line[320];
  char* const newline = line + sizeof line - 1;
  *newline = '\n';
  if (char* begin = FormatSmallFixed(value, newline)) {
    text.append(begin, newline + 1);
    return;
  }
  char* end = std::to_chars(line, newline, value, std::chars_format::fixed, 6).ptr;
  *end++ = '\n';
  text.append(line, end);
}

namespace {

// The signals that end a run with the temporaries still there, unless the
// handler below removes them first: an interrupt, a termination request, a
// hang-up, a closed pipe on standard output, a file-size limit.
constexpr int cleanedSignals[] = {
    SIGINT, SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
#ifdef SIGPIPE
    SIGPIPE,
#endif
#ifdef SIGXFSZ
    SIGXFSZ,
#endif
};

using SignalHandler = void (*)(int);
SignalHandler previousHandlers[std::size(cleanedSignals)];

// The temporaries that a signal takes with it. The paths are composed before
// a handler can run, and a handler may read them at any moment: lock-free
// atomics are safe to read there.
std::atomic<const char*> pendingPartials[ResultFiles::kMostFiles];
static_assert(std::atomic<const char*>::is_always_lock_free);

void RemoveFile(const char* path) {
#ifdef _WIN32
  _unlink(path);
#else
  unlink(path);
#endif
}

// Only async-signal-safe calls: unlink, signal, raise.
extern "C" void RemovePartialsAndRaise(int signal) {
  for (std::atomic<const char*>& partial : pendingPartials)
    if (const char* path = partial.load()) RemoveFile(path);
  // Raised again with its default action, the signal ends the process with
  // the status it would have had; it is blocked until the handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void InstallHandlers() {
  for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) {
    previousHandlers[s] = std::signal(cleanedSignals[s], RemovePartialsAndRaise);
    // A signal ignored by whoever started the program (nohup, a test that
    // wants EFBIG instead of SIGXFSZ) stays ignored.
    if (previousHandlers[s] == SIG_IGN) std::signal(cleanedSignals[s], SIG_IGN);
  }
}

// Removes the temporaries that were not renamed, then restores the signals.
void RemovePartialsAndRestoreHandlers() {
  for (std::atomic<const char*>& partial : pendingPartials)
    if (const char* path = partial.load()) {
      RemoveFile(path);
      partial = nullptr;
    }
  for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) std::signal(cleanedSignals[s], previousHandlers[s]);
}

// Holds the signals back while both results are renamed, so that an
// interrupt there lets the pair be replaced first; it takes effect after.
class SignalsHeldBack {
 public:
#ifndef _WIN32
  SignalsHeldBack() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : cleanedSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeldBack() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
#endif
};

// Hands the file's bytes to the disk, so that a power cut after the rename
// finds the new result whole rather than an empty file under its name.
bool SyncToDisk(std::FILE* file) {
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  // Some file systems and devices cannot be synced; that is no failure.
  return fsync(fileno(file)) == 0 || errno == EINVAL;
#endif
}

// Writes text into a new file at partial; failures name path, the result
// file that the reader knows.
void WriteResult(const std::string& partial, const std::string& path, const std::string& text) {
  errno = 0;
  std::FILE* file = std::fopen(partial.c_str(), "w");
  if (file == nullptr) throw RunError(SystemFailure("cannot write", path, errno));
  auto fail = [&] {
    const int reason = errno;
    std::fclose(file);
    throw RunError(SystemFailure("cannot write", path, reason));
  };
  // Each check sees what the others cannot: fwrite a write that fails part
  // way, fflush one in the last bytes, which the stream holds until then.
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) fail();
  if (std::fflush(file) != 0) fail();
  if (!SyncToDisk(file)) fail();
  errno = 0;
  if (std::fclose(file) != 0) throw RunError(SystemFailure("cannot write", path, errno));
}

}  // namespace

ResultFiles::ResultFiles(const std::vector<std::string>& paths) : paths_(paths) {
  if (paths_.empty() || paths_.size() > static_cast<std::size_t>(kMostFiles))
    throw RunError("a run writes between 1 and " + std::to_string(kMostFiles) + " result files, not " +
                   std::to_string(paths_.size()));
  for (const std::string& path : paths_) partials_.push_back(path + PartialSuffix);
  // A directory in a result's place would only refuse the rename at the end.
  for (const std::string& path : paths_) {
    std::error_code unknown;
    if (std::filesystem::is_directory(path, unknown)) throw RunError(SystemFailure("cannot create", path, EISDIR));
  }
  assert(pendingPartials[0].load() == nullptr && "one ResultFiles at a time");
  for (std::size_t i = 0; i < partials_.size(); ++i) pendingPartials[i] = partials_[i].c_str();
  InstallHandlers();
  try {
    for (std::size_t i = 0; i < partials_.size(); ++i) {
      errno = 0;
      std::FILE* file = std::fopen(partials_[i].c_str(), "w");
      if (file == nullptr) throw RunError(SystemFailure("cannot create", paths_[i], errno));
      std::fclose(file);
    }
  } catch (...) {
    RemovePartialsAndRestoreHandlers();
    throw;
  }
}

ResultFiles::~ResultFiles() { RemovePartialsAndRestoreHandlers(); }

void ResultFiles::Replace(const double* values, int rows) {
  const std::size_t columns = paths_.size();
  for (std::size_t i = 0; i < columns; ++i) {
    std::string text;
    text.reserve(static_cast<std::size_t>(rows) * 10);
    for (int r = 0; r < rows; ++r) AppendResultLine(text, values[static_cast<std::size_t>(r) * columns + i]);
    WriteResult(partials_[i], paths_[i], text);
  }
  [[maybe_unused]] const SignalsHeldBack held;
  for (std::size_t i = 0; i < columns; ++i) {
    std::error_code failure;
    std::filesystem::rename(partials_[i], paths_[i], failure);
    if (failure) throw RunError("cannot replace " + paths_[i] + ": " + failure.message());
    pendingPartials[i] = nullptr;
  }
}

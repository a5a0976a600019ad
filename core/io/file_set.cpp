#include "file_set.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "console.h"
#include "dataset.h"
#include "error.h"

namespace {

// The signals that end a run with the temporaries still there, unless the
// handler below removes them first: an interrupt, a termination request, a
// hang-up, a closed pipe on standard output, a file-size limit.
constexpr int cleanedSignals[] = {
    SIGINT,  SIGTERM,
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

// The temporaries that a signal takes with it, each published once it
// exists and withdrawn before it is renamed or removed. A handler may read
// them at any moment: lock-free atomics are safe to read there.
constexpr int kMostPending = FileSet::kMostFiles;
std::atomic<const char*> pendingPartials[kMostPending];
static_assert(std::atomic<const char*>::is_always_lock_free);
std::atomic<bool> setAlive{false};

int CloseFile(int descriptor) {
#ifdef _WIN32
  return _close(descriptor);
#else
  return close(descriptor);
#endif
}

int RemoveFile(const char* path) {
#ifdef _WIN32
  return _unlink(path);
#else
  return unlink(path);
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

// Holds the signals back while the files are renamed, so that an interrupt
// there lets the set be replaced or put back first; it takes effect after.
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

// An exclusive lock on the files of directory, held while the object lives;
// the constructor waits as long as another holder keeps it.
class DirectoryLock {
 public:
  // Failures name path, a file of the set, which the reader knows.
  DirectoryLock(const std::string& directory, const std::string& path) {
#ifdef _WIN32
    const std::string lockPath = directory + "/" + FileSet::WindowsLockName;
    handle_ = CreateFileA(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw RunError(WindowsFailure("cannot create", path));
    OVERLAPPED whole{};
    if (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole)) {
      const std::string failure = WindowsFailure("cannot lock " + lockPath + " for", path);
      CloseHandle(handle_);
      throw RunError(failure);
    }
#else
    do descriptor_ = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0) throw RunError(SystemFailure("cannot create", path, errno));
    int locked;
    do locked = flock(descriptor_, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int reason = errno;
      close(descriptor_);
      throw RunError(SystemFailure("cannot lock " + directory + " for", path, reason));
    }
#endif
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // Closing the lock's descriptor or handle releases the lock.
  ~DirectoryLock() {
#ifdef _WIN32
    CloseHandle(handle_);
#else
    close(descriptor_);
#endif
  }

 private:
#ifdef _WIN32
  // The C library's words for the failures it shares with the rest of the
  // project's messages, the system's for others.
  static std::string WindowsFailure(const std::string& what, const std::string& path) {
    const DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) return SystemFailure(what, path, ENOENT);
    if (error == ERROR_ACCESS_DENIED) return SystemFailure(what, path, EACCES);
    return what + " " + path + ": " + std::system_category().message(static_cast<int>(error));
  }
  HANDLE handle_;
#else
  int descriptor_;
#endif
};

// Eight hexadecimal digits that differ from call to call and from process to
// process; the exclusive creation, not the digits, keeps a name to one run.
std::string UniqueTag() {
  static std::atomic<std::uint64_t> calls{0};
  std::uint64_t x = calls.fetch_add(1) * 0x9e3779b97f4a7c15u;
#ifdef _WIN32
  x ^= static_cast<std::uint64_t>(_getpid()) << 32;
#else
  x ^= static_cast<std::uint64_t>(getpid()) << 32;
#endif
  x ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  x ^= reinterpret_cast<std::uintptr_t>(&x);
  // splitmix64's finaliser spreads every input bit over the digits.
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  x ^= x >> 31;
  char tag[9];
  std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(x & 0xffffffffu));
  return tag;
}

// Whether name is that of a temporary of one of the set's file names.
bool IsTemporaryOf(const std::string& name, const std::vector<std::string>& fileNames) {
  const std::string suffix = FileSet::PartialSuffix;
  constexpr std::size_t tagLength = 8;
  for (const std::string& file : fileNames) {
    if (name.size() != file.size() + 1 + tagLength + suffix.size() || !name.starts_with(file + ".") ||
        !name.ends_with(suffix))
      continue;
    const std::string_view tag = std::string_view(name).substr(file.size() + 1, tagLength);
    if (std::all_of(tag.begin(), tag.end(), [](char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); })) return true;
  }
  return false;
}

// Removes the temporaries of the set's names that a killed run left in
// directory; under the lock, no live run owns one. One that cannot be
// removed is told and left to the next run.
void RemoveStaleTemporaries(const std::string& directory, const std::vector<std::string>& paths) {
  std::vector<std::string> fileNames;
  for (const std::string& path : paths) fileNames.push_back(std::filesystem::path(path).filename().string());
  std::error_code unreadable;
  std::filesystem::directory_iterator entries(directory, unreadable);
  if (unreadable) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!IsTemporaryOf(name, fileNames)) continue;
    const std::string stale = directory + "/" + name;
    errno = 0;
    if (RemoveFile(stale.c_str()) != 0 && errno != ENOENT)
      Warn(SystemFailure("cannot remove an earlier run's temporary", stale, errno));
  }
}

// Creates a new file under a unique temporary name beside path and returns
// its descriptor, with its name in partial. Retries a name that exists;
// whatever is there is never opened.
int CreateTemporary(const std::string& path, FileSet::Mode mode, std::string& partial) {
  for (int attempt = 0;; ++attempt) {
    const std::string name = path + "." + UniqueTag() + FileSet::PartialSuffix;
    errno = 0;
#ifdef _WIN32
    const int translation = mode == FileSet::Mode::Text ? _O_TEXT : _O_BINARY;
    const int descriptor =
        _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT | translation, _S_IREAD | _S_IWRITE);
#else
    (void)mode;
    int descriptor;
    do descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR);
#endif
    if (descriptor >= 0) {
      partial = name;
      return descriptor;
    }
    // A name in use, by a planted file or link, is passed over; a hundred in
    // a row is no chance any more.
    if (errno != EEXIST || attempt == 100) throw RunError(SystemFailure("cannot create", path, errno));
  }
}

// Hands the file's bytes to the disk, so that a power cut after the rename
// finds the new text whole rather than an empty file under its name.
bool SyncToDisk(int descriptor) {
#ifdef _WIN32
  return _commit(descriptor) == 0;
#else
  // Some file systems and devices cannot be synced; that is no failure.
  return fsync(descriptor) == 0 || errno == EINVAL;
#endif
}

// Writes text into the new file descriptor and hands its bytes to the disk
// to write, without waiting for them; failures name path, the file that the
// reader knows, and leave the descriptor open.
void Write(int descriptor, const std::string& path, const std::vector<std::string_view>& pieces) {
  for (const std::string_view text : pieces) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(left, std::size_t{1} << 30));
      errno = 0;
#ifdef _WIN32
      const auto written = _write(descriptor, at, piece);
#else
      const ssize_t written = write(descriptor, at, piece);
      if (written < 0 && errno == EINTR) continue;
#endif
      if (written <= 0) {
        const int reason = errno;
        throw RunError(reason != 0 ? SystemFailure("cannot write", path, reason)
                                   : "cannot write " + path + ": the system took no byte and gave no reason");
      }
      at += written;
      left -= static_cast<std::size_t>(written);
    }
  }
#ifdef __linux__
  // The disk starts on this file while the next is written, so that the
  // syncs that follow wait for the files together rather than one by one.
  // Only a hint: the sync decides.
  sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

// Syncs the written file descriptor and closes it, also when it fails.
void SyncAndClose(int descriptor, const std::string& path) {
  errno = 0;
  if (!SyncToDisk(descriptor)) {
    const int reason = errno;
    CloseFile(descriptor);
    throw RunError(SystemFailure("cannot write", path, reason));
  }
  errno = 0;
  // A close that fails has still released the descriptor.
  if (CloseFile(descriptor) != 0) throw RunError(SystemFailure("cannot write", path, errno));
}

// Renames from over to, replacing what to was; errno tells a failure.
bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  std::error_code failure;
  std::filesystem::rename(from, to, failure);
  errno = failure.value();
  return !failure;
#else
  return rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Keeps the file at path under a new unique name beside it and returns that
// name; empty when there is no file at path. A hard link keeps the file at
// path too, so that a reader never finds it missing; where the file system
// has none, the file is moved to a name created for it.
std::string KeepEarlier(const std::string& path) {
  std::error_code unknown;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, unknown))) return "";
  for (int attempt = 0;; ++attempt) {
    const std::string kept = path + "." + UniqueTag() + FileSet::PartialSuffix;
#ifdef _WIN32
    std::error_code failure;
    std::filesystem::create_hard_link(path, kept, failure);
    if (!failure) return kept;
    errno = failure == std::errc::file_exists ? EEXIST : EPERM;
#else
    if (link(path.c_str(), kept.c_str()) == 0) return kept;
#endif
    if (errno == EEXIST && attempt < 100) continue;
    std::string reserved;
    const int descriptor = CreateTemporary(path, FileSet::Mode::Binary, reserved);
    CloseFile(descriptor);
    if (RenameOver(path, reserved)) return reserved;
    const int reason = errno;
    RemoveFile(reserved.c_str());
    throw RunError(SystemFailure("cannot replace", path, reason));
  }
}

void InstallHandlers() {
  for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) {
    previousHandlers[s] = std::signal(cleanedSignals[s], RemovePartialsAndRaise);
    // A signal ignored by whoever started the program (nohup, a test that
    // wants EFBIG instead of SIGXFSZ) stays ignored.
    if (previousHandlers[s] == SIG_IGN) std::signal(cleanedSignals[s], SIG_IGN);
  }
}

void RestoreHandlers() {
  for (std::size_t s = 0; s < std::size(cleanedSignals); ++s) std::signal(cleanedSignals[s], previousHandlers[s]);
}

// The temporaries of one Replace: each is published for the signal handler
// once it exists, and removed when the object goes unless it was renamed.
class Temporaries {
 public:
  explicit Temporaries(std::size_t count) : names_(count) {}
  Temporaries(const Temporaries&) = delete;
  Temporaries& operator=(const Temporaries&) = delete;
  ~Temporaries() {
    for (std::size_t i = 0; i < names_.size(); ++i) Remove(i);
  }
  // Creates the i-th temporary for path and returns its descriptor.
  int Create(std::size_t i, const std::string& path, FileSet::Mode mode) {
    const int descriptor = CreateTemporary(path, mode, names_[i]);
    pendingPartials[i] = names_[i].c_str();
    return descriptor;
  }
  const std::string& operator[](std::size_t i) const { return names_[i]; }
  // Withdraws the i-th temporary, renamed into place.
  void Renamed(std::size_t i) {
    pendingPartials[i] = nullptr;
    names_[i].clear();
  }
  // Removes the i-th temporary; one that cannot be removed is told, and the
  // next run removes it.
  void Remove(std::size_t i) {
    if (names_[i].empty()) return;
    pendingPartials[i] = nullptr;
    errno = 0;
    if (RemoveFile(names_[i].c_str()) != 0 && errno != ENOENT)
      Warn(SystemFailure("cannot remove the temporary", names_[i], errno) + "; the next run removes it");
    names_[i].clear();
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace

FileSet::FileSet(std::vector<std::string> paths, Mode mode) : paths_(std::move(paths)), mode_(mode) {
  assert(!paths_.empty());
  if (paths_.size() > static_cast<std::size_t>(kMostPending))
    throw RunError("cannot create " + paths_[kMostPending] + ": a set holds at most " + std::to_string(kMostPending) +
                   " files");
  const std::filesystem::path parent = std::filesystem::path(paths_[0]).parent_path();
  directory_ = parent.empty() ? "." : parent.string();
  // A directory in a file's place would only refuse the rename at the end.
  for (const std::string& path : paths_) {
    std::error_code unknown;
    if (std::filesystem::is_directory(path, unknown)) throw RunError(SystemFailure("cannot create", path, EISDIR));
  }
  [[maybe_unused]] const bool another = setAlive.exchange(true);
  assert(!another && "one FileSet at a time");
  InstallHandlers();
  try {
    const DirectoryLock lock(directory_, paths_[0]);
    RemoveStaleTemporaries(directory_, paths_);
    Temporaries probes(paths_.size());
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      CloseFile(probes.Create(i, paths_[i], mode_));
      probes.Remove(i);
    }
  } catch (...) {
    RestoreHandlers();
    setAlive = false;
    throw;
  }
}

FileSet::~FileSet() {
  RestoreHandlers();
  setAlive = false;
}

void FileSet::Replace(const std::vector<std::string>& texts) {
  assert(texts.size() == paths_.size());
  std::vector<std::optional<std::vector<std::string_view>>> views;
  for (const std::string& text : texts) views.emplace_back(std::vector<std::string_view>{text});
  Apply(views);
}

void FileSet::ReplaceWithPieces(const std::vector<std::vector<std::string>>& pieces) {
  assert(pieces.size() == paths_.size());
  std::vector<std::optional<std::vector<std::string_view>>> views;
  for (const std::vector<std::string>& text : pieces)
    views.emplace_back(std::vector<std::string_view>(text.begin(), text.end()));
  Apply(views);
}

void FileSet::ReplaceOrRemove(const std::vector<std::optional<std::string>>& texts) {
  assert(texts.size() == paths_.size());
  std::vector<std::optional<std::vector<std::string_view>>> views;
  for (const std::optional<std::string>& text : texts)
    views.push_back(text ? std::optional(std::vector<std::string_view>{*text}) : std::nullopt);
  Apply(views);
}

void FileSet::Apply(const std::vector<std::optional<std::vector<std::string_view>>>& texts) {
  const auto textOf = [&texts](std::size_t i) { return texts[i] ? &*texts[i] : nullptr; };
  const std::size_t count = paths_.size();
  const DirectoryLock lock(directory_, paths_[0]);
  RemoveStaleTemporaries(directory_, paths_);
  Temporaries partials(count);
  // Every temporary written before the first is synced; the descriptors
  // still open when a write or sync fails are closed before the
  // temporaries go.
  std::vector<int> descriptors(count, -1);
  try {
    for (std::size_t i = 0; i < count; ++i)
      if (const std::vector<std::string_view>* text = textOf(i)) {
        descriptors[i] = partials.Create(i, paths_[i], mode_);
        Write(descriptors[i], paths_[i], *text);
      }
    for (std::size_t i = 0; i < count; ++i)
      if (descriptors[i] >= 0) SyncAndClose(std::exchange(descriptors[i], -1), paths_[i]);
  } catch (...) {
    for (const int descriptor : descriptors)
      if (descriptor >= 0) CloseFile(descriptor);
    throw;
  }

  [[maybe_unused]] const SignalsHeldBack held;
  // The earlier file of each name replaced or removed so far, empty where
  // there was none; each put back if a later rename or removal fails.
  std::vector<std::string> earlier;
  auto putBack = [&] {
    for (std::size_t j = earlier.size(); j-- > 0;) {
      if (!earlier[j].empty())
        RenameOver(earlier[j], paths_[j]);
      else if (textOf(j) != nullptr)
        RemoveFile(paths_[j].c_str());
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string kept;
    try {
      kept = KeepEarlier(paths_[i]);
    } catch (...) {
      putBack();
      throw;
    }
    if (textOf(i) == nullptr) {
      // A hard link keeps the file until the removal is settled; a move has
      // taken it away already.
      errno = 0;
      if (!kept.empty() && RemoveFile(paths_[i].c_str()) != 0 && errno != ENOENT) {
        const std::string failure = SystemFailure("cannot remove", paths_[i], errno);
        RemoveFile(kept.c_str());
        putBack();
        throw RunError(failure);
      }
      earlier.push_back(kept);
      continue;
    }
    if (!RenameOver(partials[i], paths_[i])) {
      const std::string failure = SystemFailure("cannot replace", paths_[i], errno);
      // A hard link left the earlier file in place; a move did not.
      std::error_code unknown;
      if (!kept.empty() && !std::filesystem::exists(std::filesystem::symlink_status(paths_[i], unknown)))
        RenameOver(kept, paths_[i]);
      else if (!kept.empty())
        RemoveFile(kept.c_str());
      putBack();
      throw RunError(failure);
    }
    partials.Renamed(i);
    earlier.push_back(kept);
  }
  for (const std::string& kept : earlier) {
    errno = 0;
    if (!kept.empty() && RemoveFile(kept.c_str()) != 0 && errno != ENOENT)
      Warn(SystemFailure("cannot remove the earlier file's copy", kept, errno) + "; the next run removes it");
  }
}

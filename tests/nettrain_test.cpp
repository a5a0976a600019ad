// nettrain end to end, run as a child process on copies of the sample.
#include <gtest/gtest.h>
#include <unistd.h>
#if defined(__linux__)
#include <fcntl.h>
#include <sys/wait.h>
#endif

#include <csignal>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cpus.h"
#include "faults.h"
#include "support.h"

namespace {

// The names of a directory after a whole run: names and the network file.
std::vector<std::string> WithNetworkFile(std::vector<std::string> names) {
  names.push_back("network.json");
  std::sort(names.begin(), names.end());
  return names;
}

namespace fs = std::filesystem;

const std::string kProgram = NETTRAIN_EXE;
const std::string kReference = std::string(REFERENCE_DIR) + "/nettrain/";
const std::string kPrompt =
    "Please Enter the Address of Input and Output Data(e.g : C:/Folder or D:/) :\n - ";

// The names in dir with the result files' temporaries left out.
std::vector<std::string> WithoutTemporaries(const std::string& dir) {
  std::vector<std::string> names = Names(dir);
  std::erase_if(names, [](const std::string& name) { return name.ends_with(".partial"); });
  return names;
}

TEST(Nettrain, ReproducesTheReferenceRun) {
  // Blank lines before the directory and blanks around it are passed over,
  // and command-line arguments are ignored.
  ScratchDirectory work;
  fs::create_directory(work / "data");
  CopySample(work / "data");
  WriteFile(work / "data/output1.txt", std::string(200000, 'x'));  // emptied, not kept
  const ProcessResult run = RunProgram(kProgram, {"--iterations=5", "elsewhere"}, "\n   \n  data \t\r\n", work.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
  EXPECT_EQ(ReadTextFile(work / "data/output1.txt"), ReadFile(kReference + "output1.txt"));
  EXPECT_EQ(ReadTextFile(work / "data/output2.txt"), ReadFile(kReference + "output2.txt"));
}

TEST(Nettrain, SameResultWhicheverExpTheCLibraryWouldPick) {
  // glibc takes another exp on processors without FMA; told to act as on one,
  // it must change nothing, since the training does not use the C library's.
  ScratchDirectory work;
  CopySample(work.path());
  const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n", "", {}, StandardOutput::Captured,
                                       {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX2_Usable,-FMA_Usable"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
  EXPECT_EQ(ReadTextFile(work / "output1.txt"), ReadFile(kReference + "output1.txt"));
  EXPECT_EQ(ReadTextFile(work / "output2.txt"), ReadFile(kReference + "output2.txt"));
}

TEST(Nettrain, SameResultOnOneCpuOrSeveral) {
  // The training step runs one thread per CPU that the program may use; one
  // CPU runs it without threads.
  for (const int cpus : {1, 2, 3}) {
    if (cpus > UsableCpuCount()) break;
    SCOPED_TRACE(std::to_string(cpus) + " CPUs");
    ScratchDirectory work;
    CopySample(work.path());
    ProcessLimits limits;
    limits.cpus = cpus;
    const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n", "", limits);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
    EXPECT_EQ(ReadTextFile(work / "output1.txt"), ReadFile(kReference + "output1.txt"));
    EXPECT_EQ(ReadTextFile(work / "output2.txt"), ReadFile(kReference + "output2.txt"));
  }
}

TEST(Nettrain, LongDirectoryTextAndTrailingSlash) {
  ScratchDirectory work;
  const std::string directory = work / (std::string(60, 'd') + "/" + std::string(60, 'e'));
  fs::create_directories(directory);
  CopySample(directory);
  const ProcessResult run = RunProgram(kProgram, {}, directory + "/\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadTextFile(directory + "/output2.txt"), ReadFile(kReference + "output2.txt"));
}

TEST(Nettrain, ShortColumnFileWarnsAndTrainsOnZeros) {
  ScratchDirectory work;
  CopySample(work.path());
  const std::string full = ReadFile(work / "i3.txt");
  std::size_t cut = 0;
  for (int line = 0; line < 100; ++line) cut = full.find('\n', cut) + 1;
  WriteFile(work / "i3.txt", full.substr(0, cut));
  const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n");
  EXPECT_EQ(run.status, 0);
  // The warning, and after the last progress line its repetition, which a
  // user who watched the progress lines scroll by still sees.
  EXPECT_EQ(run.err, "nettrain: warning: " + work.path() + "/i3.txt holds 100 of 11383 values: the file ends after "
                     "line 100; the rest of its column is 0\n"
                     "nettrain: warning: 1 column file held fewer than 11383 values, the rest of each trained as 0: " +
                         work.path() + "/i3.txt\n");
  // Standard output is a pipe here: the transcript keeps its bytes, with no
  // line end after the last progress line.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 101);
  EXPECT_NE(run.out.back(), '\n');
  EXPECT_EQ(ReadFile(work / "output1.txt").find("nan"), std::string::npos);
}

void ExpectEachFaultEndsTheRun(const std::vector<Fault>& faults) {
  const std::string transcript = ReadFile(kReference + "console.txt");
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ScratchDirectory work;
    CopySample(work.path());
    WriteFile(work / "output1.txt", "earlier result\n");
    WriteFile(work / "output2.txt", "earlier result\n");
    fault.arrange(work.path(), "output1.txt", "output2.txt");
    const std::vector<std::string> names = WithoutTemporaries(work.path());
    const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n", "", fault.limits);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nettrain: " + ExpectedMessage(fault, work.path(), "output1.txt", "output2.txt") + "\n");
    // A place where no result can go fails before the first progress line; a
    // failure after the last one ends that line, so that the message starts
    // a line of its own on a terminal.
    EXPECT_EQ(run.out, fault.afterTraining ? transcript + "\n" : kPrompt);
    EXPECT_TRUE(KeepsEarlierResults(work.path(), {"output1.txt", "output2.txt"}, "earlier result\n"));
    EXPECT_EQ(Names(work.path()), names) << "a temporary was left behind";
  }
}

TEST(Nettrain, FaultsEndWithOneLineAndStatusOne) { ExpectEachFaultEndsTheRun(CommonFaults()); }

TEST(Nettrain, FileSizeLimitEndsWithOneLineAndStatusOne) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit";
#endif
  ExpectEachFaultEndsTheRun(SystemLimitFaults());
}

TEST(Nettrain, AddressSpaceTooSmallForAnsEndsTheRun) {
  if (const char* reason = CannotLimitTheAddressSpace()) GTEST_SKIP() << reason;
  ScratchDirectory work;
  CopySample(work.path());
  const long limit = AddressSpaceThatAnsCrosses(
      [&](long bytes) { return RunProgram(kProgram, {}, work.path() + "\n", "", {-1, bytes}); });
  ASSERT_GT(limit, 0) << "no address-space limit ended the run at ans";
  ExpectEachFaultEndsTheRun({AddressSpaceTooSmallForAns(limit)});
}

// Interrupted when its first progress line shows, a run leaves the earlier
// results as they were and ends with the signal's status; only after SIGKILL
// may the temporaries remain, and the next run replaces them.
TEST(Nettrain, InterruptedRunLeavesTheEarlierResults) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signals to send another process";
#endif
  const std::string transcript = ReadFile(kReference + "console.txt");
  const std::string firstLine = transcript.substr(0, transcript.find('\n', kPrompt.size() + 1));
  for (const Interruption& interruption : Interruptions()) {
    SCOPED_TRACE(interruption.name);
    ScratchDirectory work;
    CopySample(work.path());
    WriteFile(work / "output1.txt", "earlier result\n");
    WriteFile(work / "output2.txt", "earlier result\n");
    const std::vector<std::string> names = Names(work.path());
    RunningProgram running = StartProgram(kProgram, {}, work.path() + "\n");
    std::string shown;
    while (running.Running() && (shown = running.OutputSoFar()).size() < firstLine.size()) usleep(200);
    ASSERT_TRUE(running.Running()) << "the run ended before its first progress line showed";
    // Each progress line is handed on when it is printed; held back in the
    // stream's buffer, the first would come only with some 90 others.
    EXPECT_EQ(shown.substr(0, firstLine.size()), firstLine);
    EXPECT_LT(std::count(shown.begin(), shown.end(), '\n'), 90) << "the progress lines were not flushed one by one";
    running.Signal(interruption.signal);
    const ProcessResult run = running.Finish();
    EXPECT_EQ(run.status, 128 + interruption.signal);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(KeepsEarlierResults(work.path(), {"output1.txt", "output2.txt"}, "earlier result\n"));
    EXPECT_TRUE(LeavesNoStrayFile(work.path(), names, "output1.txt", "output2.txt",
                                  interruption.mayLeaveTemporaries));
    if (interruption.mayLeaveTemporaries) {
      const ProcessResult next = RunProgram(kProgram, {}, work.path() + "\n");
      EXPECT_EQ(next.status, 0);
      EXPECT_EQ(ReadTextFile(work / "output1.txt"), ReadFile(kReference + "output1.txt"));
      EXPECT_EQ(ReadTextFile(work / "output2.txt"), ReadFile(kReference + "output2.txt"));
      EXPECT_EQ(Names(work.path()), WithNetworkFile(names));
    }
  }
}

TEST(Nettrain, ShortColumnFilesWarnAndTrain) {
  for (const ShortColumns& c : ShortColumnCases()) {
    SCOPED_TRACE(c.name);
    ScratchDirectory work;
    CopySample(work.path());
    ArrangeShortColumns(c, work.path());
    const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, ExpectedWarnings(c, "nettrain", work.path()) + WarningSummary(c, work.path()));
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 101);
    EXPECT_EQ(run.out.find("nan"), std::string::npos);
    EXPECT_TRUE(IsCompleteAndFreeOfNaN(work / "output1.txt"));
    EXPECT_TRUE(IsCompleteAndFreeOfNaN(work / "output2.txt"));
  }
}

// The typed directory is used as it is: however long, and whatever a shell
// would make of it.
TEST(Nettrain, DirectoryTextIsTakenLiterally) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows allows neither these characters in a file name nor paths of PATH_MAX";
#endif
  // A path must be shorter than PATH_MAX, which counts the terminating NUL.
  constexpr std::size_t kPathMax = PATH_MAX;
  ScratchDirectory work;
  const std::string deep = work / (std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f'));
  // Slashes pad a directory text to any length without changing where it leads.
  auto padded = [&](std::size_t length) { return work.path() + std::string(length - work.path().size(), '/'); };
  const std::string shellish = "$(touch${IFS}made-by-a-shell);b*c`touch${IFS}tick`'q\"|&<>#~!{}\\$HOME%s%n";
  struct Case {
    const char* name;
    std::string text;  // typed at the prompt, in the working directory work
    int status;
    std::string err;  // after "nettrain: "
  };
  const Case cases[] = {
      {"several hundred characters", deep + "/" + std::string(300, '/') + "./././.", 0, ""},
      {"shell metacharacters", shellish, 0, ""},
      // A directory that ends in a separator gets no second one.
      {"column paths beyond the path limit", padded(kPathMax - 6),
       1, "cannot open " + padded(kPathMax - 6) + "i1.txt: File name too long"},
      {"only result paths beyond the path limit", padded(kPathMax - 11),
       1, "cannot create " + padded(kPathMax - 11) + "output1.txt: File name too long"},
      // The temporary's name is longer than the result's.
      {"only the temporaries' paths beyond the path limit", padded(kPathMax - 19),
       1, "cannot create " + padded(kPathMax - 19) + "output1.txt: File name too long"},
  };
  fs::create_directories(deep);
  CopySample(deep);
  fs::create_directory(work / shellish);
  CopySample(work / shellish);
  CopySample(work.path());
  const std::vector<std::string> before = Names(work.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult run = RunProgram(kProgram, {}, c.text + "\n", work.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err.empty() ? "" : "nettrain: " + c.err + "\n");
    if (c.status == 0) {
      const std::string dir = c.text.front() == '/' ? c.text : work / c.text;
      EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
      EXPECT_EQ(ReadTextFile(dir + "/output1.txt"), ReadFile(kReference + "output1.txt"));
      EXPECT_EQ(ReadTextFile(dir + "/output2.txt"), ReadFile(kReference + "output2.txt"));
    }
    for (const char* result : {"output1.txt", "output2.txt"})
      EXPECT_FALSE(Exists(work / result)) << "a result file landed in the working directory";
  }
  EXPECT_EQ(Names(work.path()), before) << "a file appeared beside the data directories";
}

// Standard output that takes nothing: the prompt fails, and the program stops
// before it reads or writes a file.
TEST(Nettrain, UnwritableStandardOutputEndsTheRunFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no /dev/full, and its C library starts a program without standard output otherwise";
#endif
  const std::pair<StandardOutput, std::string> cases[] = {
      {StandardOutput::Full, "No space left on device"},
      {StandardOutput::Closed, "Bad file descriptor"},
  };
  for (const auto& [output, reason] : cases) {
    SCOPED_TRACE(reason);
    ScratchDirectory work;
    CopySample(work.path());
    WriteFile(work / "output1.txt", "earlier result\n");
    WriteFile(work / "output2.txt", "earlier result\n");
    const ProcessResult run = RunProgram(kProgram, {}, work.path() + "\n", "", {}, output);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nettrain: cannot write standard output: " + reason + "\n");
    EXPECT_EQ(ReadFile(work / "output1.txt"), "earlier result\n");
    EXPECT_EQ(ReadFile(work / "output2.txt"), "earlier result\n");
  }
}

// The directory is the whole line typed, less the blanks around it and one
// pair of double quotes: a directory with blanks in it trains there.
TEST(Nettrain, DirectoryWithBlanksOrInQuotesTrainsThere) {
  ScratchDirectory work;
  const std::string dir = work / "my data";
  fs::create_directory(dir);
  CopySample(dir);
  fs::create_directory(work / "my");  // where reading up to the first blank would lead
  CopySample(work / "my");
  const std::string cases[] = {
      dir + "\n",
      "  " + dir + " \t \r\n",
      "\"" + dir + "\"\r\n",
      "\n \r\n\"" + dir + "/\"\nnext line\n",
  };
  for (const std::string& typed : cases) {
    SCOPED_TRACE(typed);
    fs::remove(dir + "/output1.txt");
    const ProcessResult run = RunProgram(kProgram, {}, typed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, ReadFile(kReference + "console.txt"));
    EXPECT_EQ(ReadTextFile(dir + "/output1.txt"), ReadFile(kReference + "output1.txt"));
    EXPECT_FALSE(Exists(work / "my/output1.txt"));
  }
}

// On a terminal the last progress line is ended, so that the shell's prompt
// starts on a line of its own; on a pipe (every other test here) the
// transcript keeps its bytes.
TEST(Nettrain, LastProgressLineEndsOnATerminalOnly) {
#if !defined(__linux__) || defined(NETTRAIN_EMULATED)
  GTEST_SKIP() << "a pseudo-terminal is opened with the Linux calls, for the program run directly";
#else
  ScratchDirectory work;
  CopySample(work.path());
  WriteFile(work / "typed", work.path() + "\n");
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    const int slave = open(terminal.c_str(), O_RDWR);
    const int typed = open((work / "typed").c_str(), O_RDONLY);
    if (slave < 0 || typed < 0) _exit(126);
    dup2(typed, 0);
    dup2(slave, 1);
    execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(got));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The terminal shows each line end as CR LF.
  std::string expected;
  for (const char c : ReadFile(kReference + "console.txt") + "\n") expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(shown, expected);
#endif
}

TEST(Nettrain, InputEndingBeforeAWord) {
  for (const char* input : {"", " \n\n\t\n"}) {
    const ProcessResult run = RunProgram(kProgram, {}, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kPrompt);
    EXPECT_EQ(run.err, "nettrain: no data directory was given: the input ended before a word\n");
  }
}

}  // namespace

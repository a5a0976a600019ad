// nettrain_fixed end to end: a build of it whose data directory is
// FIXED_TEST_DIR, spoiled and restored by each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cpus.h"
#include "faults.h"
#include "plain_reference.h"
#include "results.h"
#include "support.h"

namespace {

// The names of a directory after a whole run: names and the network file.
std::vector<std::string> WithNetworkFile(std::vector<std::string> names) {
  names.push_back("network_fixed.json");
  std::sort(names.begin(), names.end());
  return names;
}

namespace fs = std::filesystem;

const std::string kProgram = NETTRAIN_FIXED_EXE;
const std::string kDir = FIXED_TEST_DIR;
const std::string kReference = std::string(REFERENCE_DIR) + "/nettrain_fixed/";

void FreshDataDirectory() {
  fs::remove_all(kDir);
  fs::create_directories(kDir);
  CopySample(kDir);
}

TEST(NettrainFixed, ReproducesTheReferenceRunSilently) {
  // The second run has glibc act as on a processor without FMA, where it
  // takes another exp of its own: the training does not use it, so nothing
  // may change.
  const std::vector<std::string> environments[] = {
      {}, {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX2_Usable,-FMA_Usable"}};
  for (const std::vector<std::string>& environment : environments) {
    SCOPED_TRACE(environment.empty() ? "plain" : environment[0]);
    FreshDataDirectory();
    WriteFile(kDir + "/Output", std::string(200000, 'x'));  // emptied, not kept
    const ProcessResult run = RunProgram(kProgram, {"--iterations=5", "/elsewhere"}, "/elsewhere\n", "", {},
                                         StandardOutput::Captured, environment);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadTextFile(kDir + "/Output"), ReadFile(kReference + "Output"));
    EXPECT_EQ(ReadTextFile(kDir + "/Output2"), ReadFile(kReference + "Output2"));
  }
}

TEST(NettrainFixed, SameResultOnOneCpuOrSeveral) {
  for (const int cpus : {1, 3}) {
    if (cpus > UsableCpuCount()) break;
    SCOPED_TRACE(std::to_string(cpus) + " CPUs");
    FreshDataDirectory();
    ProcessLimits limits;
    limits.cpus = cpus;
    const ProcessResult run = RunProgram(kProgram, {}, "", "", limits);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadTextFile(kDir + "/Output"), ReadFile(kReference + "Output"));
    EXPECT_EQ(ReadTextFile(kDir + "/Output2"), ReadFile(kReference + "Output2"));
  }
}

TEST(NettrainFixed, ShortColumnFileWarns) {
  FreshDataDirectory();
  WriteFile(kDir + "/o2.txt", "0.5\n0.25\nword\n0.125\n");
  const ProcessResult run = RunProgram(kProgram, {}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "nettrain_fixed: warning: " + kDir +
                         "/o2.txt holds 2 of 11383 values: reading stopped at line 3, at \"word\"; the rest of its "
                         "column is 0\n");
  EXPECT_EQ(ReadFile(kDir + "/Output2").find("nan"), std::string::npos);
}

// Each run here is a whole training, so of the short-file cases only the one
// that spoils several files at once.
TEST(NettrainFixed, SeveralShortColumnFilesWarnAndTrain) {
  const ShortColumns several = SeveralShortColumns();
  FreshDataDirectory();
  ArrangeShortColumns(several, kDir);
  const ProcessResult run = RunProgram(kProgram, {}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, ExpectedWarnings(several, "nettrain_fixed", kDir));
  EXPECT_TRUE(IsCompleteAndFreeOfNaN(kDir + "/Output"));
  EXPECT_TRUE(IsCompleteAndFreeOfNaN(kDir + "/Output2"));
}

void ExpectEachFaultEndsTheRun(const std::vector<Fault>& faults) {
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    FreshDataDirectory();
    WriteFile(kDir + "/Output", "earlier result\n");
    WriteFile(kDir + "/Output2", "earlier result\n");
    fault.arrange(kDir, "Output", "Output2");
    std::vector<std::string> names = Names(kDir);
    std::erase_if(names, [](const std::string& name) { return name.ends_with(".partial"); });
    const ProcessResult run = RunProgram(kProgram, {}, "", "", fault.limits);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "nettrain_fixed: " + ExpectedMessage(fault, kDir, "Output", "Output2") + "\n");
    EXPECT_TRUE(KeepsEarlierResults(kDir, {"Output", "Output2"}, "earlier result\n"));
    EXPECT_EQ(Names(kDir), names) << "a temporary was left behind";
  }
}

// Interrupted once its temporaries exist, that is during the training, a run
// leaves the earlier results as they were and ends with the signal's status;
// only after SIGKILL may the temporaries remain, and the next run replaces
// them.
TEST(NettrainFixed, InterruptedRunLeavesTheEarlierResults) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no signals to send another process";
#endif
  for (const Interruption& interruption : Interruptions()) {
    SCOPED_TRACE(interruption.name);
    FreshDataDirectory();
    WriteFile(kDir + "/Output", "earlier result\n");
    WriteFile(kDir + "/Output2", "earlier result\n");
    const std::vector<std::string> names = Names(kDir);
    RunningProgram running = StartProgram(kProgram, {}, "");
    // The run is silent: it is taken to be training once its threads are
    // there, a tenth of a second after it started.
    usleep(100000);
    ASSERT_TRUE(running.Running()) << "the run ended before it was interrupted";
    running.Signal(interruption.signal);
    const ProcessResult run = running.Finish();
    EXPECT_EQ(run.status, 128 + interruption.signal);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(KeepsEarlierResults(kDir, {"Output", "Output2"}, "earlier result\n"));
    EXPECT_TRUE(LeavesNoStrayFile(kDir, names, "Output", "Output2", interruption.mayLeaveTemporaries));
    if (interruption.mayLeaveTemporaries) {
      const ProcessResult next = RunProgram(kProgram, {}, "");
      EXPECT_EQ(next.status, 0);
      EXPECT_EQ(ReadTextFile(kDir + "/Output"), ReadFile(kReference + "Output"));
      EXPECT_EQ(ReadTextFile(kDir + "/Output2"), ReadFile(kReference + "Output2"));
      EXPECT_EQ(Names(kDir), WithNetworkFile(names));
    }
  }
}

TEST(NettrainFixed, FaultsEndWithOneLineAndStatusOne) { ExpectEachFaultEndsTheRun(CommonFaults()); }

TEST(NettrainFixed, FileSizeLimitEndsWithOneLineAndStatusOne) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file-size limit";
#endif
  ExpectEachFaultEndsTheRun(SystemLimitFaults());
}

TEST(NettrainFixed, AddressSpaceTooSmallForAnsEndsTheRun) {
  if (const char* reason = CannotLimitTheAddressSpace()) GTEST_SKIP() << reason;
  FreshDataDirectory();
  const long limit = AddressSpaceThatAnsCrosses([&](long bytes) { return RunProgram(kProgram, {}, "", "", {-1, bytes}); });
  ASSERT_GT(limit, 0) << "no address-space limit ended the run at ans";
  ExpectEachFaultEndsTheRun({AddressSpaceTooSmallForAns(limit)});
}

// A build with other settings (every size auto, 7 hidden units, 3
// iterations, mu 0.25 and other constants) trains a data set of 5 inputs and
// 3 outputs as the plain reference with the same settings does, and writes
// Output, Output2 and Output3.
TEST(NettrainFixed, OtherSettingsTrainAsThePlainReference) {
  const Row row{100, 5, 3, 7, 3, 0.25, -2, 7, 3, 0.5, true, true, true};
  const std::string dir = FIXED_OTHER_DIR;
  fs::remove_all(dir);
  fs::create_directories(dir);
  WriteDataSet(row, dir);
  const ProcessResult run = RunProgram(NETTRAIN_FIXED_OTHER_EXE, {}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(LoadDataSet(dir + "/", DataShape{}, "nettrain_fixed_test"), (DataShape{100, 5, 3}));
  const Reference reference = PlainTraining(row, Input, Output);
  for (int o = 0; o < 3; ++o) {
    std::string expected;
    for (int r = 0; r < 100; ++r) AppendResultLine(expected, reference.a2[static_cast<std::size_t>(r * 3 + o)]);
    EXPECT_EQ(ReadTextFile(dir + "/Output" + (o == 0 ? "" : std::to_string(o + 1))), expected) << o;
  }
  EXPECT_FALSE(Exists(dir + "/Output4"));
}

}  // namespace

// Where a whole run's time goes outside the steady iterations: runs the road
// of nettrain (or, with --fixed, of nettrain_fixed) in fresh processes, each
// step of it timed as it happens, and prints the median of each phase over
// the runs, from the spawn of the process to its exit.
//
//   startup_phases [--fixed] DIR [RUNS]
//
// DIR holds the five column files and receives the result files (use a
// copy of the sample: they are replaced). RUNS (9 by default) come after one
// warm-up run. The threads follow the affinity mask as in the programs, so
// run it under taskset as the programs are run. The road is the programs'
// own, through RunProgram, with the phases cut where it calls out: the
// iterations are split into the first, the next nine and the rest, whose
// times show the steady iteration.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "dataset.h"
#include "file_set.h"
#include "nettrain/settings.h"
#include "nettrain_fixed/settings.h"
#include "result_lines.h"
#include "row_matrices.h"
#include "training.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

long long Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The phases in the order of the road, each ended by the stamp of its name.
// clang-format off
const char* const kPhases[] = {
    "start",        // spawn to the first line of main
    "load",         // LoadDataSet: the five column files
    "create",       // ans, CopyDataSet and the starting parameters
    "step",         // the training step: its storage, its threads
    "result files", // the temporaries created before the first iteration
    "iteration 1",  // with its progress line
    "iterations 2-10",
    "iterations 11-",
    "finish",       // the threads ended
    "write results",
    "release",      // every matrix released
    "exit",         // return from main to the exit seen by the parent
};
// clang-format on

// The child: the road of TrainOnDirectory and Backpropagation, with a stamp
// after each phase on standard error.
int Child(bool fixed, const std::string& directory) {
  std::vector<std::pair<const char*, long long>> stamps;
  const auto stamp = [&](const char* name) { stamps.emplace_back(name, Now()); };
  const int status = RunProgram("startup_phases", [&] {
    stamp("start");
    const BuildSettings& build = fixed ? nettrain_fixed::kDefaultSettings : nettrain::kDefaultSettings;
    const TrainingSettings settings = fixed ? nettrain_fixed::Settings(build, directory, ColumnsOutput)
                                            : nettrain::Settings(build, directory + "/", ColumnsOutput);
    LoadDataSet(directory + "/", "startup_phases");
    stamp("load");
    {
      const NetworkShape shape{ColumnsInput, neuronHiddenLayer, ColumnsOutput};
      const AnsShape ansShape = AnsShapeFor(shape, RowsInput);
      const OwnedMatrix transposes = CreateAns(ansShape.rows, ansShape.columns);
      const DataSet data = CopyDataSet();
      Network network = StartingNetwork(shape, build.hiddenBiasStart);
      stamp("create");
      TrainingStep step({data.in[0], data.out[0], RowsInput}, shape, settings);
      const double* const a2 = step.a2();
      stamp("step");
      FileSet results(settings.resultPaths, FileSet::Mode::Text);
      stamp("result files");
      for (int n = 0; n < settings.iteration; ++n) {
        step.Iterate(network);
        if (settings.showProgress) {
          std::printf("\n   %f       %f        %f", a2[0], a2[ColumnsOutput], a2[2 * ColumnsOutput]);
          std::fflush(stdout);
        }
        if (n == 0) stamp("iteration 1");
        if (n == 9) stamp("iterations 2-10");
      }
      stamp("iterations 11-");
      step.Finish();
      stamp("finish");
      results.Replace(ResultTexts(a2, RowsInput, ColumnsOutput));
      stamp("write results");
    }
    stamp("release");
  });
  // In one write, so that the reader is woken once, after the exit's start.
  std::string text;
  for (const auto& [name, at] : stamps) text += std::string(name) + "=" + std::to_string(at) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  return status;
}

// One child run: the stamps it printed, with the spawn and the exit seen
// from here; empty when the child failed.
std::map<std::string, long long> RunChild(const char* self, bool fixed, const std::string& directory) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<std::string> words = {self, "--child"};
  if (fixed) words.push_back("--fixed");
  words.push_back(directory);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::map<std::string, long long> stamps;
  pid_t child;
  const long long spawned = Now();
  const bool started = posix_spawn(&child, self, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipeEnds[0]);
  int status = 0;
  if (!started || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "startup_phases: a run failed:\n%s", text.c_str());
    return {};
  }
  stamps["spawn"] = spawned;
  stamps["exit"] = Now();
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) stamps[line.substr(0, equals)] = std::atoll(line.c_str() + equals + 1);
  }
  return stamps;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  const bool child = !words.empty() && words[0] == "--child";
  if (child) words.erase(words.begin());
  const bool fixed = !words.empty() && words[0] == "--fixed";
  if (fixed) words.erase(words.begin());
  if (words.empty() || words.size() > 2) {
    std::fprintf(stderr, "usage: %s [--fixed] DIR [RUNS]\n", argv[0]);
    return 2;
  }
  if (child) return Child(fixed, words[0]);

  const int runs = words.size() == 2 ? std::atoi(words[1].c_str()) : 9;
  std::map<std::string, std::vector<double>> milliseconds;
  for (int run = 0; run <= runs; ++run) {
    const std::map<std::string, long long> stamps = RunChild("/proc/self/exe", fixed, words[0]);
    if (stamps.size() != std::size(kPhases) + 1) return 1;
    if (run == 0) continue;  // the warm-up
    long long before = stamps.at("spawn");
    for (const char* phase : kPhases) {
      milliseconds[phase].push_back((stamps.at(phase) - before) / 1e6);
      before = stamps.at(phase);
    }
    milliseconds["whole run"].push_back((stamps.at("exit") - stamps.at("spawn")) / 1e6);
  }
  std::printf("%s on %d threads, median of %d runs (ms)\n", fixed ? "nettrain_fixed" : "nettrain",
              TrainingThreadCount(), runs);
  for (const char* phase : kPhases) std::printf("  %-18s %8.3f\n", phase, Median(milliseconds[phase]));
  std::printf("  %-18s %8.3f\n", "whole run", Median(milliseconds["whole run"]));
  return 0;
}

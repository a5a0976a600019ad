// The column reading and the result writing of a run: reading the five
// column files of the sample, formatting one run's 2 x 11383 result lines
// (and, for comparison in the same run, formatting them with "%f"), and
// writing and replacing both result files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dataset.h"
#include "file_set.h"
#include "result_lines.h"
#include "row_matrices.h"

namespace {

constexpr int N = RowsInput;

// Outputs as a run gives them: values in (0, 1), the same on every run.
OwnedMatrix Outputs() {
  OwnedMatrix a2(N, 2);
  unsigned state = 12345;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < 2; ++c) {
      state = state * 1664525u + 1013904223u;
      a2[r][c] = (static_cast<double>(state >> 8) + 0.5) / (1u << 24);
    }
  return a2;
}

void BM_LoadDataSet(benchmark::State& state) {
  for (auto _ : state) LoadDataSet(std::string(SAMPLE_DIR) + "/", "io_bench");
}
BENCHMARK(BM_LoadDataSet)->Unit(benchmark::kMillisecond);

void BM_FormatResults(benchmark::State& state) {
  const OwnedMatrix a2 = Outputs();
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < N; ++r) AppendResultLine(text, a2[r][c]);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_FormatResults)->Unit(benchmark::kMillisecond);

void BM_FormatResultsWithPrintf(benchmark::State& state) {
  const OwnedMatrix a2 = Outputs();
  std::string text;
  char line[400];
  for (auto _ : state) {
    text.clear();
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < N; ++r) text.append(line, std::snprintf(line, sizeof line, "%f\n", a2[r][c]));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_FormatResultsWithPrintf)->Unit(benchmark::kMillisecond);

// Locking, creating the temporaries, writing, syncing and renaming both files, in the
// system's temporary directory.
void BM_ReplaceResults(benchmark::State& state) {
  const OwnedMatrix a2 = Outputs();
  const std::string dir = (std::filesystem::temp_directory_path() / "nettrain-io-bench").string();
  std::filesystem::create_directories(dir);
  for (auto _ : state) {
    FileSet results({dir + "/output1.txt", dir + "/output2.txt"}, FileSet::Mode::Text);
    results.Replace(ResultTexts(a2[0], N, 2));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReplaceResults)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

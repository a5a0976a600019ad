#include "program.h"

#include <climits>
#include <cstdio>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "dataset.h"
#include "error.h"

void TrainOnDirectory(const std::string& directory, double hiddenBiasStart, const TrainingSettings& settings,
                      const char* program, const std::string& openFailureNote) {
  TrainingSettings recorded = settings;
  recorded.columnValues = LoadDataSet(directory, program, openFailureNote);
  const OwnedMatrix transposes = CreateAns(RowsInput);
  const DataSet data = CopyDataSet();
  const Parameters start = CreateStartingParameters(hiddenBiasStart);
  Backpropagation(start.w1, start.w2, data.in, data.out, start.b1, start.b2, recorded);
}

namespace {

// The C library's allocator as a run needs it: one arena, and every block up
// to 32 MiB (all but ans) from the heap, kept there when freed. The training
// threads allocate nothing, yet each would get an arena of its own, a 64 MiB
// mapping, when it frees its start record on its way out; and a block handed
// back to the system costs a TLB flush on every CPU that the threads ran on
// (0.6 ms for the activations the threads keep), where the exit takes back
// all at once almost for free.
void SetAllocatorForOneRun() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
#endif
}

}  // namespace

int RunTrainer(const char* program, const std::function<void()>& body) {
  SetAllocatorForOneRun();
  try {
    body();
    FlushStandardOutput();
    return 0;
  } catch (const RunError& failure) {
    EndOpenLine();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, failure.what());
  } catch (const std::bad_alloc&) {
    EndOpenLine();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: out of memory\n", program);
  }
  return 1;
}

#include "program.h"

#include <cstdio>
#include <new>

#include "dataset.h"
#include "error.h"

void TrainOnDirectory(const std::string& directory, double hiddenBiasStart, const TrainingSettings& settings,
                      const char* program, const std::string& openFailureNote) {
  LoadDataSet(directory, program, openFailureNote);
  const OwnedMatrix transposes = CreateAns(RowsInput);
  const DataSet data = CopyDataSet();
  const Parameters start = CreateStartingParameters(hiddenBiasStart);
  Backpropagation(start.w1, start.w2, data.in, data.out, start.b1, start.b2, settings);
}

int RunTrainer(const char* program, const std::function<void()>& body) {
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

// nettrain_fixed: trains the network on the column files of the data
// directory fixed at build time and writes the two result files beside them,
// silently.
#include <string>

#include "fixed_data_directory.h"
#include "program.h"
#include "settings.h"

int main() {
  return RunTrainer("nettrain_fixed", [] {
    TrainOnDirectory(std::string(fixedDataDirectory) + "/", nettrain_fixed::hiddenBiasStart,
                     nettrain_fixed::Settings(fixedDataDirectory), "nettrain_fixed");
  });
}

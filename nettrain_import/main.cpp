// nettrain_import: a table with a header row into a data directory of column
// files, split into training, validation and test rows and scaled.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "import.h"
#include "table_file.h"

int main(int argc, char** argv) {
  return ProgramMain("nettrain_import", [argc, argv] {
    const ImportArguments arguments = ParseImportArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments.usageError.empty())
      return UsageError("nettrain_import", arguments.usageError, ("usage: " + std::string(kImportSynopsis)).c_str());
    if (arguments.help) {
      std::printf("Usage: %s\n\n%s", kImportSynopsis, kImportHelp);
      return WrittenOrTold("nettrain_import");
    }
    if (arguments.version) {
      std::printf("%swrites table files of format \"%s\" version %d\n", VersionLine("nettrain_import").c_str(),
                  TableFile::kFormat, TableFile::kVersion);
      return WrittenOrTold("nettrain_import");
    }
    return RunProgram("nettrain_import", [&arguments] { RunImport(arguments); });
  });
}

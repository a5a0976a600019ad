// nettrain_report: how well a trainer's results fit their targets, as a
// table of figures on standard output and a picture in an SVG file.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "error.h"
#include "report.h"

int main(int argc, char** argv) {
  return ProgramMain("nettrain_report", [argc, argv] {
    const ReportArguments arguments = ParseReportArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments.usageError.empty()) return UsageError("nettrain_report", arguments.usageError, kReportUsage);
    if (arguments.help) {
      std::fputs(kReportHelp, stdout);
      return WrittenOrTold("nettrain_report");
    }
    if (arguments.version) {
      std::fputs(VersionLine("nettrain_report").c_str(), stdout);
      return WrittenOrTold("nettrain_report");
    }
    if (const std::string refused = RefusedPicture(arguments); !refused.empty()) {
      std::fprintf(stderr, "nettrain_report: %s\n", refused.c_str());
      return 2;
    }
    return RunProgram("nettrain_report", [&arguments] { RunReport(arguments); });
  });
}

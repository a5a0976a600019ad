// What a trainer's --help and --version say of the settings it was built
// with.
#pragma once

#include <string>

#include "configuration.h"

// What a trainer's --version lists after the version line: every setting it
// was built with, one "name  value" line each ("auto" for a size taken from
// the column files), then the extra lines.
std::string TrainerBuildSettings(const BuildSettings& settings, const std::string& extraLines = "");

// What a trainer's --help says of the sizes it was built with: how many
// samples it reads and which column files, fixed or taken from the data
// directory ("auto"). Lines of at most 80 characters, each with its line end.
std::string TrainerSizesHelp(const BuildSettings& settings);

// What a trainer's --help says of the rules it was built with: how the
// weights start and how an iteration moves them, and which build settings
// give the others. Lines of at most 80 characters, each with its line end.
std::string TrainerRulesHelp(const BuildSettings& settings);

// What follows the reason when a column file cannot be opened in a build of
// a fixed number of inputs or outputs: the files it reads and the auto
// settings of program (nettrain or nettrain_fixed) that take them from the
// data directory. Empty when both are auto.
std::string FixedColumnsNote(const BuildSettings& settings, const char* program);

// The warning after the short column files of a build of a fixed number of
// samples: the number it reads and the auto setting that takes it from the
// data. Empty when the number is auto.
std::string FixedSamplesNote(const BuildSettings& settings, const char* program);

// The data directory fixed when the program is built, without a trailing
// slash. Its definition is a file of its own, generated for each build from
// fixed_data_directory.cpp.in, so that builds for several directories share
// one compiled main.cpp.
#pragma once

extern const char fixedDataDirectory[];

// The plug-in's whole run: parameter file, image, orientation field, outputs.
#pragma once

#include <string>

namespace strialis {

// Runs the plug-in as started with argv0 as its first command-line element and
// returns the exit code: -1 no parameter file, -2 a parameter file that is not
// well-formed (or cannot be read), 0 every other end.
int RunPlugin(const char* argv0);

// The same run with the orientation field computed by that many threads
// (below 1: every core the process may use). The output files are the same,
// byte for byte, for every count.
int RunPlugin(const char* argv0, int workers);

// Where the parameter file lies for a plug-in started as argv0: beside the
// executable, named after the program. An argv0 without a folder (started
// through PATH) falls back to the running executable's own folder.
std::string ParameterFilePath(const char* argv0);

}  // namespace strialis

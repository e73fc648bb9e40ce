// The plug-in's whole run: parameter file, image, orientation field, outputs.
#pragma once

namespace strialis {

// Runs the plug-in as started with argv0 as its first command-line element and
// returns the exit code (-1 no parameter file, -2 malformed parameter file, else 0).
int RunPlugin(const char* argv0);

}  // namespace strialis

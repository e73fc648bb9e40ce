// Console output of whole lines: the only way the plug-in talks to its host
// while it runs. Each line is flushed at once so that a host reading a pipe
// sees it as soon as it is written.
#pragma once

#include <string>

namespace strialis::platform {

// Writes line and a line break to standard output and flushes. Output errors
// (a host that closed its end) are ignored: progress lines are advisory.
void WriteConsoleLine(const std::string& line);

// Makes a console whose reader has gone away fail its writes instead of ending
// the process: a host that stops reading must not cost the run its output files.
void KeepRunningWithoutConsoleReader();

}  // namespace strialis::platform

// Standard error for people: whether it is an interactive terminal (progress
// is then redrawn in place; logs and pipes get plain lines instead) and
// writing to it unbuffered.
#pragma once

#include <string>

namespace strialis::platform {

// True when standard error goes to a terminal.
bool StderrIsTerminal();
// Writes text to standard error as it stands and flushes; errors are ignored.
void WriteToStderr(const std::string& text);

}  // namespace strialis::platform

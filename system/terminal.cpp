// Terminal detection on POSIX systems; standard error through C stdio.
#include "system/terminal.h"

#include <unistd.h>

#include <cstdio>

namespace strialis::platform {

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void WriteToStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace strialis::platform

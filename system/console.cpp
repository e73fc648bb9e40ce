// Standard-output implementation of the console lines. C stdio rather than
// iostreams: one buffered stream that both the toolkit and C code can share.
#include "system/console.h"

#include <csignal>
#include <cstdio>

namespace strialis::platform {

void WriteConsoleLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void KeepRunningWithoutConsoleReader() {
#if defined(SIGPIPE)
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace strialis::platform

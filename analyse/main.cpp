// Process entry of strialis-analyse: the command line, then a batch or a merge.
#include <string>

#include "analyse/batch.h"
#include "analyse/options.h"
#include "system/console.h"
#include "system/terminal.h"

int main(int argc, char** argv) {
  using namespace strialis::analyse;
  strialis::platform::KeepRunningWithoutConsoleReader();
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, error)) {
    strialis::platform::WriteToStderr(std::string(kProgram) + ": " + error + " (see --help)\n");
    return 2;
  }
  switch (options.mode) {
    case Options::Mode::kHelp: {
      std::string help = HelpText();
      help.pop_back();  // the console adds the final line break
      strialis::platform::WriteConsoleLine(help);
    }
      return 0;
    case Options::Mode::kVersion:
      strialis::platform::WriteConsoleLine(std::string(kProgram) + " " + strialis::kVersion);
      return 0;
    case Options::Mode::kMerge:
      return RunMerge(options);
    case Options::Mode::kAnalyse:
      break;
  }
  return RunBatch(options);
}

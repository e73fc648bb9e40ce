// Process entry of the plug-in: everything happens in RunPlugin.
#include "driver/run.h"
#include "system/console.h"

int main(int argc, char** argv) {
  strialis::platform::KeepRunningWithoutConsoleReader();
  return strialis::RunPlugin(argc > 0 ? argv[0] : nullptr);
}

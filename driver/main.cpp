// Process entry of the plug-in: everything happens in RunPlugin.
#include "driver/run.h"

int main(int argc, char** argv) {
  return strialis::RunPlugin(argc > 0 ? argv[0] : nullptr);
}

#include "driver/run.h"

namespace strialis {

int RunPlugin(const char*) {
  return 0;
}

}  // namespace strialis

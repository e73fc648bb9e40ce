// Helpers of the curve tests: machines with French or English settings, and
// the text of a file as a string.
#pragma once

#include <string>
#include <vector>

#include "numerics/numbers.h"
#include "scratch_folder.h"

namespace strialis::testing {

// A machine set to French: decimal comma, narrow no-break space groups.
inline platform::NumberConventions FrenchMachine() {
  return {.decimal_separator = ",", .group_separators = {"\u202F"}};
}

// A machine set to English: decimal point, comma groups.
inline platform::NumberConventions EnglishMachine() {
  return {.decimal_separator = ".", .group_separators = {","}};
}

inline std::string FileText(const std::string& path) {
  const auto bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace strialis::testing

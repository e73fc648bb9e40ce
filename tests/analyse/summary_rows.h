// Summary rows as the executable tests compare them: without their times,
// which differ from run to run.
#pragma once
#include <string>
#include <vector>

#include "analyse/summary.h"

namespace strialis::testing {

// The rows of the summary file at path with their times set to 0; none when
// it is missing or malformed.
inline std::vector<analyse::SummaryRow> Untimed(const std::string& path) {
  std::vector<analyse::SummaryRow> rows =
      analyse::ReadSummary(path).value_or(std::vector<analyse::SummaryRow>{});
  for (auto& r : rows) r.seconds = 0;
  return rows;
}

// Each row as its CSV line, for comparisons that print what differs.
inline std::vector<std::string> FormattedRows(const std::vector<analyse::SummaryRow>& rows) {
  std::vector<std::string> lines;
  for (const auto& r : rows) lines.push_back(analyse::FormatSummaryRow(r));
  return lines;
}

}  // namespace strialis::testing

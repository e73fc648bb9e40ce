// The batch summary: one row per image with its size, window, dominant
// direction, order parameter, mean coherency, status, time and a note, as
// CSV; and the joining of the summaries that the shards of one batch write.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace strialis::analyse {

struct SummaryRow {
  std::string input;
  int page = 1;  // 1-based; 1 for single-page files
  int width = 0;
  int height = 0;
  int window = 0;
  // Degrees in the display convention, (0, 180]; none when no pixel has any
  // coherency (a flat image).
  std::optional<double> dominant_deg;
  double order = 0;           // 0 to 1
  double mean_coherency = 0;  // 0 to 1
  std::string status = "ok";  // "ok" or the reason the image failed
  double seconds = 0;
  // What an ok row's numbers do not tell: why the dominant direction is
  // empty ("constant image", "no finite sample"), samples the analysis took
  // as holes; empty otherwise.
  std::string note;
};

// The first line of every summary file, without its line break.
std::string SummaryHeader();
// One row as a CSV line, without its line break.
std::string FormatSummaryRow(const SummaryRow& row);
// The header and the rows, one per line.
std::string SummaryText(const std::vector<SummaryRow>& rows);
// The rows of a summary text; none when the header or any row is malformed.
// Summaries written before the note column existed are read too, with empty
// notes; *with_note, when given, says whether the text had the column.
std::optional<std::vector<SummaryRow>> ParseSummary(const std::string& text,
                                                    bool* with_note = nullptr);
// The rows of the summary file at path; none when missing or malformed.
std::optional<std::vector<SummaryRow>> ReadSummary(const std::string& path,
                                                   bool* with_note = nullptr);

// The summary file of shard index of count ("summary-I-of-N.csv"), or of a
// whole batch ("summary.csv") when count is 0.
std::string SummaryFileName(int index, int count);

// What joining shard summaries found.
struct MergeOutcome {
  bool written = false;      // summary.csv was written
  int shards_found = 0;      // distinct shards joined
  int shard_count = 0;       // N of their names
  std::vector<int> missing;  // shard indices with no (readable) summary
  std::string problem;       // why nothing was written, or a mix of N
};
// Joins the summary-I-of-N.csv files of folder, in shard order, into
// summary.csv. Rows of a missing shard are simply absent; the outcome says so.
MergeOutcome MergeShardSummaries(const std::string& folder);

}  // namespace strialis::analyse

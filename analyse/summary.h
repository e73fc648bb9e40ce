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

  // Volumes only. The principal axis of the coherency-weighted mean of v v^T,
  // turned to vz >= 0: its polar angle from +z, [0, 90], and azimuth from +x
  // towards +y, (-180, 180], in degrees; none when no voxel has any coherency.
  // dominant_deg stays empty and order is (3 mu1 - 1) / 2 of that mean.
  std::optional<double> dominant_polar_deg;
  std::optional<double> dominant_azimuth_deg;
  int slices = 0;    // Z; 0 for images
  std::string mode;  // "fibre" or "membrane"; empty for images
  // The volume field's gradient scale and window passes; the columns that
  // hold them are there only when some row has other values than these.
  double gradient_sigma = 0;
  int window_passes = 1;

  bool IsVolume() const { return !mode.empty(); }
  bool Scaled() const { return gradient_sigma != 0 || window_passes != 1; }
};

// The first line of every summary file, without its line break; with the
// volume columns (dominant_polar_deg, dominant_azimuth_deg, slices, mode)
// after the note when volume_columns, and then gradient_sigma and
// window_passes when scale_columns too.
std::string SummaryHeader(bool volume_columns = false, bool scale_columns = false);
// One row as a CSV line, without its line break: with the volume columns
// when the row is a volume's, or when volume_columns (an image's row then
// leaves them empty).
std::string FormatSummaryRow(const SummaryRow& row);
std::string FormatSummaryRow(const SummaryRow& row, bool volume_columns);
std::string FormatSummaryRow(const SummaryRow& row, bool volume_columns, bool scale_columns);
// The header and the rows, one per line. The volume columns are there only
// when some row is a volume's, so a batch of images writes what it always did.
std::string SummaryText(const std::vector<SummaryRow>& rows);
// The rows of a summary text; none when the header or any row is malformed.
// Summaries written before the note column existed are read too, with empty
// notes, and so are those with the volume columns; *with_note, when given,
// says whether the text had the note column.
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

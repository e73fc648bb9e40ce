// Summary rows as CSV text and the merge of shard summaries.
#include "analyse/summary.h"

#include <charconv>
#include <cstdlib>
#include <map>

#include "analyse/text_files.h"
#include "orientation/volume_field.h"
#include "system/folders.h"

namespace strialis::analyse {
namespace {

// The current header, with eleven columns ending in the note. ParseSummary compares a file's
// joined header with this text exactly, so any other spelling is rejected.
constexpr const char* kHeader =
    "input,page,width,height,window,dominant_direction_deg,order_parameter,mean_coherency,status,"
    "seconds,note";
// Columns after the note, present when a summary holds volumes.
constexpr const char* kVolumeColumns = ",dominant_polar_deg,dominant_azimuth_deg,slices,mode";
// After those, present when some volume took a gradient scale or passes.
constexpr const char* kScaleColumns = ",gradient_sigma,window_passes";
// Summaries of earlier versions end before the note; resumed and merged
// batches still read them.
constexpr const char* kHeaderWithoutNote =
    "input,page,width,height,window,dominant_direction_deg,order_parameter,mean_coherency,status,"
    "seconds";
// Summaries are ours, but a folder may hold anything under that name.
constexpr std::size_t kMaxSummaryBytes = std::size_t{256} << 20;

// Succeeds only when from_chars uses up the whole text. "12x", " 12", "" and "+12" fail, and so
// does a value outside int's range.
bool ParseInt(const std::string& s, int& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Succeeds only when from_chars reads the whole text. It uses a decimal point whatever the locale,
// matching what FormatFixed and ShortestText write.
bool ParseDouble(const std::string& s, double& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// An empty field is no value; anything else must be a number.
bool ParseOptionalDouble(const std::string& s, std::optional<double>& out) {
  // Cleared first, so an empty or failing field never leaves a value from an earlier call in the
  // row.
  out.reset();
  if (s.empty()) return true;
  double v = 0;
  if (!ParseDouble(s, v)) return false;
  out = v;
  return true;
}

// Fields 11 to 14: an image's row leaves them all empty, a volume's names
// its mode.
bool ParseVolumeColumns(const std::vector<std::string>& f, SummaryRow& r) {
  // Needs at least 15 fields, which ParseSummary has checked. For example,
  // "12.500,-30.000,40,fibre" gives both angles, 40 slices and the fibre mode. An image row's
  // ",,,," gives four empty fields.
  if (!ParseOptionalDouble(f[11], r.dominant_polar_deg) ||
      !ParseOptionalDouble(f[12], r.dominant_azimuth_deg))
    return false;
  r.mode = f[14];
  // An image row must also leave the slice count and both angles empty. A stray value here makes
  // the whole summary unreadable.
  if (r.mode.empty()) return f[13].empty() && !r.dominant_polar_deg && !r.dominant_azimuth_deg;
  // A volume may still have empty angles when no voxel had coherency. A mode word other than these
  // two, or a slice count that is missing or negative, rejects the row.
  return (r.mode == "fibre" || r.mode == "membrane") && ParseInt(f[13], r.slices) && r.slices >= 0;
}

// Fields 15 and 16: empty for an image, a volume's settings otherwise.
bool ParseScaleColumns(const std::vector<std::string>& f, SummaryRow& r) {
  // Depends on ParseVolumeColumns having set mode first. For a volume, "1.5,2" passes only while
  // 1.5 is within [0, kMaxGradientSigma] and 2 is within [1, kMaxWindowPasses].
  if (!r.IsVolume()) return f[15].empty() && f[16].empty();
  return ParseDouble(f[15], r.gradient_sigma) && r.gradient_sigma >= 0 &&
         r.gradient_sigma <= kMaxGradientSigma && ParseInt(f[16], r.window_passes) &&
         r.window_passes >= 1 && r.window_passes <= kMaxWindowPasses;
}

// The shortest text that reads back as v.
std::string ShortestText(double v) {
  // to_chars with no format writes the shortest text that round-trips, for example "1.5" for 1.5
  // or "0.1" for 0.1. 32 bytes hold any double written this way.
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

// "summary-I-of-N.csv" with 1 <= I <= N.
bool ParseShardName(const std::string& name, int& index, int& count) {
  // For example, "summary-3-of-8.csv" gives the core "3-of-8", cut at 1, index 3 and count 8.
  // "summary-0-of-8.csv" fails the index >= 1 check. The strict size test makes sure the core has
  // at least one character.
  const std::string prefix = "summary-", middle = "-of-", suffix = ".csv";
  if (name.size() <= prefix.size() + middle.size() + suffix.size() ||
      name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string core = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto cut = core.find(middle);
  return cut != std::string::npos && ParseInt(core.substr(0, cut), index) &&
         ParseInt(core.substr(cut + middle.size()), count) && index >= 1 && index <= count;
}

}  // namespace

// The scale columns only ever follow the volume columns, so a header has 11, 15 or 17 columns.
// scale_columns on its own changes nothing.
std::string SummaryHeader(bool volume_columns, bool scale_columns) {
  return std::string(kHeader) + (volume_columns ? kVolumeColumns : "") +
         (volume_columns && scale_columns ? kScaleColumns : "");
}

// Uses the row's own kind. An image row gets 11 fields, an unscaled volume 15 and a scaled volume
// 17.
std::string FormatSummaryRow(const SummaryRow& r) {
  return FormatSummaryRow(r, r.IsVolume(), r.Scaled());
}

// Never writes the scale columns.
std::string FormatSummaryRow(const SummaryRow& r, bool volume_columns) {
  return FormatSummaryRow(r, volume_columns, false);
}

std::string FormatSummaryRow(const SummaryRow& r, bool volume_columns, bool scale_columns) {
  // The fields are in kHeader's order. The angle and seconds get 3 decimals, and order and
  // coherency get 4. Text fields go through CsvField, so a comma in a path stays inside one field.
  const std::string fields[] = {
      CsvField(r.input),        std::to_string(r.page),
      std::to_string(r.width),  std::to_string(r.height),
      std::to_string(r.window), r.dominant_deg ? FormatFixed(*r.dominant_deg, 3) : std::string(),
      FormatFixed(r.order, 4),  FormatFixed(r.mean_coherency, 4),
      CsvField(r.status),       FormatFixed(r.seconds, 3),
      CsvField(r.note)};
  std::string line;
  for (const auto& f : fields) {
    // Comparing addresses puts a comma before every field except the first.
    if (&f != fields) line += ',';
    line += f;
  }
  // An image row written with the volume columns gets ",,,,": its angles are unset, it has no
  // slice count and its mode is empty. That is the image case ParseVolumeColumns accepts.
  if (volume_columns) {
    const bool volume = r.IsVolume();
    line += ',' + (r.dominant_polar_deg ? FormatFixed(*r.dominant_polar_deg, 3) : std::string());
    line +=
        ',' + (r.dominant_azimuth_deg ? FormatFixed(*r.dominant_azimuth_deg, 3) : std::string());
    line += ',' + (volume ? std::to_string(r.slices) : std::string());
    line += ',' + CsvField(r.mode);
    if (scale_columns) {
      // ShortestText is used instead of FormatFixed so that the sigma reads back exactly.
      // VolumeJob::RecordMatches compares it with == against the settings.
      line += ',' + (volume ? ShortestText(r.gradient_sigma) : std::string());
      line += ',' + (volume ? std::to_string(r.window_passes) : std::string());
    }
  }
  return line;
}

// Both flags come from every row before any row is written. For example, one image plus one volume
// with 2 passes gives 17 columns, and the image row ends in six empty fields.
std::string SummaryText(const std::vector<SummaryRow>& rows) {
  bool volumes = false, scaled = false;
  for (const auto& r : rows) {
    volumes = volumes || r.IsVolume();
    scaled = scaled || (r.IsVolume() && r.Scaled());
  }
  // All lines are written with the same flags, so each has the same column count, which
  // ParseSummary requires.
  std::string text = SummaryHeader(volumes, scaled) + "\n";
  for (const auto& r : rows) text += FormatSummaryRow(r, volumes, scaled) + "\n";
  return text;
}

std::optional<std::vector<SummaryRow>> ParseSummary(const std::string& text, bool* with_note) {
  // Empty text, or text with only blank lines, gives no records and so no summary.
  const auto records = ParseCsv(text);
  if (!records || records->empty()) return std::nullopt;
  std::string header;
  // The header fields are joined back with commas so they can be compared whole. Only the four
  // header forms are accepted.
  for (const auto& f : records->front()) header += (header.empty() ? "" : ",") + f;
  const bool scaled = header == SummaryHeader(true, true);
  const bool volumes = scaled || header == SummaryHeader(true);
  const bool noted = volumes || header == kHeader;
  if (!noted && header != kHeaderWithoutNote) return std::nullopt;
  if (with_note != nullptr) *with_note = noted;
  // Every data row must have exactly this many fields: 17, 15, 11 or 10.
  const std::size_t columns = scaled ? 17 : volumes ? 15 : noted ? 11 : 10;
  std::vector<SummaryRow> rows;
  for (std::size_t i = 1; i < records->size(); ++i) {
    const auto& f = (*records)[i];
    // A single malformed row makes the whole summary none; no rows are returned in part.
    if (f.size() != columns) return std::nullopt;
    SummaryRow r;
    r.input = f[0];
    r.status = f[8];
    // A ten-column file leaves every note empty.
    if (noted) r.note = f[10];
    double dominant = 0;
    if (!ParseInt(f[1], r.page) || !ParseInt(f[2], r.width) || !ParseInt(f[3], r.height) ||
        !ParseInt(f[4], r.window) || !ParseDouble(f[6], r.order) ||
        !ParseDouble(f[7], r.mean_coherency) || !ParseDouble(f[9], r.seconds))
      return std::nullopt;
    // An empty field means the row has no dominant direction, the way FormatSummaryRow writes a
    // flat image.
    if (!f[5].empty()) {
      if (!ParseDouble(f[5], dominant)) return std::nullopt;
      r.dominant_deg = dominant;
    }
    // The volume columns must be parsed before the scale columns, because ParseScaleColumns uses
    // the mode set here to tell a volume from an image.
    if (volumes && !ParseVolumeColumns(f, r)) return std::nullopt;
    if (scaled && !ParseScaleColumns(f, r)) return std::nullopt;
    rows.push_back(std::move(r));
  }
  return rows;
}

std::optional<std::vector<SummaryRow>> ReadSummary(const std::string& path, bool* with_note) {
  // A file larger than kMaxSummaryBytes (256 MiB), or one that cannot be read, gives none, just as
  // a malformed file does.
  const auto text = ReadText(path, kMaxSummaryBytes);
  if (!text) return std::nullopt;
  return ParseSummary(*text, with_note);
}

std::string SummaryFileName(int index, int count) {
  // When count is 0, the index is ignored.
  if (count == 0) return "summary.csv";
  return "summary-" + std::to_string(index) + "-of-" + std::to_string(count) + ".csv";
}

MergeOutcome MergeShardSummaries(const std::string& folder) {
  MergeOutcome out;
  const auto entries = platform::ListFolder(folder);
  if (!entries) {
    out.problem = "cannot read the folder " + folder;
    return out;
  }
  std::map<int, std::map<int, std::string>> by_count;  // N -> I -> name
  for (const auto& e : *entries) {
    int index = 0, count = 0;
    if (e.is_file && ParseShardName(e.name, index, count)) by_count[count][index] = e.name;
  }
  if (by_count.empty()) {
    out.problem = "no summary-I-of-N.csv files in " + folder;
    return out;
  }
  // A mix of counts writes nothing.
  if (by_count.size() > 1) {
    out.problem = "shard summaries of different shard counts in " + folder;
    return out;
  }
  const auto& [count, shards] = *by_count.begin();
  out.shard_count = count;
  std::vector<SummaryRow> rows;
  for (int i = 1; i <= count; ++i) {
    const auto it = shards.find(i);
    const auto part =
        it == shards.end() ? std::nullopt : ReadSummary(platform::JoinPath(folder, it->second));
    if (!part) {
      out.missing.push_back(i);
      continue;
    }
    ++out.shards_found;
    rows.insert(rows.end(), part->begin(), part->end());
  }
  // Written even when shards are missing, or when none could be read; then it holds only the
  // eleven-column header. Shards in the ten-column form come out with the note column and empty
  // notes.
  out.written = PublishText(platform::JoinPath(folder, SummaryFileName(0, 0)), SummaryText(rows));
  if (!out.written) out.problem = "cannot write " + platform::JoinPath(folder, "summary.csv");
  return out;
}

}  // namespace strialis::analyse

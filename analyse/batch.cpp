// Batches. Images are handed out one at a time to a few worker threads; each
// image's row is stored at its place in the list, so the summary comes out in
// list order whatever order the images finish in.
#include "analyse/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "analyse/image_analysis.h"
#include "analyse/inputs.h"
#include "analyse/progress.h"
#include "analyse/report.h"
#include "analyse/summary.h"
#include "analyse/text_files.h"
#include "analyse/volume_batch.h"
#include "system/cpu_cores.h"
#include "system/folders.h"
#include "system/terminal.h"

namespace strialis::analyse {
namespace {

void Complain(const std::string& message) {
  platform::WriteToStderr(std::string(kProgram) + ": " + message + "\n");
}

std::string DisplayName(const ImageInput& in) {
  return in.path + (in.pages > 1 ? " (page " + std::to_string(in.page) + ")" : "");
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& i : items) text += (text.empty() ? "" : ", ") + i;
  return text;
}

void AddImageSettings(const Options& o, ReportInfo& info);

ReportInfo BatchReportInfo(const Options& o) {
  ReportInfo info;
  info.heading = "strialis-analyse: " + o.output_folder;
  info.date = UtcNow();
  // A long list of inputs is cut short: the table names every image.
  std::vector<std::string> inputs(o.inputs.begin(),
                                  o.inputs.begin() + std::min<std::ptrdiff_t>(o.inputs.size(), 20));
  if (o.inputs.size() > inputs.size())
    inputs.push_back("and " + std::to_string(o.inputs.size() - inputs.size()) + " more");
  info.settings.emplace_back("inputs", Joined(inputs) + (o.recursive ? " (recursive)" : ""));
  info.settings.emplace_back("window", std::to_string(o.window) + " px");
  if (o.volume) {
    std::vector<std::string> outputs;
    for (int i = 0; i < kVolumeOutputCount; ++i)
      if (o.volume_outputs.wanted[i])
        outputs.push_back(VolumeOutputName(static_cast<VolumeOutput>(i)));
    info.settings.emplace_back("outputs", Joined(outputs));
    info.settings.emplace_back("mode", VolumeModeName(o.volume_mode));
    info.settings.emplace_back("voxel size", FormatFixed(o.voxel_size[0], 6) + ", " +
                                                 FormatFixed(o.voxel_size[1], 6) + ", " +
                                                 FormatFixed(o.voxel_size[2], 6));
  } else {
    AddImageSettings(o, info);
  }
  if (o.shard_count > 0)
    info.settings.emplace_back(
        "shard", std::to_string(o.shard_index) + " of " + std::to_string(o.shard_count));
  info.settings.emplace_back("program", std::string(kProgram) + " " + kVersion);
  return info;
}

void AddImageSettings(const Options& o, ReportInfo& info) {
  std::vector<std::string> outputs;
  for (int i = 0; i < kOutputCount; ++i)
    if (o.outputs.wanted[i]) outputs.push_back(OutputName(static_cast<Output>(i)));
  info.settings.emplace_back("outputs", Joined(outputs));
  info.settings.emplace_back("maps", o.outputs.maps == MapFormat::kTiff ? "32-bit float TIFF"
                                     : o.outputs.maps == MapFormat::kFda
                                         ? "FDA"
                                         : "32-bit float TIFF and FDA");
  info.settings.emplace_back("orientation map",
                             o.deviation ? "deviation from vertical" : "direction");
  info.settings.emplace_back("depth",
                             o.depth == ReadDepth::k8Bit ? "8 bits" : "as stored in each file");
}

}  // namespace

int RunBatch(const Options& o) {
  if (!platform::CreateFolders(o.output_folder)) {
    Complain("cannot create the output folder " + o.output_folder);
    return 1;
  }
  std::vector<ImageInput> all = o.volume ? CollectVolumeInputs(o.inputs)
                                         : CollectInputs(o.inputs, o.recursive, o.output_folder);
  if (all.empty() && !o.quiet) Complain("no images found in the folders given");
  std::vector<ImageInput> inputs = all;
  if (o.shard_count > 0) {
    const ShardRange r = ShardSlice(all.size(), o.shard_index, o.shard_count);
    inputs.assign(all.begin() + static_cast<std::ptrdiff_t>(r.first),
                  all.begin() + static_cast<std::ptrdiff_t>(r.last));
  }
  AnalysisSettings settings;
  settings.window = o.window;
  settings.deviation = o.deviation;
  settings.depth = o.depth;
  settings.outputs = o.outputs;
  settings.folder = o.output_folder;
  VolumeAnalysisSettings volume_settings;
  volume_settings.window = o.window;
  std::copy(o.voxel_size, o.voxel_size + 3, volume_settings.voxel_size);
  volume_settings.mode = o.volume_mode;
  volume_settings.workers = o.jobs;
  volume_settings.raw_type = o.raw_type;
  volume_settings.outputs = o.volume_outputs;
  volume_settings.folder = o.output_folder;

  const int count = static_cast<int>(inputs.size());
  // Volumes go one at a time, -j workers each: two at once would hold two
  // working sets for no gain in speed.
  const int jobs =
      o.volume ? 1
               : std::max(1, std::min(o.jobs > 0 ? o.jobs : platform::UsableCoreCount(), count));
  Progress progress(count, o.quiet, platform::StderrIsTerminal());
  std::vector<SummaryRow> rows(inputs.size());
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      const ImageInput& in = inputs[static_cast<std::size_t>(i)];
      SummaryRow& row = rows[static_cast<std::size_t>(i)];
      progress.Started(DisplayName(in));
      bool skipped = false;
      if (o.volume) {
        skipped = !o.force && in.problem.empty() && FindCompletedVolume(in, volume_settings, row);
        if (!skipped)
          row = AnalyseVolume(in, volume_settings, [&](int z, int depth) {
            progress.Slice(DisplayName(in), z + 1, depth);
          });
      } else {
        skipped = !o.force && in.problem.empty() && FindCompletedImage(in, settings, row);
        if (!skipped) row = AnalyseImage(in, settings);
      }
      progress.Finished(DisplayName(in), row, skipped);
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < jobs; ++t) workers.emplace_back(work);
  {
    // The clock on a terminal moves on while images take their time.
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    std::thread ticker;
    if (progress.Redraws())
      ticker = std::thread([&] {
        std::unique_lock<std::mutex> lock(m);
        while (!finished.wait_for(lock, std::chrono::seconds(1), [&] { return done; }))
          progress.Tick();
      });
    for (auto& w : workers) w.join();
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    finished.notify_all();
    if (ticker.joinable()) ticker.join();
  }
  progress.Close();

  const std::string summary =
      platform::JoinPath(o.output_folder, SummaryFileName(o.shard_index, o.shard_count));
  int failed = 0;
  for (const auto& r : rows) failed += r.status != "ok";
  if (!PublishText(summary, SummaryText(rows))) {
    Complain("cannot write " + summary);
    return 1;
  }
  if (!o.quiet)
    platform::WriteToStderr(std::to_string(count - failed) + " of " + std::to_string(count) +
                            (o.volume ? " volumes ok, summary in " : " images ok, summary in ") +
                            summary + "\n");
  if (o.report) {
    std::vector<ReportImage> images;
    images.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) images.push_back({rows[i], inputs[i].base});
    const std::string page = platform::JoinPath(o.output_folder, "index.html");
    if (!PublishReport(images, BatchReportInfo(o), o.output_folder)) {
      Complain("cannot write " + page);
      return 1;
    }
    if (!o.quiet) platform::WriteToStderr("results page " + page + "\n");
  }
  return failed == 0 ? 0 : 1;
}

// The page of a joined summary; the settings of the shards' runs are not
// kept, so the page gives what the summary itself tells.
static bool WriteMergedReport(const Options& o) {
  if (!o.report) return true;
  const std::string page = platform::JoinPath(o.merge_folder, "index.html");
  const auto rows = ReadSummary(platform::JoinPath(o.merge_folder, "summary.csv"));
  ReportInfo info;
  info.heading = "strialis-analyse: " + o.merge_folder;
  info.date = UtcNow();
  info.settings.emplace_back("joined", "the shard summaries of " + o.merge_folder);
  info.settings.emplace_back("program", std::string(kProgram) + " " + kVersion);
  if (!rows || !PublishReport(ImagesOfSummary(*rows), info, o.merge_folder)) {
    Complain("cannot write " + page);
    return false;
  }
  if (!o.quiet) platform::WriteToStderr("results page " + page + "\n");
  return true;
}

int RunMerge(const Options& o) {
  const MergeOutcome m = MergeShardSummaries(o.merge_folder);
  if (!m.problem.empty()) {
    Complain(m.problem);
    return 1;
  }
  // A partial join still gets its page: it shows what is there.
  const bool reported = !m.written || WriteMergedReport(o);
  if (!m.missing.empty()) {
    std::string list;
    for (int i : m.missing) list += (list.empty() ? "" : ", ") + std::to_string(i);
    Complain("summary.csv lacks shard(s) " + list + " of " + std::to_string(m.shard_count));
    return 1;
  }
  if (!o.quiet)
    platform::WriteToStderr("joined " + std::to_string(m.shards_found) + " shard summaries into " +
                            platform::JoinPath(o.merge_folder, "summary.csv") + "\n");
  return reported ? 0 : 1;
}

}  // namespace strialis::analyse

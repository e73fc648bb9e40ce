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
#include "analyse/summary.h"
#include "analyse/text_files.h"
#include "platform/cpu_cores.h"
#include "platform/folders.h"
#include "platform/terminal.h"

namespace strialis::analyse {
namespace {

void Complain(const std::string& message) {
  platform::WriteToStderr(std::string(kProgram) + ": " + message + "\n");
}

std::string DisplayName(const ImageInput& in) {
  return in.path + (in.pages > 1 ? " (page " + std::to_string(in.page) + ")" : "");
}

}  // namespace

int RunBatch(const Options& o) {
  if (!platform::CreateFolders(o.output_folder)) {
    Complain("cannot create the output folder " + o.output_folder);
    return 1;
  }
  std::vector<ImageInput> all = CollectInputs(o.inputs, o.recursive, o.output_folder);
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

  const int count = static_cast<int>(inputs.size());
  const int jobs = std::max(1, std::min(o.jobs > 0 ? o.jobs : platform::UsableCoreCount(), count));
  Progress progress(count, o.quiet, platform::StderrIsTerminal());
  std::vector<SummaryRow> rows(inputs.size());
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      const ImageInput& in = inputs[static_cast<std::size_t>(i)];
      SummaryRow& row = rows[static_cast<std::size_t>(i)];
      progress.Started(DisplayName(in));
      const bool skipped = !o.force && in.problem.empty() && FindCompletedImage(in, settings, row);
      if (!skipped) row = AnalyseImage(in, settings);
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
                            " images ok, summary in " + summary + "\n");
  return failed == 0 ? 0 : 1;
}

int RunMerge(const Options& o) {
  const MergeOutcome m = MergeShardSummaries(o.merge_folder);
  if (!m.problem.empty()) {
    Complain(m.problem);
    return 1;
  }
  if (!m.missing.empty()) {
    std::string list;
    for (int i : m.missing) list += (list.empty() ? "" : ", ") + std::to_string(i);
    Complain("summary.csv lacks shard(s) " + list + " of " + std::to_string(m.shard_count));
    return 1;
  }
  if (!o.quiet)
    platform::WriteToStderr("joined " + std::to_string(m.shards_found) + " shard summaries into " +
                            platform::JoinPath(o.merge_folder, "summary.csv") + "\n");
  return 0;
}

}  // namespace strialis::analyse

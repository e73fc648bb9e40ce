// Batches. Images are handed out one at a time to a few worker threads; each
// image's row is stored at its place in the list, so the summary comes out in
// list order whatever order the images finish in.
#include "analyse/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "analyse/field_job.h"
#include "analyse/inputs.h"
#include "analyse/progress.h"
#include "analyse/report.h"
#include "analyse/summary.h"
#include "analyse/text_files.h"
#include "system/folders.h"
#include "system/terminal.h"

namespace strialis::analyse {
namespace {

// Every message goes to standard error prefixed with the program name and ends with a newline, so
// callers pass bare text.
void Complain(const std::string& message) {
  platform::WriteToStderr(std::string(kProgram) + ": " + message + "\n");
}

std::string DisplayName(const ImageInput& in) {
  // Only files with more than one page get the page suffix, so a single-page file shows just its
  // path.
  return in.path + (in.pages > 1 ? " (page " + std::to_string(in.page) + ")" : "");
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  // The separator goes only between items: an empty list gives an empty string and one item comes
  // out unchanged.
  for (const auto& i : items) text += (text.empty() ? "" : ", ") + i;
  return text;
}

ReportInfo BatchReportInfo(const Options& o, const FieldJob& job) {
  ReportInfo info;
  info.heading = "strialis-analyse: " + o.output_folder;
  info.date = UtcNow();
  // A long list of inputs is cut short: the table names every image.
  std::vector<std::string> inputs(o.inputs.begin(),
                                  o.inputs.begin() + std::min<std::ptrdiff_t>(o.inputs.size(), 20));
  // At most 20 inputs are named. With 25 inputs the row lists the first 20 and then "and 5 more";
  // with 20 or fewer nothing is added.
  if (o.inputs.size() > inputs.size())
    inputs.push_back("and " + std::to_string(o.inputs.size() - inputs.size()) + " more");
  info.settings.emplace_back("inputs", Joined(inputs) + (o.recursive ? " (recursive)" : ""));
  info.settings.emplace_back("window", std::to_string(o.window) + " px");
  info.settings.emplace_back("outputs", Joined(job.OutputNames()));
  job.DescribeSettings(info);
  // The shard row appears only when the batch is split; shard_count 0 means one unsplit batch.
  if (o.shard_count > 0)
    info.settings.emplace_back(
        "shard", std::to_string(o.shard_index) + " of " + std::to_string(o.shard_count));
  info.settings.emplace_back("program", std::string(kProgram) + " " + kVersion);
  return info;
}

}  // namespace

int RunBatch(const Options& o) {
  // The folder is made before the inputs are collected, since collection looks the output folder
  // up by file identity to keep its own files and subfolders out of the list.
  if (!platform::CreateFolders(o.output_folder)) {
    Complain("cannot create the output folder " + o.output_folder);
    return 1;
  }
  const std::unique_ptr<FieldJob> job = MakeFieldJob(o);
  std::vector<ImageInput> all = job->Collect();
  // An empty list is not an error. The run goes on and still writes an empty summary, and the
  // complaint is only shown when not quiet.
  if (all.empty() && !o.quiet) Complain("no images found in the folders given");
  std::vector<ImageInput> inputs = all;
  // Bases were assigned over the whole list inside Collect, so an image gets the same base
  // whichever shard analyses it. Only then is this shard's slice cut out.
  if (o.shard_count > 0) {
    const ShardRange r = ShardSlice(all.size(), o.shard_index, o.shard_count);
    inputs.assign(all.begin() + static_cast<std::ptrdiff_t>(r.first),
                  all.begin() + static_cast<std::ptrdiff_t>(r.last));
  }

  const int count = static_cast<int>(inputs.size());
  const int jobs = job->Concurrency(count);
  Progress progress(count, o.quiet, platform::StderrIsTerminal());
  // Rows are sized up front and each worker writes only the slot of the index it drew. Workers
  // never share a row, and the summary keeps list order.
  std::vector<SummaryRow> rows(inputs.size());
  std::atomic<int> next{0};
  auto work = [&] {
    // fetch_add hands each index to exactly one worker. A worker stops once the counter it draws
    // reaches count, so extra workers on a short list just exit.
    for (int i; (i = next.fetch_add(1)) < count;) {
      const ImageInput& in = inputs[static_cast<std::size_t>(i)];
      SummaryRow& row = rows[static_cast<std::size_t>(i)];
      progress.Started(DisplayName(in));
      // An input with a recorded problem is never skipped, so its problem reaches the row. --force
      // turns resumption off entirely.
      const bool skipped = !o.force && in.problem.empty() && FindCompleted(*job, in, row);
      if (!skipped)
        row = job->Analyse(
            in, [&](int z, int depth) { progress.Slice(DisplayName(in), z + 1, depth); });
      progress.Finished(DisplayName(in), row, skipped);
    }
  };
  std::vector<std::thread> workers;
  // Concurrency decides the thread count; the image job returns at least 1 even for an empty list,
  // and that worker exits at once.
  for (int t = 0; t < jobs; ++t) workers.emplace_back(work);
  {
    // The clock on a terminal moves on while images take their time.
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    std::thread ticker;
    // The ticker only runs when progress redraws in place, that is, on a terminal.
    if (progress.Redraws())
      ticker = std::thread([&] {
        std::unique_lock<std::mutex> lock(m);
        // wait_for with the predicate returns true as soon as done is set. Otherwise it times out
        // each second and the clock is ticked.
        while (!finished.wait_for(lock, std::chrono::seconds(1), [&] { return done; }))
          progress.Tick();
      });
    // Workers are joined first. done is then set under the mutex, so the ticker either sees it in
    // its predicate or is woken by the notify; it cannot miss it.
    for (auto& w : workers) w.join();
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    finished.notify_all();
    // ticker is only joinable when it was started above.
    if (ticker.joinable()) ticker.join();
  }
  // Close comes after the ticker has stopped, so no Tick can follow it.
  progress.Close();

  const std::string summary =
      platform::JoinPath(o.output_folder, SummaryFileName(o.shard_index, o.shard_count));
  int failed = 0;
  // Any status other than "ok" counts as a failure. Skipped rows come from ok records and count as
  // ok.
  for (const auto& r : rows) failed += r.status != "ok";
  // A summary that cannot be written makes the run fail even when every image succeeded. The
  // results page is then not attempted.
  if (!PublishText(summary, SummaryText(rows))) {
    Complain("cannot write " + summary);
    return 1;
  }
  if (!o.quiet)
    platform::WriteToStderr(std::to_string(count - failed) + " of " + std::to_string(count) + " " +
                            job->Noun() + " ok, summary in " + summary + "\n");
  if (o.report) {
    std::vector<ReportImage> images;
    images.reserve(rows.size());
    // rows and inputs share their indices, so each row is paired with its own input's base.
    for (std::size_t i = 0; i < rows.size(); ++i) images.push_back({rows[i], inputs[i].base});
    const std::string page = platform::JoinPath(o.output_folder, "index.html");
    if (!PublishReport(images, BatchReportInfo(o, *job), o.output_folder)) {
      Complain("cannot write " + page);
      return 1;
    }
    if (!o.quiet) platform::WriteToStderr("results page " + page + "\n");
  }
  // The exit status reflects the images; a write failure has already returned 1 above.
  return failed == 0 ? 0 : 1;
}

// The page of a joined summary; the settings of the shards' runs are not
// kept, so the page gives what the summary itself tells.
static bool WriteMergedReport(const Options& o) {
  // Without --report nothing is written and this counts as success.
  if (!o.report) return true;
  const std::string page = platform::JoinPath(o.merge_folder, "index.html");
  const auto rows = ReadSummary(platform::JoinPath(o.merge_folder, "summary.csv"));
  ReportInfo info;
  info.heading = "strialis-analyse: " + o.merge_folder;
  info.date = UtcNow();
  info.settings.emplace_back("joined", "the shard summaries of " + o.merge_folder);
  info.settings.emplace_back("program", std::string(kProgram) + " " + kVersion);
  // A summary that cannot be read is reported the same way as a page that cannot be written.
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
  // Missing shards make the exit status 1 even though the partial summary and its page were
  // written.
  if (!m.missing.empty()) {
    std::string list;
    for (int i : m.missing) list += (list.empty() ? "" : ", ") + std::to_string(i);
    Complain("summary.csv lacks shard(s) " + list + " of " + std::to_string(m.shard_count));
    return 1;
  }
  if (!o.quiet)
    platform::WriteToStderr("joined " + std::to_string(m.shards_found) + " shard summaries into " +
                            platform::JoinPath(o.merge_folder, "summary.csv") + "\n");
  // Success needs both every shard present and the page written.
  return reported ? 0 : 1;
}

}  // namespace strialis::analyse

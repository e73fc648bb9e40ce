// The parts of an input's analysis that images and volumes share.
#include "analyse/field_job.h"

#include <new>

#include "analyse/image_analysis.h"
#include "analyse/output_files.h"
#include "analyse/text_files.h"
#include "analyse/volume_batch.h"
#include "system/files.h"
#include "system/folders.h"

namespace strialis::analyse {

std::unique_ptr<FieldJob> MakeFieldJob(const Options& options) {
  return options.volume ? MakeVolumeJob(options) : MakeImageJob(options);
}

// A record stands for the input only if all of these hold: the file holds exactly one row in the
// current format; its status is ok; its input path and window match; the job's own check passes;
// and every output file the current selection names exists.
bool FindCompleted(const FieldJob& job, const ImageInput& input, SummaryRow& row) {
  bool current = false;
  const auto rows =
      ReadSummary(platform::JoinPath(job.Folder(), RecordFileName(input.base)), &current);
  if (!rows || rows->size() != 1 || !current) return false;
  const SummaryRow& r = rows->front();
  if (r.status != "ok" || r.input != input.path || r.window != job.Window() ||
      !job.RecordMatches(input, r))
    return false;
  for (const auto& name : job.OutputFileNames(input.base))
    if (!platform::PathExists(platform::JoinPath(job.Folder(), name))) return false;
  // row is only overwritten on success, so a false return leaves the caller's row untouched.
  row = r;
  return true;
}

SummaryRow FinishRow(SummaryRow row, const std::string& folder, const ImageInput& input,
                     std::chrono::steady_clock::time_point start) {
  // The time is taken before the record is written, so it covers the analysis only.
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Only ok rows get a record. If the record cannot be written, the row turns into a failure, so a
  // later run analyses the input again instead of skipping it.
  if (row.status == "ok" &&
      !PublishText(platform::JoinPath(folder, RecordFileName(input.base)), SummaryText({row})))
    row.status = "cannot write the record";
  return row;
}

void CatchFailures(SummaryRow& row, const std::function<void()>& analyse) {
  try {
    analyse();
  } catch (const std::bad_alloc&) {
    row.status = "out of memory";
  } catch (const std::exception& e) {
    row.status = std::string("failed: ") + e.what();
  }
}

}  // namespace strialis::analyse

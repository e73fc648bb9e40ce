// What one kind of input, an image or a volume, is to a batch: how the
// command line names the inputs, how one is analysed, which files its outputs
// are and when an earlier run's record stands for them, and what the results
// page says of the settings. The batch, its resumption, progress, summary and
// page are written once over this shape, so a setting or an output of images
// or volumes is added to its job and nowhere else.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyse/inputs.h"
#include "analyse/options.h"
#include "analyse/report.h"
#include "analyse/summary.h"

namespace strialis::analyse {

// Called after each slice z of a volume of depth slices.
using SliceDone = std::function<void(int z, int depth)>;

class FieldJob {
 public:
  virtual ~FieldJob() = default;

  // "images" or "volumes", as the closing line counts them.
  virtual const char* Noun() const = 0;
  // The inputs the command line names, in order, each with a unique base.
  virtual std::vector<ImageInput> Collect() const = 0;
  // How many of count inputs are analysed at once.
  virtual int Concurrency(int count) const = 0;
  // Analyses input into the output folder. The row says how it went; a failed
  // input leaves no partial file and no record, and files of an earlier run
  // stay as they were.
  virtual SummaryRow Analyse(const ImageInput& input, const SliceDone& slice_done) const = 0;

  // Every file the chosen outputs make for base, the record excluded.
  virtual std::vector<std::string> OutputFileNames(const std::string& base) const = 0;
  // True when the ok record of an earlier run (its input and window already
  // found equal) was made with this job's other settings.
  virtual bool RecordMatches(const ImageInput& input, const SummaryRow& record) const = 0;

  // The names of the chosen outputs, in --outputs order.
  virtual std::vector<std::string> OutputNames() const = 0;
  // The results page's setting rows that are the job's own, after the outputs.
  virtual void DescribeSettings(ReportInfo& info) const = 0;

  const std::string& Folder() const { return folder_; }
  int Window() const { return window_; }

 protected:
  FieldJob(std::string folder, int window) : folder_(std::move(folder)), window_(window) {}

 private:
  std::string folder_;
  int window_;
};

// The job the options ask for: volumes with --volume, images otherwise.
std::unique_ptr<FieldJob> MakeFieldJob(const Options& options);

// The row of an input whose outputs an earlier run completed with the job's
// settings; false when it has to be analysed (again). Records written before
// the summary's note column existed do not count: their 16-bit images may
// have been read as blank.
bool FindCompleted(const FieldJob& job, const ImageInput& input, SummaryRow& row);

// The end of every input's analysis: the seconds since start, and for an ok
// row its record, published last, whose presence says every other file is
// complete.
SummaryRow FinishRow(SummaryRow row, const std::string& folder, const ImageInput& input,
                     std::chrono::steady_clock::time_point start);

// Runs analyse on row, turning an exhausted memory or any other exception
// into the row's status.
void CatchFailures(SummaryRow& row, const std::function<void()>& analyse);

}  // namespace strialis::analyse

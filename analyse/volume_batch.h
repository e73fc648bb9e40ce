// Volumes of a batch (--volume): the list of volumes, each analysed start to
// end with the 3D field streamed slice by slice into its map files, pictures,
// histogram and summary row, and the record that marks it done.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyse/field_job.h"
#include "analyse/inputs.h"
#include "analyse/output_files.h"
#include "analyse/summary.h"
#include "imagefiles/volume_files.h"
#include "orientation/volume_field.h"

namespace strialis::analyse {

struct VolumeAnalysisSettings {
  int window = 16;
  double voxel_size[3] = {1, 1, 1};
  VolumeMode mode = VolumeMode::kFibre;
  double gradient_sigma = kDefaultVolumeGradientSigma;  // VolumeFieldSettings's
  int window_passes = kDefaultVolumeWindowPasses;
  int workers = 0;  // of the field's computation; 0: the usable cores
  std::optional<RawVoxel> raw_type;
  VolumeOutputSelection outputs;
  std::string folder;  // where the files go
};

// "fibre" or "membrane", as the summary's mode column holds it.
const char* VolumeModeName(VolumeMode mode);

// One volume per command-line path, in order, each with a unique output base:
// the file name without .raw, .tif or .tiff, a folder's own name, "-2",
// "-3", ... added where names collide. A path that does not exist gets a problem.
std::vector<ImageInput> CollectVolumeInputs(const std::vector<std::string>& paths);

// Analyses the volume at input.path into settings.folder; slice_done(z, Z)
// after each slice z of Z. The row says how it went. A volume that fails
// leaves no file and no record; outputs of an earlier run stay as they were.
// When only the preview cannot be made (past the bitmap ceiling) the other
// outputs are kept and the row says so, without a record.
SummaryRow AnalyseVolume(const ImageInput& input, const VolumeAnalysisSettings& settings,
                         const SliceDone& slice_done = {});

// The batch's job for volumes (see field_job.h).
std::unique_ptr<FieldJob> MakeVolumeJob(const Options& options);

}  // namespace strialis::analyse

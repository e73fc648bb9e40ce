// One image of a batch, start to end: its grey samples at the depth the file
// stores (or at 8 bits), the orientation field streamed row by row into the
// chosen maps, pictures and histogram, and its summary row. Every file is written under a temporary
// name and renamed into place once complete; the image's record comes last and marks it done.
#pragma once

#include <memory>
#include <string>

#include "analyse/field_job.h"
#include "analyse/inputs.h"
#include "analyse/output_files.h"
#include "analyse/summary.h"
#include "containers/grids.h"
#include "imagefiles/sample_planes.h"

namespace strialis::analyse {

// How every image of a batch is analysed.
struct AnalysisSettings {
  int window = 16;         // the plug-in's Taille
  bool deviation = false;  // the orientation map holds the deviation from the vertical
  ReadDepth depth = ReadDepth::kStored;
  OutputSelection outputs;
  std::string folder;  // where the files go
};

// Analyses input and writes its files into settings.folder. The row says how
// it went; a failed image leaves no partial file and no record, and files of
// an earlier run stay as they were.
SummaryRow AnalyseImage(const ImageInput& input, const AnalysisSettings& settings);

// The same for grey samples already in memory (the tests' generated images);
// settings.depth plays no part.
SummaryRow AnalyseGrey(const V2UC& grey, const ImageInput& input, const AnalysisSettings& settings);
SummaryRow AnalysePlane(const SamplePlane& plane, const ImageInput& input,
                        const AnalysisSettings& settings);

// The batch's job for images (see field_job.h).
std::unique_ptr<FieldJob> MakeImageJob(const Options& options);

}  // namespace strialis::analyse

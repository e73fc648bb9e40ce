// The command line of strialis-analyse: GNU-style options, their checks and
// the help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analyse/output_files.h"
#include "imagefiles/sample_planes.h"
#include "imagefiles/volume_files.h"
#include "orientation/version.h"
#include "orientation/volume_field.h"

namespace strialis::analyse {

inline constexpr const char* kProgram = "strialis-analyse";

struct Options {
  enum class Mode { kAnalyse, kMerge, kHelp, kVersion };
  Mode mode = Mode::kAnalyse;
  std::vector<std::string> inputs;
  std::string output_folder;  // -o
  std::string merge_folder;   // --merge
  bool recursive = false;
  int window = 16;
  bool deviation = false;
  ReadDepth depth = ReadDepth::kStored;  // --depth
  OutputSelection outputs;
  int jobs = 0;         // 0: the cores the process may use
  int shard_index = 0;  // 1-based; 0 when the batch is not sharded
  int shard_count = 0;
  bool force = false;
  bool quiet = false;
  bool report = true;  // DIR/index.html; --no-report

  // --volume: every input is one volume. The options below need it, and
  // --deviation, --depth, --maps and -r are refused with it.
  bool volume = false;
  std::optional<RawVoxel> raw_type;                     // --raw-type; none: from the file's length
  double voxel_size[3] = {1, 1, 1};                     // --voxel-size X,Y,Z
  VolumeMode volume_mode = VolumeMode::kFibre;          // --mode
  VolumeOutputSelection volume_outputs;                 // --outputs with --volume
  double gradient_sigma = kDefaultVolumeGradientSigma;  // --gradient-sigma
  int window_passes = kDefaultVolumeWindowPasses;       // --window-passes
};

// Parses argv[1..argc-1]. False with error set to a one-line message naming
// the bad option or argument when the command line is not usable.
bool ParseCommandLine(int argc, const char* const* argv, Options& options, std::string& error);

// The text of --help.
std::string HelpText();

}  // namespace strialis::analyse

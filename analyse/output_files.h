// The files a batch writes for each image, named after the image: which
// outputs exist, their names beside one another in the output folder, and the
// per-image record whose presence marks the image as done.
#pragma once

#include <string>
#include <vector>

namespace strialis::analyse {

// What a batch can write per image, as --outputs names it.
enum class Output {
  kOrientation,
  kConfidence,
  kCoherency,
  kVectors,
  kPreview,
  kColour,
  kHistogram
};
inline constexpr int kOutputCount = 7;

// The name of an output on the command line ("orientation", "colour", ...).
const char* OutputName(Output o);
// The output of a command-line name; false when there is none ("color" is
// taken as "colour").
bool OutputFromName(const std::string& name, Output& o);

// How maps are stored: 32-bit float TIFF, the plug-in's FDA, or both.
enum class MapFormat { kTiff, kFda, kBoth };

// Which outputs to write and how the maps are stored.
struct OutputSelection {
  bool wanted[kOutputCount] = {true, true, false, false, false, true, true};
  MapFormat maps = MapFormat::kTiff;

  bool Wants(Output o) const { return wanted[static_cast<int>(o)]; }
  bool Tiff() const { return maps != MapFormat::kFda; }
  bool Fda() const { return maps != MapFormat::kTiff; }
};

// The maps of an image; a map is stored as base + "." + name + ".tif"/".fda".
inline constexpr const char* kOrientationMap = "orientation";
inline constexpr const char* kConfidenceMap = "confidence";
inline constexpr const char* kCoherencyMap = "coherency";
inline constexpr const char* kVxMap = "vx";
inline constexpr const char* kVyMap = "vy";

// What a batch can write per volume (--volume), as --outputs names it there.
enum class VolumeOutput { kVectors, kOrientation, kCoherency, kEnergy, kVtk, kPreview, kHistogram };
inline constexpr int kVolumeOutputCount = 7;

const char* VolumeOutputName(VolumeOutput o);
// False when name is no volume output ("confidence" and "colour" are images' only).
bool VolumeOutputFromName(const std::string& name, VolumeOutput& o);

struct VolumeOutputSelection {
  bool wanted[kVolumeOutputCount] = {false, true, true, false, false, true, true};

  bool Wants(VolumeOutput o) const { return wanted[static_cast<int>(o)]; }
};

// Every file name the selection produces for a volume's base, the record excluded.
std::vector<std::string> VolumeOutputFileNames(const std::string& base,
                                               const VolumeOutputSelection& s);

// Every file name the selection produces for base, the record excluded.
std::vector<std::string> OutputFileNames(const std::string& base, const OutputSelection& s);
// The long side of a thumbnail, in pixels.
inline constexpr int kThumbnailSide = 256;
// The small copy of the colour survey that the results page shows.
std::string ThumbnailFileName(const std::string& base);
// The per-image record: a one-row summary, written after every other output.
std::string RecordFileName(const std::string& base);
// True for names this tool writes (outputs, records, summaries, temporary
// files), so that an output folder that is also an input is not read back.
bool IsOwnFileName(const std::string& name);

}  // namespace strialis::analyse

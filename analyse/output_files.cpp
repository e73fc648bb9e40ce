// Output names of a batch.
#include "analyse/output_files.h"

#include <initializer_list>

namespace strialis::analyse {
namespace {

// Indexed by the Output value, so its order must match the enum's.
constexpr const char* kNames[kOutputCount] = {"orientation", "confidence", "coherency", "vectors",
                                              "preview",     "colour",     "histogram"};
// Endings of every file written, in the form they take after the base.
constexpr const char* kEndings[] = {".orientation.tif",
                                    ".orientation.fda",
                                    ".confidence.tif",
                                    ".confidence.fda",
                                    ".coherency.tif",
                                    ".coherency.fda",
                                    ".vx.tif",
                                    ".vx.fda",
                                    ".vy.tif",
                                    ".vy.fda",
                                    ".preview.png",
                                    ".colour.png",
                                    ".histogram.csv",
                                    ".histogram.svg",
                                    ".histogram.png",
                                    ".thumb.png",
                                    ".record.csv",
                                    "index.html",
                                    ".vz.tif",
                                    ".polar.tif",
                                    ".azimuth.tif",
                                    ".energy.tif",
                                    ".vti",
                                    ".slices.png"};
// Indexed by VolumeOutput in the enum's order. "vectors", "orientation", "coherency" and
// "histogram" also name image outputs, so which table applies depends on --volume.
constexpr const char* kVolumeNames[kVolumeOutputCount] = {
    "vectors", "orientation", "coherency", "energy", "vtk", "preview", "histogram"};

// True when s ends with end. An end longer than s gives false before compare could be called out
// of range.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// There is no range check: o must be one of the enum's values.
const char* OutputName(Output o) {
  return kNames[static_cast<int>(o)];
}

bool OutputFromName(const std::string& name, Output& o) {
  // "color" is taken as a spelling of "colour"; only the latter is in the table.
  const std::string n = name == "color" ? "colour" : name;
  for (int i = 0; i < kOutputCount; ++i)
    if (n == kNames[i]) {
      o = static_cast<Output>(i);
      return true;
    }
  return false;
}

// Each wanted map gives a .tif, a .fda or both, according to maps. Base "a" with the default
// selection gives a.orientation.tif, a.confidence.tif, a.colour.png, a.thumb.png, a.histogram.csv,
// a.histogram.svg and a.histogram.png.
std::vector<std::string> OutputFileNames(const std::string& base, const OutputSelection& s) {
  std::vector<std::string> names;
  auto map = [&](const char* name) {
    if (s.Tiff()) names.push_back(base + "." + name + ".tif");
    if (s.Fda()) names.push_back(base + "." + name + ".fda");
  };
  if (s.Wants(Output::kOrientation)) map(kOrientationMap);
  if (s.Wants(Output::kConfidence)) map(kConfidenceMap);
  if (s.Wants(Output::kCoherency)) map(kCoherencyMap);
  if (s.Wants(Output::kVectors)) {
    map(kVxMap);
    map(kVyMap);
  }
  if (s.Wants(Output::kPreview)) names.push_back(base + ".preview.png");
  if (s.Wants(Output::kColour)) {
    names.push_back(base + ".colour.png");
    // The thumbnail belongs to the colour output and is listed only when the colour picture is
    // wanted.
    names.push_back(ThumbnailFileName(base));
  }
  if (s.Wants(Output::kHistogram)) {
    names.push_back(base + ".histogram.csv");
    names.push_back(base + ".histogram.svg");
    names.push_back(base + ".histogram.png");
  }
  return names;
}

const char* VolumeOutputName(VolumeOutput o) {
  return kVolumeNames[static_cast<int>(o)];
}

bool VolumeOutputFromName(const std::string& name, VolumeOutput& o) {
  for (int i = 0; i < kVolumeOutputCount; ++i)
    if (name == kVolumeNames[i]) {
      o = static_cast<VolumeOutput>(i);
      return true;
    }
  return false;
}

// Volume outputs have fixed endings with no format choice; vectors, for example, give base.vx.tif,
// base.vy.tif and base.vz.tif.
std::vector<std::string> VolumeOutputFileNames(const std::string& base,
                                               const VolumeOutputSelection& s) {
  std::vector<std::string> names;
  auto add = [&](VolumeOutput o, std::initializer_list<const char*> endings) {
    if (s.Wants(o))
      for (const char* e : endings) names.push_back(base + e);
  };
  add(VolumeOutput::kVectors, {".vx.tif", ".vy.tif", ".vz.tif"});
  add(VolumeOutput::kOrientation, {".polar.tif", ".azimuth.tif"});
  add(VolumeOutput::kCoherency, {".coherency.tif"});
  add(VolumeOutput::kEnergy, {".energy.tif"});
  add(VolumeOutput::kVtk, {".vti"});
  add(VolumeOutput::kPreview, {".slices.png"});
  add(VolumeOutput::kHistogram, {".histogram.csv", ".histogram.png"});
  return names;
}

std::string ThumbnailFileName(const std::string& base) {
  return base + ".thumb.png";
}

std::string RecordFileName(const std::string& base) {
  return base + ".record.csv";
}

// Goes by name alone: any name containing ".tmp-", any "summary...csv" such as summary-2-of-4.csv,
// and any name ending in one of kEndings. An input image named "x.preview.png" is therefore
// skipped as well.
bool IsOwnFileName(const std::string& name) {
  if (name.find(".tmp-") != std::string::npos) return true;
  // rfind from position 0 only tests whether the name starts with "summary".
  if (name.rfind("summary", 0) == 0 && EndsWith(name, ".csv")) return true;
  for (const char* end : kEndings)
    if (EndsWith(name, end)) return true;
  return false;
}

}  // namespace strialis::analyse

// The plug-in's run, step by step: parameter file, image, orientation field,
// preview, then the output files in their fixed order. Only the output maps
// are kept at full size; the analysis streams everything else through bands.
#include "driver/run.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "containers/grids.h"
#include "containers/models.h"
#include "driver/param_file.h"
#include "driver/preview.h"
#include "fda/fda_format.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "orientation/strialis.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace strialis {
namespace {

constexpr double PI = 3.141592653589793;
constexpr const char* kProgramName = "Strialis";

struct Parameters {
  std::string in, out, outprev, exportpath, savevectors, dirsavevectors, filename, deviation;
  int taille = 0;
};

Parameters ReadParameters(const platform::XmlDocument& doc) {
  Parameters p;
  p.in = GetStrFromTagAttribute(doc, "IN", "Value");
  p.out = GetStrFromTagAttribute(doc, "OUT", "Value");
  p.outprev = GetStrFromTagAttribute(doc, "OUTPREV", "Value");
  p.taille = GetIntFromTagAttribute(doc, "Taille", "Value");
  p.exportpath = GetStrFromTagAttribute(doc, "Export", "Value");
  p.savevectors = GetStrFromTagAttribute(doc, "Savevectors", "Value");
  p.dirsavevectors = GetStrFromTagAttribute(doc, "dirSavevectors", "Value");
  p.filename = GetStrFromTagAttribute(doc, "FileName", "Value");
  p.deviation = GetStrFromTagAttribute(doc, "DeviationFromPIsur2", "Value");
  return p;
}

// A full-size output map. Its pages are mapped in one go: on first touch, one
// page fault per 4 KiB page costs more than the arithmetic that fills it.
void MakeMap(std::optional<F2DTModel<double>>& map, int W, int H) {
  map.emplace(W, H);
  platform::PrepareLargeBuffer(map->DT, static_cast<std::size_t>(W) * H * sizeof(double));
}

// Display convention: counter-clockwise from the horizontal, up positive, in (0, PI].
void ToDisplayAngles(F2DTModel<double>& theta) {
  const std::size_t n = static_cast<std::size_t>(theta.W) * theta.H;
  double* t = theta.DT;
  for (std::size_t i = 0; i < n; ++i) {
    double a = t[i] + PI * 0.5;
    if (a < PI) a = a + PI;
    if (a > PI) a = a - PI;
    t[i] = a;
  }
}

void ToDeviationFromVertical(F2DTModel<double>& theta) {
  const std::size_t n = static_cast<std::size_t>(theta.W) * theta.H;
  double* t = theta.DT;
  for (std::size_t i = 0; i < n; ++i) t[i] = std::abs(t[i] - PI * 0.5);
}

// Deletes an existing vector file before it is written again; false when a
// file is there and cannot be deleted.
bool ClearVectorFile(const std::string& path) {
  return !platform::PathExists(path) || platform::RemoveFile(path);
}

int Run(const Parameters& p) {
  platform::WriteConsoleLine("Loading image.");
  V2UC image = BmpToV2UC(p.in, 3);
  const int H = GetH(image);
  const int W = GetW(image);
  if (H == 0 || W < 1) return 0;

  platform::WriteConsoleLine("Local orientation computation.");
  const bool save_vectors = p.savevectors == "true";
  std::optional<F2DTModel<double>> theta, conf, vx, vy;
  MakeMap(theta, W, H);
  MakeMap(conf, W, H);
  if (save_vectors) {
    MakeMap(vx, W, H);
    MakeMap(vy, W, H);
  }
  std::vector<const unsigned char*> rows(static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) rows[y] = image[y].data();
  StrialisRows(rows.data(), W, H, p.taille, theta->DT, save_vectors ? vx->DT : nullptr,
               save_vectors ? vy->DT : nullptr, conf->DT);

  platform::WriteConsoleLine("Preview computation.");
  ToDisplayAngles(*theta);
  {
    const V2UC preview = OrientationPreview(image, theta->DT, p.taille);
    V2UCToBmp(preview, p.outprev);
  }
  V2UC().swap(image);

  platform::WriteConsoleLine("Confidence index exported.");
  SaveF2DT(*conf, p.exportpath);
  conf.reset();

  if (save_vectors) {
    const std::string x_path = p.dirsavevectors + p.filename + "OVX.fda";
    const std::string y_path = p.dirsavevectors + p.filename + "OVY.fda";
    if (!ClearVectorFile(x_path)) {
      platform::WriteConsoleLine("Orientation vectors save error.");
    } else {
      SaveF2DT(*vx, x_path);
      if (!ClearVectorFile(y_path))
        platform::WriteConsoleLine("Orientation vectors save error.");
      else
        SaveF2DT(*vy, y_path);
    }
    vx.reset();
    vy.reset();
  }

  if (p.deviation == "true") ToDeviationFromVertical(*theta);
  platform::WriteConsoleLine("Operation completed.");
  SaveF2DT(*theta, p.out);
  return 0;
}

}  // namespace

std::string ParameterFilePath(const char* argv0) {
  const std::string first = argv0 != nullptr ? argv0 : "";
  const char sep = platform::PathSeparator();
  const std::string name = std::string(kProgramName) + "PAR.xml";
  const auto cut = first.find_last_of(sep);
  if (cut != std::string::npos) return first.substr(0, cut) + sep + name;
  // Started through PATH: the command line holds no folder, the system does.
  const std::string exe = platform::ExecutablePath();
  const auto exe_cut = exe.find_last_of(sep);
  if (exe_cut == std::string::npos) return name;
  return exe.substr(0, exe_cut) + sep + name;
}

int RunPlugin(const char* argv0) {
  const std::string path = ParameterFilePath(argv0);
  if (!platform::PathExists(path)) return -1;
  platform::XmlDocument doc;
  if (platform::XmlDocument::Load(path, doc) != platform::XmlLoad::kOk) return -2;
  const Parameters params = ReadParameters(doc);
  try {
    return Run(params);
  } catch (const std::bad_alloc&) {
    // An image too large for this machine's memory: nothing has been written
    // yet (the maps are complete before the first output), so end cleanly.
    return 0;
  }
}

}  // namespace strialis

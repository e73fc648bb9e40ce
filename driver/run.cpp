// The plug-in's run: parameter file, image, orientation field, outputs. The
// field is never held whole: its rows stream from the analysis straight into
// the map files, and the preview is drawn over the input image itself, so a
// run needs little more memory than its image.
#include "driver/run.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "containers/grids.h"
#include "orientation/field_conventions.h"
#include "driver/param_file.h"
#include "driver/preview_angles.h"
#include "fda/fda_row_writer.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "orientation/strialis.h"
#include "system/console.h"
#include "system/files.h"

namespace strialis {
namespace {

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

// Deletes an existing vector file before it is written again; false when a
// file is there and cannot be deleted.
bool ClearVectorFile(const std::string& path) {
  return !platform::PathExists(path) || platform::RemoveFile(path);
}

// The map files of a run, in the order a run writes them; the orientation map
// comes last. When two names lead to one file, the file must end up holding
// the map written last, so the files are opened from the last to the first:
// each holds an exclusive lock from its opening, and a map whose file is
// already taken by a later one finds it locked and is not written at all.
enum Map { kConf, kVx, kVy, kOrientation, kMapCount };

class MapFiles {
 public:
  MapFiles(std::array<std::optional<std::string>, kMapCount> paths) : paths_(std::move(paths)) {}

  void Open(int W, int H) {
    for (int m = kMapCount - 1; m >= 0; --m)
      if (paths_[m] && writers_[m].Open(*paths_[m], W, H)) ids_.push_back(*writers_[m].FileId());
  }
  bool IsOpen(Map m) const { return writers_[m].IsOpen(); }
  // Rows y .. y + count - 1 of map m, at their place in the file; rows may
  // come from several threads at once.
  void Write(Map m, int y, int count, const double* rows) {
    if (writers_[m].IsOpen()) writers_[m].WriteRows(y, count, rows);
  }
  // Completes the files in the order of the run. A failed write is silent.
  void Close() {
    for (auto& w : writers_)
      if (w.IsOpen()) w.Close();
  }
  // True when path leads to one of the map files, which a run writes later.
  bool Holds(const std::string& path) const {
    const auto id = platform::FileIdAt(path);
    for (const auto& mine : ids_)
      if (id && *id == mine) return true;
    return false;
  }

 private:
  std::array<std::optional<std::string>, kMapCount> paths_;
  std::array<F2DTRowWriter<double>, kMapCount> writers_;
  std::vector<platform::FileId> ids_;
};

// Consecutive rows of one worker, gathered so that each map file gets one
// write per kRows rows rather than one per row. A batch belongs to one run: a
// thread that starts another run drops what an abandoned run left.
struct RowBatch {
  static constexpr int kRows = 16;
  std::uint64_t run = 0;
  int first = 0, count = 0;
  std::array<std::vector<double>, kMapCount> rows;

  double* Slot(Map m, int W) {
    const std::size_t w = static_cast<std::size_t>(W);
    if (rows[m].size() < kRows * w) rows[m].resize(kRows * w);
    return rows[m].data() + static_cast<std::size_t>(count) * w;
  }
};

int Run(const Parameters& p, int workers) {
  platform::WriteConsoleLine("Loading image.");
  V2UC image = BmpToV2UC(p.in, 3);
  const int H = GetH(image);
  const int W = GetW(image);
  if (H == 0 || W < 1) return 0;

  platform::WriteConsoleLine("Local orientation computation.");
  // A vector file already on disk is deleted before it is replaced; when that
  // fails, neither it nor the ones after it are written.
  bool vectors_failed = false;
  std::array<std::optional<std::string>, kMapCount> paths;
  paths[kConf] = p.exportpath;
  paths[kOrientation] = p.out;
  if (p.savevectors == "true") {
    const std::string x_path = p.dirsavevectors + p.filename + "OVX.fda";
    const std::string y_path = p.dirsavevectors + p.filename + "OVY.fda";
    if (!ClearVectorFile(x_path)) {
      vectors_failed = true;
    } else {
      paths[kVx] = x_path;
      if (ClearVectorFile(y_path))
        paths[kVy] = y_path;
      else
        vectors_failed = true;
    }
  }

  const bool deviation = p.deviation == "true";
  PreviewCentreAngles centre_angles(W, H, p.taille);
  std::vector<const unsigned char*> rows(static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) rows[y] = image[y].data();

  // The rows come from every core at once; each worker's rows go in batches
  // straight to their place in each map file.
  static std::atomic<std::uint64_t> runs{0};
  const std::uint64_t run = ++runs;
  MapFiles maps(paths);
  StrialisRowsConcurrent(
      rows.data(), W, H, p.taille,
      [&](const StrialisRow& row) {
        thread_local RowBatch batch;
        if (batch.run != run || batch.first + batch.count != row.y) {
          batch.run = run;
          batch.first = row.y;
          batch.count = 0;
        }
        const std::size_t w = static_cast<std::size_t>(W);
        for (const auto& [m, src] : {std::pair{kConf, row.conf}, {kVx, row.vx}, {kVy, row.vy}})
          if (maps.IsOpen(m)) std::copy_n(src, w, batch.Slot(m, W));
        double* angles = batch.Slot(kOrientation, W);
        DisplayAngles(row.theta, w, angles);
        centre_angles.Row(row.y, angles);
        if (deviation) DeviationsFromVertical(angles, w, angles);
        if (++batch.count == RowBatch::kRows || row.y + 1 == row.stripe_end) {
          for (int m = 0; m < kMapCount; ++m)
            maps.Write(static_cast<Map>(m), batch.first, batch.count, batch.rows[m].data());
          batch.first += batch.count;
          batch.count = 0;
        }
      },
      workers,
      // Files are opened only once the analysis holds all the memory it
      // needs: a run that cannot get it ends before touching any file.
      [&] { maps.Open(W, H); });
  maps.Close();

  platform::WriteConsoleLine("Preview computation.");
  centre_angles.Draw(image);
  // A preview whose name leads to a map file would have been overwritten by it.
  if (!maps.Holds(p.outprev)) V2UCToBmp(image, p.outprev);

  platform::WriteConsoleLine("Confidence index exported.");
  if (vectors_failed) platform::WriteConsoleLine("Orientation vectors save error.");
  platform::WriteConsoleLine("Operation completed.");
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
  return RunPlugin(argv0, 0);
}

int RunPlugin(const char* argv0, int workers) {
  const std::string path = ParameterFilePath(argv0);
  if (!platform::PathExists(path)) return -1;
  platform::XmlDocument doc;
  if (platform::XmlDocument::Load(path, doc) != platform::XmlLoad::kOk) return -2;
  const Parameters params = ReadParameters(doc);
  try {
    return Run(params, workers);
  } catch (const std::bad_alloc&) {
    // An image too large for this machine's memory: the analysis takes its
    // memory before the first output file is opened, so nothing is touched.
    return 0;
  }
}

}  // namespace strialis

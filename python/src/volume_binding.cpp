// The 3D orientation field for Python: a [z][y][x] buffer read slice by slice
// where it lies (any strides), the engine run with the GIL released, and each
// finished slice copied into the asked-for float64 maps, so the arrays hold
// the very bits the engine hands the command-line tool's writers.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "containers/volume_slices.h"
#include "field_job.h"
#include "orientation/volume_field.h"
#include "orientation/volume_statistics.h"

namespace py = pybind11;

namespace strialis::python {
namespace {

// The maps in the order of the tuple orientation_3d returns, one bit each.
constexpr int kVolumeMapCount = 7;
const char* const kVolumeMapNames[kVolumeMapCount] = {"vx",      "vy",        "vz",    "polar",
                                                      "azimuth", "coherency", "energy"};

// The volume as the engine reads it: a slice at a time from the grid, never
// the whole volume copied.
class StridedVolume final : public VolumeSlices {
 public:
  StridedVolume(const StridedGrid& grid, const GreyLevels& s) : grid_(grid), s_(s) {}

  int Width() const override { return s_.W; }
  int Height() const override { return s_.H; }
  int Depth() const override { return s_.Z; }
  SampleType Type() const override { return s_.sample; }

  bool ReadSlice(int z, void* dst, std::string& error) override {
    if (z < 0 || z >= s_.Z) {
      error = "slice " + std::to_string(z) + " is outside the volume";
      return false;
    }
    grid_.CopySlice(z, dst);
    return true;
  }

 private:
  const StridedGrid& grid_;
  const GreyLevels s_;
};

VolumeMode ModeOf(const std::string& mode) {
  if (mode == "fibre") return VolumeMode::kFibre;
  if (mode == "membrane") return VolumeMode::kMembrane;
  throw py::value_error("mode must be 'fibre' or 'membrane', not '" + mode + "'");
}

VolumeFieldSettings SettingsOf(long long window, double sx, double sy, double sz,
                               const std::string& mode, int workers, double gradient_sigma,
                               int window_passes) {
  CheckWindow(window);
  CheckWorkers(workers);
  for (const double s : {sx, sy, sz})
    if (!(s > 0) || !std::isfinite(s))
      throw py::value_error("spacing must be three finite numbers above 0");
  if (!(gradient_sigma >= 0 && gradient_sigma <= kMaxGradientSigma))
    throw py::value_error("gradient_sigma must be a number from 0 to 3 (voxels)");
  if (window_passes < 1 || window_passes > kMaxWindowPasses)
    throw py::value_error("window_passes must be a whole number from 1 to 4");
  VolumeFieldSettings settings;
  settings.window = EngineWindow(window);
  settings.spacing[0] = sx;
  settings.spacing[1] = sy;
  settings.spacing[2] = sz;
  settings.mode = ModeOf(mode);
  settings.workers = workers;
  settings.gradient_sigma = gradient_sigma;
  settings.window_passes = window_passes;
  return settings;
}

// vx, vy, vz, polar, azimuth, coherency, energy: each a float64 Z x H x W
// array, or None when not in the mask.
py::tuple Orientation3D(const py::buffer& volume, long long window, int maps, double sx, double sy,
                        double sz, const std::string& mode, int workers, double gradient_sigma,
                        int window_passes) {
  CheckMapMask(maps, kVolumeMapCount);
  const VolumeFieldSettings settings =
      SettingsOf(window, sx, sy, sz, mode, workers, gradient_sigma, window_passes);
  py::buffer_info info = volume.request();
  const GreyLevels s = CheckGreyLevels(info, kVolume);
  const StridedGrid grid(info);
  CheckFinite(grid, s.sample, kVolume);
  StridedVolume source(grid, s);

  MapArrays out(maps, kVolumeMapCount, {s.Z, s.H, s.W});
  double* const* dst = out.Data();
  const std::size_t plane = static_cast<std::size_t>(s.W) * static_cast<std::size_t>(s.H);
  InterruptPoll poll(static_cast<std::int64_t>(plane));
  const auto sink = [&](const VolumeFieldSlice& f) {
    const double* from[kVolumeMapCount] = {f.vx,      f.vy,        f.vz,    f.polar,
                                           f.azimuth, f.coherency, f.energy};
    const std::size_t at = static_cast<std::size_t>(f.z) * plane;
    for (int k = 0; k < kVolumeMapCount; ++k)
      if (dst[k]) std::memcpy(dst[k] + at, from[k], plane * sizeof(double));
    return poll.AfterStep();
  };
  std::string error;
  bool done;
  {
    py::gil_scoped_release release;
    done = ComputeVolumeField(source, settings, sink, error);
  }
  if (poll.Raised()) poll.Rethrow();
  if (!done) throw py::value_error(error.empty() ? "the volume could not be analysed" : error);
  return out.Tuple();
}

// The batch tool's summary of a volume, from its maps: the voxels of the
// field's interior for the window, the spacing, the gradient scale and the
// passes (every voxel without a window), fed to VolumeStatistics row by row in the tool's order (z,
// then y, then x), so the figures carry the bits of summary.csv. Returns ((vx, vy, vz), polar,
// azimuth in degrees) of the dominant axis, or three None without any coherency, then the order
// parameter and the mean coherency.
py::tuple VolumeSummary(const py::buffer& vx, const py::buffer& vy, const py::buffer& vz,
                        const py::buffer& coherency, std::optional<long long> window, double sx,
                        double sy, double sz, double gradient_sigma, int window_passes) {
  const char* const names[4] = {"vx", "vy", "vz", "coherency"};
  const py::buffer_info info[4] = {vx.request(), vy.request(), vz.request(), coherency.request()};
  std::vector<StridedGrid> maps;
  for (int k = 0; k < 4; ++k) maps.push_back(MapGrid(info[k], names[k], 3));
  for (int k = 1; k < 4; ++k)
    if (info[k].shape != info[0].shape)
      throw py::value_error("vx, vy, vz and coherency must have the same shape");
  for (const py::ssize_t side : info[0].shape)
    if (side > INT_MAX) throw py::value_error("the maps' sides must stay below 2^31");
  const int W = static_cast<int>(maps[0].Width()), H = static_cast<int>(maps[0].Height()),
            Z = static_cast<int>(maps[0].Depth());
  VolumeInterior interior{{0, W}, {0, H}, {0, Z}};
  if (window)
    interior = InteriorOf(
        W, H, Z, SettingsOf(*window, sx, sy, sz, "fibre", 0, gradient_sigma, window_passes));

  VolumeStatistics stats;
  {
    py::gil_scoped_release release;
    const int x0 = interior.x.first, n = interior.x.last - interior.x.first;
    std::vector<double> scratch[4];
    for (int k = 0; k < 4; ++k)
      if (!maps[k].RowsInPlace()) scratch[k].resize(static_cast<std::size_t>(n));
    const double* row[4];
    for (int z = interior.z.first; z < interior.z.last; ++z)
      for (int y = interior.y.first; y < interior.y.last; ++y) {
        for (int k = 0; k < 4; ++k)
          row[k] = static_cast<const double*>(maps[k].Row(z, y, x0, n, scratch[k].data()));
        stats.AddRow(row[0], row[1], row[2], row[3], n);
      }
  }
  const double order = stats.OrderParameter(), mean_coherency = stats.MeanCoherency();
  const auto dominant = stats.DominantDirection();
  if (!dominant) return py::make_tuple(py::none(), py::none(), py::none(), order, mean_coherency);
  const auto& v = dominant->vector;
  return py::make_tuple(py::make_tuple(v[0], v[1], v[2]), dominant->angles.polar,
                        dominant->angles.azimuth, order, mean_coherency);
}

}  // namespace

void RegisterVolume(py::module_& m) {
  m.def("volume_summary", &VolumeSummary, py::arg("vx"), py::arg("vy"), py::arg("vz"),
        py::arg("coherency"), py::arg("window"), py::arg("spacing_x"), py::arg("spacing_y"),
        py::arg("spacing_z"), py::arg("gradient_sigma") = 0.0, py::arg("window_passes") = 1,
        "((vx, vy, vz), polar_deg, azimuth_deg) of the dominant direction, or three None\n"
        "without any coherency; then the order parameter and the mean coherency. Over the\n"
        "field's interior for the window, spacing, gradient scale and passes, as\n"
        "summary.csv; every voxel when window is None.");
  m.def("orientation_3d", &Orientation3D, py::arg("volume"), py::arg("window"), py::arg("maps"),
        py::arg("spacing_x"), py::arg("spacing_y"), py::arg("spacing_z"), py::arg("mode"),
        py::arg("workers"), py::arg("gradient_sigma") = 0.0, py::arg("window_passes") = 1,
        "The maps of a [z][y][x] volume as a 7-tuple (vx, vy, vz, polar, azimuth, coherency,\n"
        "energy), None for each map not in the bit mask `maps` (1, 2, 4, ... in that order).");
  m.def(
      "volume_radius",
      [](long long window, double sx, double sy, double sz) {
        const VolumeRadius r = VolumeBoxRadius(SettingsOf(window, sx, sy, sz, "fibre", 0, 0.0, 1));
        return py::make_tuple(r.x, r.y, r.z);
      },
      py::arg("window"), py::arg("spacing_x"), py::arg("spacing_y"), py::arg("spacing_z"),
      "The box radius (x, y, z) in voxels for a window and a voxel spacing.");
  m.def(
      "volume_reach",
      [](long long window, double sx, double sy, double sz, double gradient_sigma,
         int window_passes) {
        const VolumeRadius r =
            VolumeReach(SettingsOf(window, sx, sy, sz, "fibre", 0, gradient_sigma, window_passes));
        return py::make_tuple(r.x, r.y, r.z);
      },
      py::arg("window"), py::arg("spacing_x"), py::arg("spacing_y"), py::arg("spacing_z"),
      py::arg("gradient_sigma"), py::arg("window_passes"),
      "How far (x, y, z) in voxels the samples that make a voxel's tensor reach: passes x\n"
      "box radius + the gradient kernel's half-width.");
  m.attr("DEFAULT_VOLUME_GRADIENT_SIGMA") = kDefaultVolumeGradientSigma;
  m.attr("DEFAULT_VOLUME_WINDOW_PASSES") = kDefaultVolumeWindowPasses;
  py::tuple names(kVolumeMapCount);
  for (int k = 0; k < kVolumeMapCount; ++k) names[k] = kVolumeMapNames[k];
  m.attr("VOLUME_MAP_BITS") = names;
}

}  // namespace strialis::python

// The 3D orientation field for Python: a [z][y][x] buffer read slice by slice
// where it lies (any strides), the engine run with the GIL released, and each
// finished slice copied into the asked-for float64 maps, so the arrays hold
// the very bits the engine hands the command-line tool's writers.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Python.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "binding.h"
#include "containers/volume_slices.h"
#include "orientation/strialis.h"
#include "orientation/volume_field.h"
#include "numerics/correct_atan2.h"

namespace py = pybind11;

namespace strialis::python {
namespace {

// The maps in the order of the tuple orientation_3d returns, one bit each.
constexpr int kVolumeMapCount = 7;
constexpr int kAllVolumeMaps = (1 << kVolumeMapCount) - 1;
const char* const kVolumeMapNames[kVolumeMapCount] = {"vx",      "vy",        "vz",    "polar",
                                                      "azimuth", "coherency", "energy"};

SampleType VoxelTypeOf(const py::buffer_info& info) {
  const auto f = NativeFormat(info.format);
  if (f && *f == 'B' && info.itemsize == 1) return SampleType::kU8;
  if (f && *f == 'H' && info.itemsize == 2) return SampleType::kU16;
  if (f && *f == 'f' && info.itemsize == 4) return SampleType::kF32;
  throw py::type_error(
      "volume samples must be uint8, uint16 or float32 in the machine's byte "
      "order (buffer format '" +
      info.format + "' is not accepted)");
}

// A volume read where it lies, whatever its strides: a slice whose samples
// are adjacent is one copy, rows apart a copy per row, anything else a copy
// per sample. Only ever a slice is copied, never the volume.
class StridedVolume final : public VolumeSlices {
 public:
  StridedVolume(const py::buffer_info& info, SampleType type)
      : base_(static_cast<const unsigned char*>(info.ptr)),
        w_(static_cast<int>(info.shape[2])),
        h_(static_cast<int>(info.shape[1])),
        z_(static_cast<int>(info.shape[0])),
        type_(type),
        step_{info.strides[0], info.strides[1], info.strides[2]} {}

  int Width() const override { return w_; }
  int Height() const override { return h_; }
  int Depth() const override { return z_; }
  SampleType Type() const override { return type_; }

  bool ReadSlice(int z, void* dst, std::string& error) override {
    if (z < 0 || z >= z_) {
      error = "slice " + std::to_string(z) + " is outside the volume";
      return false;
    }
    const auto size = static_cast<py::ssize_t>(SampleBytes(type_));
    const py::ssize_t row_bytes = size * w_;
    const unsigned char* slice = base_ + z * step_[0];
    auto* out = static_cast<unsigned char*>(dst);
    if (step_[2] == size && step_[1] == row_bytes) {
      std::memcpy(out, slice, static_cast<std::size_t>(row_bytes * h_));
    } else if (step_[2] == size) {
      for (int y = 0; y < h_; ++y)
        std::memcpy(out + y * row_bytes, slice + y * step_[1], static_cast<std::size_t>(row_bytes));
    } else {
      for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x)
          std::memcpy(out + y * row_bytes + x * size, slice + y * step_[1] + x * step_[2],
                      static_cast<std::size_t>(size));
    }
    return true;
  }

 private:
  const unsigned char* base_;
  int w_, h_, z_;
  SampleType type_;
  py::ssize_t step_[3];
};

// NaN and infinite float samples, counted a slice at a time.
std::int64_t NonFiniteVoxels(StridedVolume& volume) {
  if (volume.Type() != SampleType::kF32) return 0;
  const int W = volume.Width(), H = volume.Height();
  std::vector<float> slice(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  std::vector<const float*> rows(static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) rows[y] = slice.data() + static_cast<std::size_t>(y) * W;
  std::int64_t bad = 0;
  std::string error;
  for (int z = 0; z < volume.Depth(); ++z) {
    volume.ReadSlice(z, slice.data(), error);
    bad += NonFiniteSamples(rows.data(), W, H);
  }
  return bad;
}

// Checks the caller's Python signal handlers between slices, about every
// million voxels, with the GIL taken back for the moment it takes. Only the
// interpreter's main thread runs handlers, so only a call made on that thread
// polls, and only when the slice arrives on that thread.
class SlicePoll {
 public:
  SlicePoll(bool main_thread, std::int64_t slice_voxels)
      : active_(main_thread),
        caller_(std::this_thread::get_id()),
        slices_between_(static_cast<int>(std::max<std::int64_t>(
            1, (std::int64_t{1} << 20) / std::max<std::int64_t>(1, slice_voxels)))) {}

  // False once a handler has raised (the engine then stops).
  bool AfterSlice() {
    if (!active_ || std::this_thread::get_id() != caller_) return true;
    if (++slices_ % slices_between_ != 0) return true;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return true;
    error_ = std::make_unique<py::error_already_set>();
    return false;
  }

  bool Raised() const { return error_ != nullptr; }
  // The exception a signal handler raised (KeyboardInterrupt for Ctrl-C).
  [[noreturn]] void Rethrow() { throw *error_; }

 private:
  const bool active_;
  const std::thread::id caller_;
  const int slices_between_;
  int slices_ = 0;
  std::unique_ptr<py::error_already_set> error_;
};

VolumeMode ModeOf(const std::string& mode) {
  if (mode == "fibre") return VolumeMode::kFibre;
  if (mode == "membrane") return VolumeMode::kMembrane;
  throw py::value_error("mode must be 'fibre' or 'membrane', not '" + mode + "'");
}

VolumeFieldSettings SettingsOf(long long window, double sx, double sy, double sz,
                               const std::string& mode, int workers) {
  if (window < 2) throw py::value_error("window must be at least 2");
  if (workers < 0) throw py::value_error("workers must be 0 (every core) or more");
  for (const double s : {sx, sy, sz})
    if (!(s > 0) || !std::isfinite(s))
      throw py::value_error("spacing must be three finite numbers above 0");
  VolumeFieldSettings settings;
  settings.window = static_cast<int>(std::min<long long>(window, INT_MAX));
  settings.spacing[0] = sx;
  settings.spacing[1] = sy;
  settings.spacing[2] = sz;
  settings.mode = ModeOf(mode);
  settings.workers = workers;
  return settings;
}

// The engine's working memory grows with the box radius even where the box,
// clipped at the faces, covers the whole volume. A radius that reaches past
// every face along every axis, after the spacing's scaling, sums the same
// voxels in the same order as any larger one: the window is cut down to it.
void LimitWindow(VolumeFieldSettings& settings, int W, int H, int Z) {
  const double* s = settings.spacing;
  const double ratio = std::max({s[0], s[1], s[2]}) / std::min({s[0], s[1], s[2]});
  const double reach = static_cast<double>(std::max({W, H, Z})) * ratio + 2;
  if (reach < settings.window / 4) settings.window = 4 * static_cast<int>(reach);
}

// vx, vy, vz, polar, azimuth, coherency, energy: each a float64 Z x H x W
// array, or None when not in the mask.
py::tuple Orientation3D(const py::buffer& volume, long long window, int maps, double sx, double sy,
                        double sz, const std::string& mode, int workers) {
  if (maps <= 0 || maps > kAllVolumeMaps) throw py::value_error("no known map asked for");
  VolumeFieldSettings settings = SettingsOf(window, sx, sy, sz, mode, workers);
  py::buffer_info info = volume.request();
  if (info.ndim != 3)
    throw py::value_error("volume must have 3 dimensions (slices, rows, columns), not " +
                          std::to_string(info.ndim));
  const SampleType type = VoxelTypeOf(info);
  if (info.shape[0] == 0 || info.shape[1] == 0 || info.shape[2] == 0)
    throw py::value_error("volume is empty");
  if (info.shape[0] > INT_MAX || info.shape[1] > INT_MAX || info.shape[2] > INT_MAX)
    throw py::value_error("volume sides must stay below 2^31");
  StridedVolume source(info, type);
  const int W = source.Width(), H = source.Height(), Z = source.Depth();
  LimitWindow(settings, W, H, Z);
  std::int64_t bad;
  {
    py::gil_scoped_release release;
    bad = NonFiniteVoxels(source);
  }
  if (bad)
    throw py::value_error("volume holds " + std::to_string(bad) +
                          " NaN or infinite samples; replace them (numpy.nan_to_num) first");

  py::object out[kVolumeMapCount];
  double* dst[kVolumeMapCount] = {};
  for (int k = 0; k < kVolumeMapCount; ++k) {
    if (!(maps & (1 << k))) {
      out[k] = py::none();
      continue;
    }
    py::array_t<double> a(
        {static_cast<py::ssize_t>(Z), static_cast<py::ssize_t>(H), static_cast<py::ssize_t>(W)});
    dst[k] = a.mutable_data();
    out[k] = std::move(a);
  }

  const std::size_t plane = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
  SlicePoll poll(OnMainThread(), static_cast<std::int64_t>(plane));
  const auto sink = [&](const VolumeFieldSlice& s) {
    const double* from[kVolumeMapCount] = {s.vx,      s.vy,        s.vz,    s.polar,
                                           s.azimuth, s.coherency, s.energy};
    const std::size_t at = static_cast<std::size_t>(s.z) * plane;
    for (int k = 0; k < kVolumeMapCount; ++k)
      if (dst[k]) std::memcpy(dst[k] + at, from[k], plane * sizeof(double));
    return poll.AfterSlice();
  };
  std::string error;
  bool done;
  {
    py::gil_scoped_release release;
    done = ComputeVolumeField(source, settings, sink, error);
  }
  if (poll.Raised()) poll.Rethrow();
  if (!done) throw py::value_error(error.empty() ? "the volume could not be analysed" : error);
  return py::make_tuple(out[0], out[1], out[2], out[3], out[4], out[5], out[6]);
}

// A float64 3D array read where it lies, whatever its strides.
struct DoubleVolume {
  const char* base;
  py::ssize_t shape[3], step[3];
  double At(py::ssize_t z, py::ssize_t y, py::ssize_t x) const {
    double v;
    std::memcpy(&v, base + z * step[0] + y * step[1] + x * step[2], sizeof v);
    return v;
  }
};

DoubleVolume VolumeOf(const py::buffer_info& info, const char* name) {
  const auto f = NativeFormat(info.format);
  if (!f || *f != 'd' || info.itemsize != 8)
    throw py::type_error(std::string(name) + " must be a float64 array");
  if (info.ndim != 3) throw py::value_error(std::string(name) + " must have 3 dimensions");
  return {static_cast<const char*>(info.ptr),
          {info.shape[0], info.shape[1], info.shape[2]},
          {info.strides[0], info.strides[1], info.strides[2]}};
}

constexpr double kDegrees = 57.295779513082320876798154814105;  // 180 / pi

// The dominant direction of a volume's axial vectors: the coherency-weighted
// mean of the outer products v v^T (sums in one order, slice by slice, row
// by row), whose eigenvector of the largest eigenvalue l1 the engine's own
// solver finds, and the order parameter (3 l1 - 1) / 2: 0 for directions
// spread evenly over the sphere, 1 for one direction. Returns ((vx, vy, vz),
// polar, azimuth in degrees as the maps give them) or three None without any
// coherency, then the order parameter and the mean coherency.
py::tuple VolumeSummary(const py::buffer& vx, const py::buffer& vy, const py::buffer& vz,
                        const py::buffer& coherency) {
  py::buffer_info xi = vx.request(), yi = vy.request(), zi = vz.request(), ci = coherency.request();
  const DoubleVolume X = VolumeOf(xi, "vx"), Y = VolumeOf(yi, "vy"), Zv = VolumeOf(zi, "vz"),
                     C = VolumeOf(ci, "coherency");
  for (const DoubleVolume* v : {&Y, &Zv, &C})
    for (int k = 0; k < 3; ++k)
      if (v->shape[k] != X.shape[k])
        throw py::value_error("vx, vy, vz and coherency must have the same shape");
  double q[6] = {0, 0, 0, 0, 0, 0}, weight = 0, coherency_sum = 0;
  {
    py::gil_scoped_release release;
    for (py::ssize_t z = 0; z < X.shape[0]; ++z)
      for (py::ssize_t y = 0; y < X.shape[1]; ++y)
        for (py::ssize_t x = 0; x < X.shape[2]; ++x) {
          const double c = C.At(z, y, x);
          coherency_sum += c;
          if (!(c > 0)) continue;
          const double a = X.At(z, y, x), b = Y.At(z, y, x), d = Zv.At(z, y, x);
          const double ca = c * a, cb = c * b;
          q[0] += ca * a;
          q[1] += cb * b;
          q[2] += (c * d) * d;
          q[3] += ca * b;
          q[4] += ca * d;
          q[5] += cb * d;
          weight += c;
        }
  }
  const double voxels = static_cast<double>(X.shape[0]) * static_cast<double>(X.shape[1]) *
                        static_cast<double>(X.shape[2]);
  const double mean_coherency = voxels > 0 ? coherency_sum / voxels : 0.0;
  if (!(weight > 0) || !std::isfinite(weight))
    return py::make_tuple(py::none(), py::none(), py::none(), 0.0, mean_coherency);
  for (double& e : q) e /= weight;
  const VolumeVoxel e = SolveVolumeTensor(q, VolumeMode::kMembrane);
  const double order = std::clamp((3 * e.lambda[0] - 1) / 2, 0.0, 1.0);
  const double flat = std::sqrt(e.v[0] * e.v[0] + e.v[1] * e.v[1]);
  const double polar = std::min(90.0, platform::CorrectAtan2(flat, e.v[2]) * kDegrees);
  double azimuth = platform::CorrectAtan2(e.v[1], e.v[0]) * kDegrees;
  if (azimuth > 180 || azimuth <= -180) azimuth = 180.0;
  return py::make_tuple(py::make_tuple(e.v[0], e.v[1], e.v[2]), polar, azimuth, order,
                        mean_coherency);
}

}  // namespace

void RegisterVolume(py::module_& m) {
  m.def("volume_summary", &VolumeSummary, py::arg("vx"), py::arg("vy"), py::arg("vz"),
        py::arg("coherency"),
        "((vx, vy, vz), polar_deg, azimuth_deg) of the dominant direction, or three None\n"
        "without any coherency; then the order parameter and the mean coherency.");
  m.def("orientation_3d", &Orientation3D, py::arg("volume"), py::arg("window"), py::arg("maps"),
        py::arg("spacing_x"), py::arg("spacing_y"), py::arg("spacing_z"), py::arg("mode"),
        py::arg("workers"),
        "The maps of a [z][y][x] volume as a 7-tuple (vx, vy, vz, polar, azimuth, coherency,\n"
        "energy), None for each map not in the bit mask `maps` (1, 2, 4, ... in that order).");
  m.def(
      "volume_radius",
      [](long long window, double sx, double sy, double sz) {
        const VolumeRadius r = VolumeBoxRadius(SettingsOf(window, sx, sy, sz, "fibre", 0));
        return py::make_tuple(r.x, r.y, r.z);
      },
      py::arg("window"), py::arg("spacing_x"), py::arg("spacing_y"), py::arg("spacing_z"),
      "The box radius (x, y, z) in voxels for a window and a voxel spacing.");
  py::tuple names(kVolumeMapCount);
  for (int k = 0; k < kVolumeMapCount; ++k) names[k] = kVolumeMapNames[k];
  m.attr("VOLUME_MAP_BITS") = names;
}

}  // namespace strialis::python

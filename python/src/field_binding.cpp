// The orientation field for Python: grey levels read in place from any 2D
// buffer, the engine run with the GIL released, and each finished row turned
// into the maps of strialis-analyse (display angle, coherency) on the worker
// that produced it, so the arrays hold the very bits of the tool's FDA maps.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <Python.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "orientation/orientation_statistics.h"
#include "binding.h"
#include "containers/sample_type.h"
#include "orientation/field_conventions.h"
#include "orientation/strialis.h"

namespace py = pybind11;

namespace strialis::python {
namespace {

// The maps a caller may ask for, as bits of one mask; the order is that of
// the tuple orientation_2d returns.
enum MapBit : int {
  kOrientationBit = 1,
  kConfidenceBit = 2,
  kCoherencyBit = 4,
  kVxBit = 8,
  kVyBit = 16,
  kAllMaps = 31,
};
constexpr int kMapCount = 5;

SampleType SampleOf(const py::buffer_info& info) {
  const auto f = NativeFormat(info.format);
  if (f && *f == 'B' && info.itemsize == 1) return SampleType::kU8;
  if (f && *f == 'H' && info.itemsize == 2) return SampleType::kU16;
  if (f && *f == 'f' && info.itemsize == 4) return SampleType::kF32;
  throw py::type_error(
      "image samples must be uint8, uint16 or float32 in the machine's byte "
      "order (buffer format '" +
      info.format + "' is not accepted)");
}

// Checks the caller's Python signal handlers now and then while the engine
// runs. Only the interpreter's main thread runs them, so only a call made on
// that thread polls; the poll runs on the calling thread, which computes the
// first stripe of rows, between two of its rows.
class InterruptPoll {
 public:
  struct Interrupted {};

  InterruptPoll(bool main_thread, int W)
      : active_(main_thread),
        caller_(std::this_thread::get_id()),
        // About a million pixels between two looks: a few milliseconds of
        // work, long enough that taking the GIL costs nothing measurable.
        rows_between_(std::max(1, (1 << 20) / std::max(1, W))) {}

  void AfterRow() {
    if (!active_ || std::this_thread::get_id() != caller_) return;
    if (++rows_ % rows_between_ != 0) return;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
      error_ = std::make_unique<py::error_already_set>();
      throw Interrupted{};
    }
  }

  // The exception a signal handler raised (KeyboardInterrupt for Ctrl-C).
  [[noreturn]] void Rethrow() { throw *error_; }

 private:
  const bool active_;
  const std::thread::id caller_;
  const int rows_between_;
  int rows_ = 0;
  std::unique_ptr<py::error_already_set> error_;
};

// Row pointers over the image: rows whose samples are adjacent are read in
// place, whatever the distance (or direction) between rows; any other layout
// is packed into a private copy first.
template <typename T>
class RowTable {
 public:
  RowTable(const py::buffer_info& info, int W, int H) : rows_(static_cast<std::size_t>(H)) {
    const auto* base = static_cast<const unsigned char*>(info.ptr);
    const py::ssize_t row_step = info.strides[0], col_step = info.strides[1];
    if (col_step == static_cast<py::ssize_t>(sizeof(T))) {
      for (int y = 0; y < H; ++y)
        rows_[y] = reinterpret_cast<const T*>(base + static_cast<py::ssize_t>(y) * row_step);
      return;
    }
    packed_.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    for (int y = 0; y < H; ++y) {
      T* dst = packed_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(W);
      const unsigned char* src = base + static_cast<py::ssize_t>(y) * row_step;
      for (int x = 0; x < W; ++x)
        std::memcpy(dst + x, src + static_cast<py::ssize_t>(x) * col_step, sizeof(T));
      rows_[y] = dst;
    }
  }
  const T* const* Rows() const { return rows_.data(); }

 private:
  std::vector<const T*> rows_;
  std::vector<T> packed_;
};

// The checks every entry point makes on the image buffer: two dimensions,
// samples the engine reads, no side empty or past int.
struct ImageShape {
  SampleType sample;
  int W, H;
};

ImageShape CheckImage(const py::buffer_info& info) {
  if (info.ndim != 2)
    throw py::value_error("image must have 2 dimensions (rows, columns), not " +
                          std::to_string(info.ndim));
  const SampleType sample = SampleOf(info);
  if (info.shape[0] == 0 || info.shape[1] == 0) throw py::value_error("image is empty");
  if (info.shape[0] > INT_MAX || info.shape[1] > INT_MAX)
    throw py::value_error("image sides must stay below 2^31");
  return {sample, static_cast<int>(info.shape[1]), static_cast<int>(info.shape[0])};
}

void CheckArguments(long long window, int maps, int workers) {
  if (maps <= 0 || maps > kAllMaps) throw py::value_error("no known map asked for");
  if (workers < 0) throw py::value_error("workers must be 0 (every core) or more");
  if (window < 2) throw py::value_error("window must be at least 2");
}

// The engine limits the window to half the image's width and height anyway.
int Taille(long long window) {
  return static_cast<int>(std::min<long long>(window, INT_MAX));
}

// The float engine takes the gradient of a NaN or infinite sample as 0, but
// a caller who passes one almost always has a hole in the data to decide
// about; it is refused rather than silently smoothed over.
template <typename T>
void CheckFinite(const RowTable<T>& rows, int W, int H) {
  if constexpr (std::is_same_v<T, float>) {
    if (const std::int64_t bad = NonFiniteSamples(rows.Rows(), W, H))
      throw py::value_error("image holds " + std::to_string(bad) +
                            " NaN or infinite samples; replace them (numpy.nan_to_num) first");
  }
}

// Float64 H x W arrays for the maps in the mask; None for the others.
struct MapArrays {
  py::object out[kMapCount];
  double* dst[kMapCount] = {};

  MapArrays(int maps, int W, int H) {
    for (int k = 0; k < kMapCount; ++k) {
      if (!(maps & (1 << k))) {
        out[k] = py::none();
        continue;
      }
      py::array_t<double> a({static_cast<py::ssize_t>(H), static_cast<py::ssize_t>(W)});
      dst[k] = a.mutable_data();
      out[k] = std::move(a);
    }
  }
  py::tuple Tuple() const { return py::make_tuple(out[0], out[1], out[2], out[3], out[4]); }
};

// Copies each row the engine delivers into the asked-for maps.
class MapRows {
 public:
  MapRows(const MapArrays& m, int W, bool deviation, InterruptPoll& poll)
      : dst_(m.dst), w_(static_cast<std::size_t>(W)), deviation_(deviation), poll_(poll) {}

  void operator()(const StrialisRow& r) const {
    const std::size_t at = static_cast<std::size_t>(r.y) * w_;
    if (dst_[0]) OrientationMapRow(r.theta, w_, deviation_, dst_[0] + at);
    if (dst_[1]) std::memcpy(dst_[1] + at, r.conf, w_ * sizeof(double));
    if (dst_[2]) Coherencies(r.jxx, r.jyy, r.jxy, w_, dst_[2] + at);
    if (dst_[3]) std::memcpy(dst_[3] + at, r.vx, w_ * sizeof(double));
    if (dst_[4]) std::memcpy(dst_[4] + at, r.vy, w_ * sizeof(double));
    poll_.AfterRow();
  }

 private:
  double* const* dst_;
  std::size_t w_;
  bool deviation_;
  InterruptPoll& poll_;
};

// The maps of a w x h part at (x0, y0) of a full_W x full_H image (the whole
// image when the part is all of it), computed with the GIL released.
template <typename T>
py::tuple Maps(const py::buffer_info& info, int w, int h, int x0, int y0, int full_W, int full_H,
               int taille, int maps, bool deviation, int workers) {
  std::optional<RowTable<T>> rows;
  {
    py::gil_scoped_release release;
    rows.emplace(info, w, h);
    CheckFinite(*rows, w, h);
  }
  MapArrays m(maps, w, h);
  InterruptPoll poll(OnMainThread(), w);
  const MapRows copy(m, w, deviation, poll);
  const std::function<void(const StrialisRow&)> sink = std::cref(copy);
  try {
    py::gil_scoped_release release;
    if (w == full_W && h == full_H)
      StrialisRowsConcurrent(rows->Rows(), w, h, taille, sink, workers);
    else
      StrialisRegionConcurrent(rows->Rows(), w, h, x0, y0, full_W, full_H, taille, sink, workers);
  } catch (const InterruptPoll::Interrupted&) {
    poll.Rethrow();
  }
  return m.Tuple();
}

// orientation, confidence, coherency, vx, vy: each a float64 H x W array, or
// None when not asked for.
py::tuple Orientation2D(const py::buffer& image, long long window, int maps, bool deviation,
                        int workers) {
  CheckArguments(window, maps, workers);
  py::buffer_info info = image.request();
  const ImageShape s = CheckImage(info);
  switch (s.sample) {
    case SampleType::kU8:
      return Maps<unsigned char>(info, s.W, s.H, 0, 0, s.W, s.H, Taille(window), maps, deviation,
                                 workers);
    case SampleType::kU16:
      return Maps<std::uint16_t>(info, s.W, s.H, 0, 0, s.W, s.H, Taille(window), maps, deviation,
                                 workers);
    case SampleType::kF32:
      return Maps<float>(info, s.W, s.H, 0, 0, s.W, s.H, Taille(window), maps, deviation, workers);
  }
  throw std::logic_error("unknown sample type");
}

// The maps of a part of a larger image (a dask block with its halo): each
// pixel that has StrialisHalo samples of context on every side within the
// part, or the image's edge nearer, carries the whole image's bits.
py::tuple OrientationPart(const py::buffer& part, long long x0, long long y0, long long full_W,
                          long long full_H, long long window, int maps, bool deviation,
                          int workers) {
  CheckArguments(window, maps, workers);
  py::buffer_info info = part.request();
  const ImageShape s = CheckImage(info);
  if (x0 < 0 || y0 < 0 || full_W > INT_MAX || full_H > INT_MAX || x0 + s.W > full_W ||
      y0 + s.H > full_H)
    throw py::value_error("the part does not lie inside the image");
  const int X0 = static_cast<int>(x0), Y0 = static_cast<int>(y0);
  const int FW = static_cast<int>(full_W), FH = static_cast<int>(full_H);
  switch (s.sample) {
    case SampleType::kU8:
      return Maps<unsigned char>(info, s.W, s.H, X0, Y0, FW, FH, Taille(window), maps, deviation,
                                 workers);
    case SampleType::kU16:
      return Maps<std::uint16_t>(info, s.W, s.H, X0, Y0, FW, FH, Taille(window), maps, deviation,
                                 workers);
    case SampleType::kF32:
      return Maps<float>(info, s.W, s.H, X0, Y0, FW, FH, Taille(window), maps, deviation, workers);
  }
  throw std::logic_error("unknown sample type");
}

// A float64 2D array read where it lies, whatever its strides.
struct DoubleGrid {
  const char* base;
  py::ssize_t rows, cols, row_step, col_step;
  double At(py::ssize_t y, py::ssize_t x) const {
    double v;
    std::memcpy(&v, base + y * row_step + x * col_step, sizeof v);
    return v;
  }
};

DoubleGrid GridOf(const py::buffer_info& info, const char* name) {
  const auto f = NativeFormat(info.format);
  if (!f || *f != 'd' || info.itemsize != 8)
    throw py::type_error(std::string(name) + " must be a float64 array");
  if (info.ndim != 2) throw py::value_error(std::string(name) + " must have 2 dimensions");
  return {static_cast<const char*>(info.ptr), info.shape[0], info.shape[1], info.strides[0],
          info.strides[1]};
}

// dominant direction (degrees, None without any coherency), order parameter,
// mean coherency: the figures of the batch tool's summary, accumulated in the
// same order (row after row) so they carry the same bits.
py::tuple Summary(const py::buffer& orientation, const py::buffer& coherency) {
  py::buffer_info oi = orientation.request(), ci = coherency.request();
  const DoubleGrid o = GridOf(oi, "orientation"), c = GridOf(ci, "coherency");
  if (o.rows != c.rows || o.cols != c.cols)
    throw py::value_error("orientation and coherency must have the same shape");
  OrientationStatistics stats;
  {
    py::gil_scoped_release release;
    for (py::ssize_t y = 0; y < o.rows; ++y)
      for (py::ssize_t x = 0; x < o.cols; ++x) stats.Add(o.At(y, x), c.At(y, x));
  }
  const auto dominant = stats.DominantDegrees();
  return py::make_tuple(dominant ? py::object(py::float_(*dominant)) : py::object(py::none()),
                        stats.OrderParameter(), stats.MeanCoherency());
}

}  // namespace

std::optional<char> NativeFormat(const std::string& format) {
  std::string f = format;
  if (!f.empty() && (f[0] == '@' || f[0] == '=')) f.erase(0, 1);
  if (!f.empty() && f[0] == '<' && std::endian::native == std::endian::little) f.erase(0, 1);
  if (!f.empty() && (f[0] == '>' || f[0] == '!') && std::endian::native == std::endian::big)
    f.erase(0, 1);
  if (f.size() != 1) return std::nullopt;
  return f[0];
}

// The interpreter's main thread, found once at import: asking threading at
// every call would run Python code, where the GIL may change hands.
namespace {
unsigned long g_main_thread = 0;
}  // namespace

bool OnMainThread() {
  return PyThread_get_thread_ident() == g_main_thread;
}

void RegisterField(py::module_& m) {
  g_main_thread =
      py::cast<unsigned long>(py::module_::import("threading").attr("main_thread")().attr("ident"));
  m.def("orientation_2d", &Orientation2D, py::arg("image"), py::arg("window"), py::arg("maps"),
        py::arg("deviation"), py::arg("workers"),
        "The maps of a 2D image as a 5-tuple (orientation, confidence, coherency, vx, vy),\n"
        "None for each map not in the bit mask `maps` (1, 2, 4, 8, 16 in that order).");
  m.def("orientation_part", &OrientationPart, py::arg("part"), py::arg("x0"), py::arg("y0"),
        py::arg("full_width"), py::arg("full_height"), py::arg("window"), py::arg("maps"),
        py::arg("deviation"), py::arg("workers"),
        "The maps of a part of a larger image whose top-left sample is (x0, y0); coherency\n"
        "excluded. Exact where the part holds halo() samples around a pixel.");
  m.def(
      "halo",
      [](long long full_W, long long full_H, long long window) {
        if (full_W < 1 || full_H < 1 || full_W > INT_MAX || full_H > INT_MAX)
          throw py::value_error("image sides must be 1 to 2^31 - 1");
        if (window < 2) throw py::value_error("window must be at least 2");
        return StrialisHalo(static_cast<int>(full_W), static_cast<int>(full_H), Taille(window));
      },
      py::arg("full_width"), py::arg("full_height"), py::arg("window"),
      "Samples of context a pixel's maps need on each side.");
  m.def("summary", &Summary, py::arg("orientation"), py::arg("coherency"),
        "(dominant_direction_deg or None, order_parameter, mean_coherency) of two maps.");
  m.attr("MAP_BITS") = py::make_tuple("orientation", "confidence", "coherency", "vx", "vy");
}

}  // namespace strialis::python

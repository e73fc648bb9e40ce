// The orientation field for Python: grey levels read in place from any 2D
// buffer, the engine run with the GIL released, and each finished row turned
// into the maps of strialis-analyse (display angle, coherency) on the worker
// that produced it, so the arrays hold the very bits of the tool's FDA maps.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "binding.h"
#include "field_job.h"
#include "orientation/field_conventions.h"
#include "orientation/orientation_statistics.h"
#include "orientation/strialis.h"

namespace py = pybind11;

namespace strialis::python {
namespace {

// The maps a caller may ask for, as bits of one mask; the order is that of
// the tuple orientation_2d returns.
constexpr int kMapCount = 5;

// Row pointers over the image: rows read where they lie when the grid allows
// it, whatever the distance (or direction) between rows; otherwise the image
// is packed into a private copy first, since the engine takes every row at
// once.
template <typename T>
class RowTable {
 public:
  RowTable(const StridedGrid& grid, int W, int H) : rows_(static_cast<std::size_t>(H)) {
    if (!grid.RowsInPlace())
      packed_.resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    for (int y = 0; y < H; ++y) {
      T* scratch = packed_.empty() ? nullptr : packed_.data() + static_cast<std::size_t>(y) * W;
      rows_[y] = static_cast<const T*>(grid.Row(0, y, 0, W, scratch));
    }
  }
  const T* const* Rows() const { return rows_.data(); }

 private:
  std::vector<const T*> rows_;
  std::vector<T> packed_;
};

void CheckArguments(long long window, int maps, int workers) {
  CheckMapMask(maps, kMapCount);
  CheckWorkers(workers);
  CheckWindow(window);
}

// Copies each row the engine delivers into the asked-for maps.
class MapRows {
 public:
  MapRows(const MapArrays& m, int W, bool deviation, InterruptPoll& poll)
      : dst_(m.Data()), w_(static_cast<std::size_t>(W)), deviation_(deviation), poll_(poll) {}

  // Thrown through the engine to stop it once a signal handler has raised.
  struct Interrupted {};

  void operator()(const StrialisRow& r) const {
    const std::size_t at = static_cast<std::size_t>(r.y) * w_;
    if (dst_[0]) OrientationMapRow(r.theta, w_, deviation_, dst_[0] + at);
    if (dst_[1]) std::memcpy(dst_[1] + at, r.conf, w_ * sizeof(double));
    if (dst_[2]) Coherencies(r.jxx, r.jyy, r.jxy, w_, dst_[2] + at);
    if (dst_[3]) std::memcpy(dst_[3] + at, r.vx, w_ * sizeof(double));
    if (dst_[4]) std::memcpy(dst_[4] + at, r.vy, w_ * sizeof(double));
    if (!poll_.AfterStep()) throw Interrupted{};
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
py::tuple Maps(const StridedGrid& grid, int w, int h, int x0, int y0, int full_W, int full_H,
               int taille, int maps, bool deviation, int workers) {
  std::optional<RowTable<T>> rows;
  {
    py::gil_scoped_release release;
    rows.emplace(grid, w, h);
  }
  MapArrays m(maps, kMapCount, {h, w});
  InterruptPoll poll(w);
  const MapRows copy(m, w, deviation, poll);
  const std::function<void(const StrialisRow&)> sink = std::cref(copy);
  try {
    py::gil_scoped_release release;
    if (w == full_W && h == full_H)
      StrialisRowsConcurrent(rows->Rows(), w, h, taille, sink, workers);
    else
      StrialisRegionConcurrent(rows->Rows(), w, h, x0, y0, full_W, full_H, taille, sink, workers);
  } catch (const MapRows::Interrupted&) {
    poll.Rethrow();
  }
  return m.Tuple();
}

// The maps of the w x h image or part in info, at (x0, y0) of a full_W x
// full_H image, for the engine's type of its samples.
py::tuple MapsOf(const py::buffer_info& info, const GreyLevels& s, int x0, int y0, int full_W,
                 int full_H, long long window, int maps, bool deviation, int workers) {
  const StridedGrid grid(info);
  CheckFinite(grid, s.sample, kImage);
  const int taille = EngineWindow(window);
  switch (s.sample) {
    case SampleType::kU8:
      return Maps<unsigned char>(grid, s.W, s.H, x0, y0, full_W, full_H, taille, maps, deviation,
                                 workers);
    case SampleType::kU16:
      return Maps<std::uint16_t>(grid, s.W, s.H, x0, y0, full_W, full_H, taille, maps, deviation,
                                 workers);
    case SampleType::kF32:
      return Maps<float>(grid, s.W, s.H, x0, y0, full_W, full_H, taille, maps, deviation, workers);
  }
  throw std::logic_error("unknown sample type");
}

// orientation, confidence, coherency, vx, vy: each a float64 H x W array, or
// None when not asked for.
py::tuple Orientation2D(const py::buffer& image, long long window, int maps, bool deviation,
                        int workers) {
  CheckArguments(window, maps, workers);
  py::buffer_info info = image.request();
  const GreyLevels s = CheckGreyLevels(info, kImage);
  return MapsOf(info, s, 0, 0, s.W, s.H, window, maps, deviation, workers);
}

// The maps of a part of a larger image (a dask block with its halo): each
// pixel that has StrialisHalo samples of context on every side within the
// part, or the image's edge nearer, carries the whole image's bits.
py::tuple OrientationPart(const py::buffer& part, long long x0, long long y0, long long full_W,
                          long long full_H, long long window, int maps, bool deviation,
                          int workers) {
  CheckArguments(window, maps, workers);
  py::buffer_info info = part.request();
  const GreyLevels s = CheckGreyLevels(info, kImage);
  if (x0 < 0 || y0 < 0 || full_W > INT_MAX || full_H > INT_MAX || x0 + s.W > full_W ||
      y0 + s.H > full_H)
    throw py::value_error("the part does not lie inside the image");
  return MapsOf(info, s, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(full_W),
                static_cast<int>(full_H), window, maps, deviation, workers);
}

// dominant direction (degrees, None without any coherency), order parameter,
// mean coherency: the figures of the batch tool's summary, accumulated in the
// same order (row after row) so they carry the same bits.
py::tuple Summary(const py::buffer& orientation, const py::buffer& coherency) {
  py::buffer_info oi = orientation.request(), ci = coherency.request();
  const StridedGrid o = MapGrid(oi, "orientation", 2), c = MapGrid(ci, "coherency", 2);
  if (o.Height() != c.Height() || o.Width() != c.Width())
    throw py::value_error("orientation and coherency must have the same shape");
  OrientationStatistics stats;
  {
    py::gil_scoped_release release;
    const py::ssize_t W = o.Width();
    std::vector<double> o_row(o.RowsInPlace() ? 0 : static_cast<std::size_t>(W)),
        c_row(c.RowsInPlace() ? 0 : static_cast<std::size_t>(W));
    for (py::ssize_t y = 0; y < o.Height(); ++y) {
      const auto* a = static_cast<const double*>(o.Row(0, y, 0, W, o_row.data()));
      const auto* b = static_cast<const double*>(c.Row(0, y, 0, W, c_row.data()));
      for (py::ssize_t x = 0; x < W; ++x) stats.Add(a[x], b[x]);
    }
  }
  const auto dominant = stats.DominantDegrees();
  return py::make_tuple(dominant ? py::object(py::float_(*dominant)) : py::object(py::none()),
                        stats.OrderParameter(), stats.MeanCoherency());
}

}  // namespace

void RegisterField(py::module_& m) {
  FindMainThread();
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
        CheckWindow(window);
        return StrialisHalo(static_cast<int>(full_W), static_cast<int>(full_H),
                            EngineWindow(window));
      },
      py::arg("full_width"), py::arg("full_height"), py::arg("window"),
      "Samples of context a pixel's maps need on each side.");
  m.def("summary", &Summary, py::arg("orientation"), py::arg("coherency"),
        "(dominant_direction_deg or None, order_parameter, mean_coherency) of two maps.");
  m.attr("MAP_BITS") = py::make_tuple("orientation", "confidence", "coherency", "vx", "vy");
}

}  // namespace strialis::python

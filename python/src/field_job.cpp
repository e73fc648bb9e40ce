// What the module's 2D and 3D field jobs have in common.
#include "field_job.h"

#include <pybind11/numpy.h>

#include <Python.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "binding.h"
#include "orientation/strialis.h"

namespace py = pybind11;

namespace strialis::python {

// Drops a leading '@' or '=', and drops '<' or '>'/'!' only when it names this machine's byte
// order. It returns the one struct character left, or nullopt when not exactly one remains. On a
// little-endian machine "<f" gives 'f', while ">f" stays two characters and gives nullopt.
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

// Imports threading, so it needs the GIL. It must run before OnMainThread is first used, since
// until then the stored ident is 0.
void FindMainThread() {
  g_main_thread =
      py::cast<unsigned long>(py::module_::import("threading").attr("main_thread")().attr("ident"));
}

// Compares against the ident stored at import, so it runs no Python code and needs no GIL.
bool OnMainThread() {
  return PyThread_get_thread_ident() == g_main_thread;
}

// The itemsize must agree with the format character too, so a 'B' reported with a different
// itemsize is refused.
SampleType SampleTypeOf(const py::buffer_info& info, const GridKind& kind) {
  const auto f = NativeFormat(info.format);
  if (f && *f == 'B' && info.itemsize == 1) return SampleType::kU8;
  if (f && *f == 'H' && info.itemsize == 2) return SampleType::kU16;
  if (f && *f == 'f' && info.itemsize == 4) return SampleType::kF32;
  throw py::type_error(std::string(kind.name) +
                       " samples must be uint8, uint16 or float32 in the machine's byte "
                       "order (buffer format '" +
                       info.format + "' is not accepted)");
}

StridedGrid::StridedGrid(const py::buffer_info& info)
    : base_(static_cast<const unsigned char*>(info.ptr)), size_(info.itemsize) {
  // A 2D buffer is the one slice of a 3D one.
  const int lead = info.ndim == 3 ? 1 : 0;
  shape_[0] = lead ? info.shape[0] : 1;
  step_[0] = lead ? info.strides[0] : 0;
  for (int k = 1; k < 3; ++k) {
    shape_[k] = info.shape[k - 1 + lead];
    step_[k] = info.strides[k - 1 + lead];
  }
  // The engine reads a row it is handed as an array of its type: the row
  // must start where such an array may.
  const auto aligned = [&](std::intptr_t v) { return v % size_ == 0; };
  // A transposed view, whose x step is the row length rather than size_, fails this test, and its
  // rows are copied. The zero z step of an image passes the alignment test.
  in_place_ = step_[2] == size_ && aligned(reinterpret_cast<std::intptr_t>(base_)) &&
              aligned(step_[1]) && aligned(step_[0]);
}

const void* StridedGrid::Row(py::ssize_t z, py::ssize_t y, py::ssize_t x0, py::ssize_t n,
                             void* scratch) const {
  // Callers keep x0 + n within Width; nothing here checks it.
  if (in_place_) return At(z, y, x0);
  auto* out = static_cast<unsigned char*>(scratch);
  // Gathers one sample at a time, so scratch needs n * size_ bytes.
  for (py::ssize_t x = 0; x < n; ++x)
    std::memcpy(out + x * size_, At(z, y, x0 + x), static_cast<std::size_t>(size_));
  return scratch;
}

void StridedGrid::CopySlice(py::ssize_t z, void* dst) const {
  // dst is packed: its row pitch is row_bytes, whatever the buffer's strides.
  const py::ssize_t row_bytes = size_ * shape_[2];
  auto* out = static_cast<unsigned char*>(dst);
  // Takes one copy when the whole slice is contiguous, one per row when only rows are contiguous,
  // and otherwise one per sample. In the last branch in_place_ is false, so Row always copies into
  // out.
  if (step_[2] == size_ && step_[1] == row_bytes) {
    std::memcpy(out, At(z, 0, 0), static_cast<std::size_t>(row_bytes * shape_[1]));
  } else if (step_[2] == size_) {
    for (py::ssize_t y = 0; y < shape_[1]; ++y)
      std::memcpy(out + y * row_bytes, At(z, y, 0), static_cast<std::size_t>(row_bytes));
  } else {
    for (py::ssize_t y = 0; y < shape_[1]; ++y) Row(z, y, 0, shape_[2], out + y * row_bytes);
  }
}

// Checks run in order: dimensions, sample type, empty sides, size. side(1) is the last axis, so a
// volume (7, 480, 640) gives W 640, H 480, Z 7.
GreyLevels CheckGreyLevels(const py::buffer_info& info, const GridKind& kind) {
  if (info.ndim != kind.ndim)
    throw py::value_error(std::string(kind.name) + " must have " + std::to_string(kind.ndim) +
                          " dimensions (" + kind.axes + "), not " + std::to_string(info.ndim));
  const SampleType sample = SampleTypeOf(info, kind);
  if (std::find(info.shape.begin(), info.shape.end(), 0) != info.shape.end())
    throw py::value_error(std::string(kind.name) + " is empty");
  for (const py::ssize_t side : info.shape)
    if (side > INT_MAX)
      throw py::value_error(std::string(kind.name) + " sides must stay below 2^31");
  const auto side = [&](int from_last) {
    return static_cast<int>(info.shape[static_cast<std::size_t>(kind.ndim - from_last)]);
  };
  return {sample, side(1), side(2), kind.ndim == 3 ? side(3) : 1};
}

void CheckFinite(const StridedGrid& grid, SampleType sample, const GridKind& kind) {
  // Integer samples cannot be NaN or infinite, so only float32 is scanned.
  if (sample != SampleType::kF32) return;
  std::int64_t bad = 0;
  {
    // The buffer is read without the GIL. The scratch row is empty when rows are read in place,
    // because Row then never writes to it.
    py::gil_scoped_release release;
    const auto W = grid.Width();
    std::vector<float> scratch(grid.RowsInPlace() ? 0 : static_cast<std::size_t>(W));
    for (py::ssize_t z = 0; z < grid.Depth(); ++z)
      for (py::ssize_t y = 0; y < grid.Height(); ++y) {
        const auto* row = static_cast<const float*>(grid.Row(z, y, 0, W, scratch.data()));
        bad += strialis::NonFiniteSamples(&row, static_cast<int>(W), 1);
      }
  }
  if (bad)
    throw py::value_error(std::string(kind.name) + " holds " + std::to_string(bad) +
                          " NaN or infinite samples; replace them (numpy.nan_to_num) first");
}

void CheckWindow(long long window) {
  if (window < 2) throw py::value_error("window must be at least 2");
}

void CheckWorkers(int workers) {
  if (workers < 0) throw py::value_error("workers must be 0 (every core) or more");
}

// With count 3, masks 1 to 7 pass. 0, 8 and any negative mask are refused.
void CheckMapMask(int maps, int count) {
  if (maps <= 0 || maps >= (1 << count)) throw py::value_error("no known map asked for");
}

int EngineWindow(long long window) {
  // A window of 2^40 becomes INT_MAX.
  return static_cast<int>(std::min<long long>(window, INT_MAX));
}

MapArrays::MapArrays(int maps, int count, const std::vector<py::ssize_t>& shape)
    : out_(static_cast<std::size_t>(count)), data_(static_cast<std::size_t>(count), nullptr) {
  for (int k = 0; k < count; ++k) {
    if (!(maps & (1 << k))) {
      out_[k] = py::none();
      continue;
    }
    py::array_t<double> a(shape);
    data_[k] = a.mutable_data();
    // The pointer taken before the move stays valid, because moving the handle leaves numpy's
    // buffer where it is.
    out_[k] = std::move(a);
  }
}

py::tuple MapArrays::Tuple() const {
  py::tuple t(out_.size());
  for (std::size_t k = 0; k < out_.size(); ++k) t[k] = out_[k];
  return t;
}

StridedGrid MapGrid(const py::buffer_info& info, const char* name, int ndim) {
  const auto f = NativeFormat(info.format);
  // The format is checked before the dimensions, so a wrong dtype raises TypeError even when the
  // dimensions are also wrong.
  if (!f || *f != 'd' || info.itemsize != 8)
    throw py::type_error(std::string(name) + " must be a float64 array");
  if (info.ndim != ndim)
    throw py::value_error(std::string(name) + " must have " + std::to_string(ndim) + " dimensions");
  return StridedGrid(info);
}

// With 1000 samples per step, a poll comes every 1048 steps. Steps of 2^20 samples or more poll
// every step, and 0 is taken as 1.
InterruptPoll::InterruptPoll(std::int64_t step_samples)
    : active_(OnMainThread()),
      caller_(std::this_thread::get_id()),
      // About a million samples between two looks: a few milliseconds of
      // work, long enough that taking the GIL costs nothing measurable.
      steps_between_(std::max<std::int64_t>(
          1, (std::int64_t{1} << 20) / std::max<std::int64_t>(1, step_samples))) {}

bool InterruptPoll::AfterStep() {
  // Worker threads and jobs started off the main thread never poll or take the GIL.
  if (!active_ || std::this_thread::get_id() != caller_) return true;
  if (++steps_ % steps_between_ != 0) return true;
  py::gil_scoped_acquire gil;
  // A nonzero result means a handler raised. The pending Python error is captured for Rethrow, and
  // false stops the job.
  if (PyErr_CheckSignals() == 0) return true;
  error_ = std::make_unique<py::error_already_set>();
  return false;
}

}  // namespace strialis::python

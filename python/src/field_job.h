// What the module's 2D and 3D field jobs have in common: the checks on the
// grey levels and the arguments, reading a buffer where it lies, Ctrl-C while
// the engine runs without the GIL, and the float64 maps handed back. Written
// once here, so that an option of the jobs is written once for both.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "containers/sample_type.h"

namespace strialis::python {

// Found once at import, on the thread that imports the module (the
// interpreter's main thread; see OnMainThread).
void FindMainThread();

// What a job's grey levels are: an image [y][x] or a volume [z][y][x].
struct GridKind {
  const char* name;  // as messages name it
  int ndim;
  const char* axes;  // the axes, in the order of the buffer's dimensions
};
inline constexpr GridKind kImage{"image", 2, "rows, columns"};
inline constexpr GridKind kVolume{"volume", 3, "slices, rows, columns"};

// The engine's sample type of the buffer: uint8, uint16 or float32 in the
// machine's byte order. TypeError, naming the kind, for any other.
SampleType SampleTypeOf(const pybind11::buffer_info& info, const GridKind& kind);

// A 2D or 3D buffer, [z][y][x] (a 2D buffer being one slice), read where it
// lies whatever its strides: rows whose samples are adjacent and aligned for
// their type are read in place, any others copied. The grid itself copies a
// row or a slice at a time, never more; the buffer must outlive it.
class StridedGrid {
 public:
  explicit StridedGrid(const pybind11::buffer_info& info);

  pybind11::ssize_t Width() const { return shape_[2]; }
  pybind11::ssize_t Height() const { return shape_[1]; }
  pybind11::ssize_t Depth() const { return shape_[0]; }

  // True when every row is read in place: its samples adjacent and aligned
  // for their type.
  bool RowsInPlace() const { return in_place_; }
  // n samples of row y of slice z from column x0: where they lie when
  // RowsInPlace, else copied to scratch (room for n samples) and read there.
  const void* Row(pybind11::ssize_t z, pybind11::ssize_t y, pybind11::ssize_t x0,
                  pybind11::ssize_t n, void* scratch) const;
  // Copies slice z to dst, its rows one after the other.
  void CopySlice(pybind11::ssize_t z, void* dst) const;

 private:
  const unsigned char* At(pybind11::ssize_t z, pybind11::ssize_t y, pybind11::ssize_t x) const {
    return base_ + z * step_[0] + y * step_[1] + x * step_[2];
  }

  const unsigned char* base_;
  pybind11::ssize_t size_;
  pybind11::ssize_t shape_[3];
  pybind11::ssize_t step_[3];
  bool in_place_;
};

// A job's grey levels, checked: the number of dimensions its kind has, a
// sample type the engine reads, no side empty or past int.
struct GreyLevels {
  SampleType sample;
  int W, H, Z;  // Z is 1 for an image
};
GreyLevels CheckGreyLevels(const pybind11::buffer_info& info, const GridKind& kind);

// ValueError, naming the kind and the count, when float32 grey levels hold
// NaN or infinite samples: the float engine takes their gradients as 0, but
// a caller who passes one almost always has a hole in the data to decide
// about; it is refused rather than silently smoothed over. Counts with the
// GIL released.
void CheckFinite(const StridedGrid& grid, SampleType sample, const GridKind& kind);

// The arguments every job takes.
void CheckWindow(long long window);
void CheckWorkers(int workers);
// A mask that names some of the count maps of a job, and no other bit.
void CheckMapMask(int maps, int count);
// The window as the engine takes it: windows past int reach past every side.
int EngineWindow(long long window);

// Float64 arrays of one shape for the maps whose bit is in the mask (bit k:
// map k), None for the others. Made with the GIL held.
class MapArrays {
 public:
  MapArrays(int maps, int count, const std::vector<pybind11::ssize_t>& shape);
  // The first sample of each map, null for one not asked for.
  double* const* Data() const { return data_.data(); }
  // The maps in their order, None for those not asked for.
  pybind11::tuple Tuple() const;

 private:
  std::vector<pybind11::object> out_;
  std::vector<double*> data_;
};

// A float64 map of a summary, of ndim dimensions; TypeError or ValueError
// naming it otherwise.
StridedGrid MapGrid(const pybind11::buffer_info& info, const char* name, int ndim);

// Runs the caller's Python signal handlers now and then while the engine
// runs with the GIL released, between two of the steps it hands over (rows
// of an image, slices of a volume). Only the interpreter's main thread runs
// handlers, so only a job started on that thread polls, and only on that
// thread (the engine gives it the first of the work).
class InterruptPoll {
 public:
  // step_samples: the samples of one step.
  explicit InterruptPoll(std::int64_t step_samples);

  // After each step; false once a handler has raised (the job then stops).
  bool AfterStep();
  bool Raised() const { return error_ != nullptr; }
  // The exception the handler raised (KeyboardInterrupt for Ctrl-C).
  [[noreturn]] void Rethrow() { throw *error_; }

 private:
  const bool active_;
  const std::thread::id caller_;
  const std::int64_t steps_between_;
  std::int64_t steps_ = 0;
  std::unique_ptr<pybind11::error_already_set> error_;
};

}  // namespace strialis::python

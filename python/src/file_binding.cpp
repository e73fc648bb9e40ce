// FDA, RAW and CUR files for Python. Readers hand the toolkit's own buffers
// to numpy without copying them; writers lend numpy's buffer to the toolkit's
// containers for the duration of the call. Failures become exceptions that
// say what is wrong with the file.
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <complex>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "binding.h"
#include "containers/compx.h"
#include "containers/models.h"
#include "curves/cur_format.h"
#include "fda/fda_codes.h"
#include "fda/fda_format.h"
#include "fda/fda_variants.h"
#include "imagefiles/raw_volumes.h"
#include "numerics/little_endian.h"
#include "system/files.h"

namespace py = pybind11;

namespace strialis::python {

std::string PathBytes(const py::bytes& path) {
  std::string p = path;
  if (p.find('\0') != std::string::npos) throw py::value_error("path contains a NUL byte");
  return p;
}

namespace {

static_assert(sizeof(CompX) == sizeof(std::complex<double>) &&
              alignof(CompX) == alignof(std::complex<double>));
static_assert(std::endian::native == std::endian::little,
              "FDA bodies are lent to and taken from numpy as they lie in memory");

// ---- What a file's header promises ----------------------------------------

// Why the FDA file at path cannot be read, or "" when its header and length
// agree. dims receives the header's dimensions.
std::string FdaProblem(const std::string& path, int& code, std::vector<std::int64_t>& dims) {
  platform::OpenFailure why = platform::OpenFailure::kNone;
  platform::File f = platform::OpenForReading(path, why);
  if (!f.IsOpen()) return platform::OpenFailureText(why);
  const std::int64_t size = f.Size();
  unsigned char head[16];
  if (size < 4 || !f.ReadExact(head, 4)) return "is not an FDA file (shorter than a format code)";
  code = platform::ReadLE32Signed(head);
  const std::optional<FdaLayout> l = FdaLayoutOf(code);
  if (!l) return "is not an FDA file (unknown format code " + std::to_string(code) + ")";
  const std::int64_t header = l->HeaderBytes();
  if (size < header || !f.ReadExact(head + 4, static_cast<std::size_t>(header - 4)))
    return "ends inside its header";
  dims.clear();
  std::int64_t count = 1;
  for (int i = 0; i < l->dims; ++i) {
    const std::int64_t d = platform::ReadLE32Signed(head + 4 + 4 * i);
    if (d < 0) return "has a negative dimension in its header";
    dims.push_back(d);
    if (d != 0 && count > (std::int64_t{1} << 40) / d)
      count = std::int64_t{1} << 41;
    else
      count *= d;
  }
  if (count > l->MaxCount()) return "declares more elements than its code allows";
  const std::int64_t body = count * l->planes * l->element_bytes;
  if (size - header < body)
    return "is shorter than its header declares (" + std::to_string(size - header) +
           " bytes of body for " + std::to_string(body) + ")";
  return "";
}

// Calls f with a null pointer of the C++ type of an element (bytes for the
// colour planes).
template <typename F>
decltype(auto) WithElementType(FdaElement e, F&& f) {
  switch (e) {
    case FdaElement::kInt32:
      return f(static_cast<int*>(nullptr));
    case FdaElement::kFloat32:
      return f(static_cast<float*>(nullptr));
    case FdaElement::kFloat64:
      return f(static_cast<double*>(nullptr));
    case FdaElement::kComplex:
      return f(static_cast<CompX*>(nullptr));
    default:
      return f(static_cast<unsigned char*>(nullptr));
  }
}

[[noreturn]] void FileError(const std::string& path, const std::string& why) {
  throw py::value_error(path + ": " + why);
}

[[noreturn]] void RaiseOs(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// ---- Reading: the toolkit's buffers become numpy's ------------------------

template <typename T, typename N = T>
py::array Adopt(T*& data, std::vector<py::ssize_t> shape) {
  T* p = data;
  data = nullptr;  // the container's destructor now frees nothing
  py::capsule owner(p, [](void* q) { delete[] static_cast<T*>(q); });
  return py::array_t<N>(std::move(shape), reinterpret_cast<N*>(p), owner);
}

template <typename T>
py::array Read2D(const std::string& path) {
  F2DTModel<T> m;
  if (!LoadF2DT(path, m)) FileError(path, "cannot be read");
  return Adopt(m.DT, {m.H, m.W});
}

template <typename T, typename N = T>
py::array Read3D(const std::string& path) {
  F3DTModel<T> m;
  if (!LoadF3DT(path, m)) FileError(path, "cannot be read");
  return Adopt<T, N>(m.DT, {m.Z, m.H, m.W});
}

// Colour planes R, G, B side by side in the last axis, as images are held in
// numpy.
template <typename Model>
py::array Interleave(const Model& r, const Model& g, const Model& b, std::vector<py::ssize_t> shape,
                     std::size_t n) {
  shape.push_back(3);
  py::array_t<unsigned char> out(shape);
  unsigned char* o = out.mutable_data();
  for (std::size_t i = 0; i < n; ++i) {
    o[3 * i] = r.DT[i];
    o[3 * i + 1] = g.DT[i];
    o[3 * i + 2] = b.DT[i];
  }
  return out;
}

// A one-type grid of T elements, numpy's elements N: images as (H, W),
// volumes as (Z, H, W).
template <typename T, typename N = T>
py::array ReadGrid(const std::string& path, int dims) {
  if (dims == 3) return Read3D<T, N>(path);
  if constexpr (std::is_same_v<T, CompX>) {
    F2DTModel<CompX> m;
    if (!LoadF2CX(path, m)) FileError(path, "cannot be read");
    return Adopt<CompX, N>(m.DT, {m.H, m.W});
  } else {
    return Read2D<T>(path);
  }
}

py::array ReadColour(const std::string& path, int dims) {
  if (dims == 3) {
    F3DTModel<unsigned char> r, g, b, grey;
    if (!LoadRGBF3UC(path, r, g, b, grey)) FileError(path, "cannot be read");
    return Interleave(r, g, b, {r.Z, r.H, r.W}, static_cast<std::size_t>(r.W * r.H * r.Z));
  }
  F2DTModel<unsigned char> r, g, b, grey;
  if (!LoadRGBF2UC(path, r, g, b, grey)) FileError(path, "cannot be read");
  return Interleave(r, g, b, {r.H, r.W},
                    static_cast<std::size_t>(r.W) * static_cast<std::size_t>(r.H));
}

py::tuple ReadFda(const py::bytes& path_bytes) {
  const std::string path = PathBytes(path_bytes);
  int code = 0;
  std::vector<std::int64_t> dims;
  const std::string problem = FdaProblem(path, code, dims);
  if (!problem.empty()) FileError(path, problem);
  const FdaLayout l = *FdaLayoutOf(code);
  py::array a;
  if (l.dims == 1) {
    FDTModel<unsigned char> m = LoadFUC(path);
    if (m.W != dims[0]) FileError(path, "cannot be read");
    a = Adopt(m.DT, {m.W});
  } else if (l.element == FdaElement::kRgb) {
    a = ReadColour(path, l.dims);
  } else {
    a = WithElementType(l.element, [&]<typename T>(T*) {
      if constexpr (std::is_same_v<T, CompX>)
        return ReadGrid<CompX, std::complex<double>>(path, l.dims);
      else
        return ReadGrid<T>(path, l.dims);
    });
  }
  return py::make_tuple(code, a);
}

// ---- Writing: numpy's buffer lent to a container --------------------------

// Points a container at memory it does not own for the length of a call; the
// container's own buffer is put back before it is destroyed.
template <typename Model, typename T>
class Lend {
 public:
  Lend(Model& m, const T* data) : m_(m), own_(m.DT) { m_.DT = const_cast<T*>(data); }
  ~Lend() { m_.DT = own_; }
  Lend(const Lend&) = delete;
  Lend& operator=(const Lend&) = delete;

 private:
  Model& m_;
  T* own_;
};

template <typename T>
void Plane2D(F2DTModel<T>& m, std::int64_t W, std::int64_t H) {
  m.W = static_cast<int>(W);
  m.H = static_cast<int>(H);
  m.Wstride = static_cast<int>(W * static_cast<std::int64_t>(sizeof(T)));
}
template <typename T>
void Plane3D(F3DTModel<T>& m, std::int64_t W, std::int64_t H, std::int64_t Z) {
  m.W = W;
  m.H = H;
  m.Z = Z;
  m.SetWstride(W);
}

// The codes the toolkit has no writer for (2D complex, the one-type
// volumes), written with the same rules as its writers: the file is locked
// before it is emptied, and a file another writer holds is left alone.
bool WriteOwn(const std::string& path, const std::vector<std::int32_t>& header,
              const unsigned char* body, std::size_t bytes, bool complex_planes) {
  platform::File f = platform::OpenForReplacing(path);
  if (!f.IsOpen() || !f.TryLockExclusive()) return false;
  bool ok = f.Truncate(0);
  std::vector<unsigned char> head(header.size() * 4);
  for (std::size_t i = 0; i < header.size(); ++i)
    platform::WriteLE32(head.data() + 4 * i, static_cast<std::uint32_t>(header[i]));
  ok = ok && f.WriteAll(head.data(), head.size());
  if (!complex_planes) {
    ok = ok && f.WriteAll(body, bytes);
  } else {
    // All real parts, then all imaginary parts.
    const std::size_t n = bytes / 16;
    constexpr std::size_t kChunk = 1 << 16;
    std::vector<double> part(std::min(n, kChunk));
    for (int which = 0; which < 2 && ok; ++which)
      for (std::size_t done = 0; done < n && ok; done += kChunk) {
        const std::size_t k = std::min(kChunk, n - done);
        for (std::size_t i = 0; i < k; ++i)
          std::memcpy(&part[i], body + 16 * (done + i) + 8 * which, 8);
        ok = f.WriteAll(part.data(), k * 8);
      }
  }
  f.Unlock();
  return f.Close() && ok;
}

// Writes array (C-contiguous, little-endian, of the code's element type;
// colour planes first: 3 x H x W or 3 x Z x H x W) as an FDA file of code.
void WriteFda(const py::bytes& path_bytes, const py::buffer& array, int code) {
  const std::string path = PathBytes(path_bytes);
  py::buffer_info info = array.request();
  const std::optional<FdaLayout> found = FdaLayoutOf(code);
  if (!found) throw py::value_error("unknown FDA format code " + std::to_string(code));
  const FdaLayout l = *found;
  const bool rgb = l.element == FdaElement::kRgb;
  const bool complex = l.element == FdaElement::kComplex;
  if (info.ndim != l.dims + (rgb ? 1 : 0))
    throw py::value_error("array has the wrong number of dimensions for code " +
                          std::to_string(code));
  // Header order W, H, Z is the reverse of numpy's axes.
  std::vector<std::int64_t> whz;
  for (py::ssize_t i = info.ndim - 1; i >= (rgb ? 1 : 0); --i) whz.push_back(info.shape[i]);
  if (rgb && info.shape[0] != 3) throw py::value_error("colour planes must come as 3 planes");
  std::int64_t count = 1;
  for (std::int64_t d : whz) {
    if (d > INT32_MAX) throw py::value_error("a dimension does not fit an FDA header (int32)");
    count *= d;
  }
  if (count > l.MaxCount())
    throw py::value_error("too many elements for an FDA file of code " + std::to_string(code));
  // numpy holds a complex element's two parts in one item; colour planes are
  // an axis of their own.
  const std::size_t expected_item =
      static_cast<std::size_t>(complex ? l.planes * l.element_bytes : l.element_bytes);
  if (static_cast<std::size_t>(info.itemsize) != expected_item)
    throw py::type_error("array elements do not match code " + std::to_string(code));
  // Row-major without gaps, which the caller arranges.
  py::ssize_t step = info.itemsize;
  for (py::ssize_t i = info.ndim - 1; i >= 0; --i) {
    if (info.shape[i] > 1 && info.strides[i] != step)
      throw py::value_error("array must be C-contiguous");
    step *= info.shape[i];
  }
  const auto* data = static_cast<const unsigned char*>(info.ptr);
  const std::size_t n = static_cast<std::size_t>(count);
  bool ok = false;
  {
    py::gil_scoped_release release;
    if (l.dims == 1) {
      FDTModel<unsigned char> m;
      m.W = static_cast<int>(whz[0]);
      Lend<FDTModel<unsigned char>, unsigned char> lend(m, data);
      ok = SaveFUC(m, path);
    } else if (rgb && l.dims == 2) {
      F2DTModel<unsigned char> r, g, b;
      for (auto* m : {&r, &g, &b}) Plane2D(*m, whz[0], whz[1]);
      Lend<F2DTModel<unsigned char>, unsigned char> lr(r, data), lg(g, data + n),
          lb(b, data + 2 * n);
      ok = SaveRGBF2UC(r, g, b, path);
    } else if (rgb) {
      F3DTModel<unsigned char> r, g, b;
      for (auto* m : {&r, &g, &b}) Plane3D(*m, whz[0], whz[1], whz[2]);
      Lend<F3DTModel<unsigned char>, unsigned char> lr(r, data), lg(g, data + n),
          lb(b, data + 2 * n);
      ok = SaveRGBF3UC(r, g, b, path);
    } else if (l.dims == 2 && !complex) {
      ok = WithElementType(l.element, [&]<typename T>(T*) {
        if constexpr (FdaImageElement<T>) {
          F2DTModel<T> m;
          Plane2D(m, whz[0], whz[1]);
          Lend<F2DTModel<T>, T> lend(m, reinterpret_cast<const T*>(data));
          return SaveF2DT(m, path);
        } else {
          return false;
        }
      });
    } else if (complex && l.dims == 3) {
      F3DTModel<CompX> m;
      Plane3D(m, whz[0], whz[1], whz[2]);
      Lend<F3DTModel<CompX>, CompX> lend(m, reinterpret_cast<const CompX*>(data));
      ok = SaveF3CX(m, path);
    } else {
      // The complex image and the one-type volumes.
      std::vector<std::int32_t> header{code};
      for (std::int64_t d : whz) header.push_back(static_cast<std::int32_t>(d));
      ok = WriteOwn(path, header, data, n * expected_item, complex);
    }
  }
  if (!ok) {
    if (l.dims == 1 && platform::PathExists(path))
      RaiseOs(PyExc_FileExistsError, path + ": code-100 files are only written as new files");
    RaiseOs(PyExc_OSError, path +
                               ": cannot be written (it cannot be created, another writer "
                               "holds it locked, or the disk refused the bytes)");
  }
}

// ---- RAW volumes ------------------------------------------------------------

template <typename T>
py::array VolumeArray(std::vector<std::vector<std::vector<T>>>& vol) {
  const std::size_t Z = vol.size(), H = vol[0].size(), W = vol[0][0].size();
  py::array_t<T> out(
      {static_cast<py::ssize_t>(Z), static_cast<py::ssize_t>(H), static_cast<py::ssize_t>(W)});
  T* o = out.mutable_data();
  for (std::size_t z = 0; z < Z; ++z) {
    for (std::size_t y = 0; y < H; ++y, o += W) std::copy_n(vol[z][y].data(), W, o);
    std::vector<std::vector<T>>().swap(vol[z]);  // gives each plane back once copied
  }
  return out;
}

// shape (Z, H, W), or empty to take the sizes from the name.
py::array ReadRaw(const py::bytes& path_bytes, const std::vector<long long>& shape) {
  const std::string path = PathBytes(path_bytes);
  const bool named = shape.empty();
  if (!named) {
    if (shape.size() != 3) throw py::value_error("shape must be (Z, H, W)");
    for (long long d : shape)
      if (d < 1 || d > INT_MAX) throw py::value_error("shape sizes must be positive int32 values");
  }
  const int W = named ? 0 : static_cast<int>(shape[2]);
  const int H = named ? 0 : static_cast<int>(shape[1]);
  const int Z = named ? 0 : static_cast<int>(shape[0]);
  int type;
  {
    py::gil_scoped_release release;
    type = named ? RawType(path) : RawType(path, W, H, Z);
  }
  if (type == 0)
    FileError(path, named
                        ? "the name does not end in -W-H-Z, or the file is shorter than W x H x Z "
                          "bytes (give shape=(Z, H, W) for other names)"
                        : "the file is shorter than W x H x Z bytes");
  if (type != 1 && type != 4)
    FileError(path, "holds " + std::to_string(type) +
                        " bytes per voxel; RAW volumes are read as 1 (uint8) or 4 (uint32)");
  if (type == 1) {
    V3UC vol;
    {
      py::gil_scoped_release release;
      vol = named ? RawToV3UC(path) : RawToV3UC(path, W, H, Z);
    }
    if (vol.empty()) FileError(path, "cannot be read (too many voxels, or unreadable)");
    return VolumeArray(vol);
  }
  V3UI vol;
  {
    py::gil_scoped_release release;
    vol = named ? RawToV3UI(path) : RawToV3UI(path, W, H, Z);
  }
  if (vol.empty()) FileError(path, "cannot be read (too many voxels, or unreadable)");
  return VolumeArray(vol);
}

// ---- CUR files --------------------------------------------------------------

py::str Text(const std::string& s) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(s.data(), static_cast<py::ssize_t>(s.size()), "replace"));
}

py::dict ReadCur(const py::bytes& path_bytes) {
  const std::string path = PathBytes(path_bytes);
  V2D xs, ys;
  VI thickness;
  VUC r, g, b, a;
  std::vector<std::string> texts;
  VD tx, ty, tsize;
  VI ttype;
  VUC tr, tg, tb, ta;
  std::string title, xlegend, ylegend;
  bool xcenter = false, ycenter = false;
  bool ok;
  {
    py::gil_scoped_release release;
    ok = LectureCUR(path, xs, ys, thickness, r, g, b, a);
    if (ok) {
      LectureTEXTCUR(path, texts, tx, ty, ttype, tsize, tr, tg, tb, ta);
      LectureXYLEGENDTITRECUR(path, title, xlegend, ylegend, xcenter, ycenter);
    }
  }
  if (!ok)
    FileError(path,
              "cannot be read: it could not be opened for reading and writing and locked (a "
              "read-only file, or another process holds it), or it ends inside a curve header");
  py::list x, y, styles, labels;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    x.append(py::array_t<double>(static_cast<py::ssize_t>(xs[i].size()), xs[i].data()));
    y.append(py::array_t<double>(static_cast<py::ssize_t>(ys[i].size()), ys[i].data()));
  }
  for (std::size_t i = 0; i < thickness.size(); ++i)
    styles.append(py::make_tuple(thickness[i], py::make_tuple(r[i], g[i], b[i], a[i])));
  // The label reader appends field by field; a label cut short by the end of
  // the file keeps the fields that were read.
  for (std::size_t i = 0; i < tsize.size(); ++i) {
    auto at = [i](const auto& v, auto fallback) { return i < v.size() ? v[i] : fallback; };
    labels.append(py::make_tuple(i < texts.size() ? Text(texts[i]) : py::str(""), at(tx, 0.0),
                                 at(ty, 0.0), at(ttype, 0), tsize[i],
                                 py::make_tuple(at(tr, 0), at(tg, 0), at(tb, 0), at(ta, 0))));
  }
  py::dict out;
  out["x"] = x;
  out["y"] = y;
  out["styles"] = styles;
  out["labels"] = labels;
  out["title"] = Text(title);
  out["x_legend"] = Text(xlegend);
  out["y_legend"] = Text(ylegend);
  out["x_legend_centred"] = xcenter;
  out["y_legend_centred"] = ycenter;
  return out;
}

}  // namespace

void RegisterFiles(py::module_& m) {
  m.def(
      "fda_code", [](const py::bytes& path) { return GetTypeFastDAtA(PathBytes(path)); },
      py::arg("path"), "The format code of an FDA file, 0 when unreadable.");
  m.def("read_fda", &ReadFda, py::arg("path"), "(code, array) of an FDA file; path as bytes.");
  m.def("write_fda", &WriteFda, py::arg("path"), py::arg("array"), py::arg("code"),
        "Writes a C-contiguous little-endian array as an FDA file of code.");
  m.def("read_raw", &ReadRaw, py::arg("path"), py::arg("shape"),
        "A RAW volume as a (Z, H, W) array; shape () takes the sizes from the name.");
  m.def("read_cur", &ReadCur, py::arg("path"),
        "The curves, styles, labels and texts of a CUR file.");
}

}  // namespace strialis::python

// Nested-grid conversions. The element-type maps share the walkers of
// grid_walk.h; the stretches share one row visitor per dimension so that 2D and
// 3D differ only in how rows are reached.
#include "containers/grid_conversions.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "containers/conversion_rules.h"
#include "containers/grid_walk.h"

namespace strialis {
namespace {

using detail::ConvertGrid;
using detail::ConvertVector;
using detail::ConvertVolume;
using detail::GridShape;
using detail::ShapeOf;

template <typename T>
using Grid = std::vector<std::vector<T>>;
template <typename T>
using Volume = std::vector<Grid<T>>;

// f(row) for each of the H (x Z) source rows, each read up to W.
template <typename S, typename F>
void VisitRows(const Grid<S>& g, const GridShape& s, F f) {
  for (std::size_t y = 0; y < s.H; ++y) f(g[y].data());
}
template <typename S, typename F>
void VisitRows(const Volume<S>& v, const GridShape& s, F f) {
  for (std::size_t z = 0; z < s.Z; ++z) VisitRows(v[z], s, f);
}

// A zero byte grid of the source's W x H (x Z), with f(source row, byte row)
// called for every row pair.
template <typename S, typename F>
V2UC MapRowsToBytes(const Grid<S>& g, const GridShape& s, F f) {
  V2UC r(s.H, VUC(s.W));
  for (std::size_t y = 0; y < s.H; ++y) f(g[y].data(), r[y].data());
  return r;
}
template <typename S, typename F>
V3UC MapRowsToBytes(const Volume<S>& v, const GridShape& s, F f) {
  V3UC r;
  r.reserve(s.Z);
  for (std::size_t z = 0; z < s.Z; ++z) r.push_back(MapRowsToBytes(v[z], s, f));
  return r;
}

// Starts from the element type's own extremes (for bytes: min 255, max 0), so
// max - min stays representable even when no element was seen.
template <typename S>
struct IntRange {
  std::int64_t min = std::numeric_limits<S>::max();
  std::int64_t max = std::numeric_limits<S>::lowest();
  void Add(const S* row, std::size_t n) {
    for (std::size_t x = 0; x < n; ++x) {
      const std::int64_t v = row[x];
      min = v < min ? v : min;
      max = v > max ? v : max;
    }
  }
};

// ((v - min) * 255) / (max - min) with truncating division. The product is
// formed in 64 bits: in 32 bits it overflows once 255 * (max - min) reaches
// 2^31, which int data of more than a 23-bit range does.
inline unsigned char IntegerStep(std::int64_t v, std::int64_t min, std::int64_t range) {
  return static_cast<unsigned char>(((v - min) * 255) / range);
}

// Integer and 8-bit forms: zeros of the full size for a constant source.
template <typename Out, typename S, typename G>
Out IntegerStretch(const G& g) {
  const GridShape s = ShapeOf(g);
  if (!s.regular) return {};
  IntRange<S> r;
  VisitRows(g, s, [&](const S* row) { r.Add(row, s.W); });
  const std::int64_t min = r.min, range = r.max - r.min;
  return MapRowsToBytes(g, s, [&](const S* in, unsigned char* out) {
    if (range <= 0) return;
    for (std::size_t x = 0; x < s.W; ++x) out[x] = IntegerStep(in[x], min, range);
  });
}

template <typename S>
CompX Real(S v) {
  return CompX(static_cast<double>(v), 0.0);
}

template <typename S>
V2CX Pair(const Grid<S>& Ir, const Grid<S>& Ii) {
  const GridShape sr = ShapeOf(Ir), si = ShapeOf(Ii);
  if (!sr.regular || !si.regular || !sr.HasElements() || si.W != sr.W || si.H != sr.H) return {};
  V2CX r(sr.H, VCX(sr.W));
  for (std::size_t y = 0; y < sr.H; ++y)
    for (std::size_t x = 0; x < sr.W; ++x)
      r[y][x] = CompX(static_cast<double>(Ir[y][x]), static_cast<double>(Ii[y][x]));
  return r;
}

}  // namespace

VD operator-(const VD& A, const VD& B) {
  if (A.empty() || B.empty() || A.size() != B.size()) return A;
  VD r(A.size());
  for (std::size_t i = 0; i < A.size(); ++i) r[i] = A[i] - B[i];
  return r;
}

VD ToVD(const VI& I) {
  return ConvertVector<double>(I, [](int v) { return static_cast<double>(v); });
}
VD ToVD(const VUC& I) {
  return ConvertVector<double>(I, [](unsigned char v) { return static_cast<double>(v); });
}
VCX ToVCX(const VD& Ir, const VD& Ii) {
  if (Ir.empty() || Ii.size() != Ir.size()) return {};
  VCX r(Ir.size());
  for (std::size_t i = 0; i < Ir.size(); ++i) r[i] = CompX(Ir[i], Ii[i]);
  return r;
}
VCX ToVCX(const VD& Ir) {
  return ConvertVector<CompX>(Ir, Real<double>);
}
VUC ToVUC(const VD& I) {
  detail::ValueRange r;
  r.Add(I.data(), I.size());
  VUC out(I.size());
  detail::MultiplyDivideStretch(r).Apply(I.data(), out.data(), I.size());
  return out;
}

V2I ToV2I(const V2UC& I) {
  return ConvertGrid<int>(I, [](unsigned char v) { return static_cast<int>(v); });
}
V2D ToV2D(const V2UC& I) {
  return ConvertGrid<double>(I, [](unsigned char v) { return static_cast<double>(v); });
}
V2D ToV2D(const V2I& I) {
  return ConvertGrid<double>(I, [](int v) { return static_cast<double>(v); });
}
V2CX ToV2CX(const V2UC& I) {
  return ConvertGrid<CompX>(I, Real<unsigned char>);
}
V2CX ToV2CX(const V2D& I) {
  return ConvertGrid<CompX>(I, Real<double>);
}
V2CX ToV2CX(const V2UC& Ir, const V2UC& Ii) {
  return Pair(Ir, Ii);
}
V2CX ToV2CX(const V2D& Ir, const V2D& Ii) {
  return Pair(Ir, Ii);
}

V2UC ToV2UC_no_normalization(const V2D& I) {
  const GridShape s = ShapeOf(I);
  if (!s.regular) return {};
  return MapRowsToBytes(I, s, [&](const double* in, unsigned char* out) {
    for (std::size_t x = 0; x < s.W; ++x) out[x] = detail::TruncToByte(in[x]);
  });
}

V2UC ToV2UC(const V2D& I) {
  const GridShape s = ShapeOf(I);
  if (!s.regular) return {};
  detail::ValueRange r;
  VisitRows(I, s, [&](const double* row) { r.Add(row, s.W); });
  const detail::MultiplyDivideStretch stretch(r);
  return MapRowsToBytes(I, s,
                        [&](const double* in, unsigned char* out) { stretch.Apply(in, out, s.W); });
}

V2UC ToV2UC(const V2I& I) {
  return IntegerStretch<V2UC, int>(I);
}

V2UC ToV2UCwithMask(const V2I& I, const V2UC& Mask) {
  const GridShape s = ShapeOf(I);
  if (!s.regular || Mask.size() < s.H) return {};
  for (std::size_t y = 0; y < s.H; ++y)
    if (Mask[y].size() < s.W) return {};
  IntRange<int> r;
  for (std::size_t y = 0; y < s.H; ++y)
    for (std::size_t x = 0; x < s.W; ++x)
      if (Mask[y][x] != 0) r.Add(&I[y][x], 1);
  // With no masked element there is no range (min stays above max): the
  // result is left at zeros, like a constant range.
  const std::int64_t min = r.min, range = r.max - r.min;
  return MapRowsToBytes(I, s, [&](const int* in, unsigned char* out) {
    if (range <= 0) return;
    for (std::size_t x = 0; x < s.W; ++x) {
      const std::int64_t v = ((in[x] - min) * 255) / range;
      out[x] = static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  });
}

V2UC Rescale(const V2UC& I) {
  return IntegerStretch<V2UC, unsigned char>(I);
}

V3I ToV3I(const V3UC& I) {
  return ConvertVolume<int>(I, [](unsigned char v) { return static_cast<int>(v); });
}
V3D ToV3D(const V3UC& I) {
  return ConvertVolume<double>(I, [](unsigned char v) { return static_cast<double>(v); });
}
V3CX ToV3CX(const V3UC& I) {
  return ConvertVolume<CompX>(I, Real<unsigned char>);
}
V3CX ToV3CX(const V3D& I) {
  return ConvertVolume<CompX>(I, Real<double>);
}

V3UC ToV3UC(const V3I& I) {
  return IntegerStretch<V3UC, int>(I);
}

V3UC ToV3UC(const V3D& I) {
  const GridShape s = ShapeOf(I);
  if (!s.regular || !s.HasElements()) return {};
  detail::ValueRange r;
  VisitRows(I, s, [&](const double* row) { r.Add(row, s.W); });
  const detail::MultiplyDivideStretch stretch(r);
  if (stretch.Constant()) return {};
  return MapRowsToBytes(I, s,
                        [&](const double* in, unsigned char* out) { stretch.Apply(in, out, s.W); });
}

V3UC Rescale(const V3UC& I) {
  return IntegerStretch<V3UC, unsigned char>(I);
}

}  // namespace strialis

// Folder-private: the shape of a nested grid as the conversions read it (W from
// the first row, H from the first plane) and element-wise maps that build a new
// grid of that shape. Not part of the public API.
#pragma once

#include <cstddef>
#include <vector>

namespace strialis::detail {

// W, H, Z as the conversions see them. A grid with a row shorter than W, or a
// volume with a plane of fewer than H rows, is not regular: reading it up to
// W and H would run past the short row, so the conversions refuse it.
struct GridShape {
  std::size_t W = 0, H = 0, Z = 0;
  bool regular = true;
  bool HasElements() const { return W != 0 && H != 0 && Z != 0; }
};

template <typename T>
GridShape ShapeOf(const std::vector<std::vector<T>>& g) {
  GridShape s;
  s.Z = 1;
  s.H = g.size();
  s.W = g.empty() ? 0 : g[0].size();
  for (const auto& row : g)
    if (row.size() < s.W) s.regular = false;
  return s;
}

template <typename T>
GridShape ShapeOf(const std::vector<std::vector<std::vector<T>>>& v) {
  GridShape s;
  s.Z = v.size();
  s.H = v.empty() ? 0 : v[0].size();
  s.W = s.H == 0 ? 0 : v[0][0].size();
  for (const auto& plane : v) {
    if (plane.size() < s.H) {
      s.regular = false;
      break;
    }
    for (std::size_t y = 0; y < s.H; ++y)
      if (plane[y].size() < s.W) s.regular = false;
  }
  return s;
}

// A new grid of s's W x H (x Z), every element from rule(source element).
template <typename D, typename S, typename F>
std::vector<std::vector<D>> MapGrid(const std::vector<std::vector<S>>& g, const GridShape& s,
                                    F rule) {
  std::vector<std::vector<D>> r(s.H, std::vector<D>(s.W));
  for (std::size_t y = 0; y < s.H; ++y) {
    const S* in = g[y].data();
    D* out = r[y].data();
    for (std::size_t x = 0; x < s.W; ++x) out[x] = rule(in[x]);
  }
  return r;
}

template <typename D, typename S, typename F>
std::vector<std::vector<std::vector<D>>> MapVolume(
    const std::vector<std::vector<std::vector<S>>>& v, const GridShape& s, F rule) {
  std::vector<std::vector<std::vector<D>>> r;
  r.reserve(s.Z);
  for (std::size_t z = 0; z < s.Z; ++z) r.push_back(MapGrid<D>(v[z], s, rule));
  return r;
}

// The element-type conversions: an empty result for an irregular source or one
// with W, H or Z of 0, else the mapped grid.
template <typename D, typename S, typename F>
std::vector<std::vector<D>> ConvertGrid(const std::vector<std::vector<S>>& g, F rule) {
  const GridShape s = ShapeOf(g);
  if (!s.regular || !s.HasElements()) return {};
  return MapGrid<D>(g, s, rule);
}

template <typename D, typename S, typename F>
std::vector<std::vector<std::vector<D>>> ConvertVolume(
    const std::vector<std::vector<std::vector<S>>>& v, F rule) {
  const GridShape s = ShapeOf(v);
  if (!s.regular || !s.HasElements()) return {};
  return MapVolume<D>(v, s, rule);
}

template <typename D, typename S, typename F>
std::vector<D> ConvertVector(const std::vector<S>& v, F rule) {
  std::vector<D> r(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) r[i] = rule(v[i]);
  return r;
}

}  // namespace strialis::detail

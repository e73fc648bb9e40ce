// Size queries, Resize and Create for the nested-vector grids. One template per
// level does the work; the overloads are the public face.
#include "containers/grids.h"

#include <cstddef>
#include <stdexcept>

namespace strialis {
namespace {

// std::vector::resize takes an unsigned count; a negative int would turn into a
// huge one, so it is rejected the way the sequence itself rejects a length.
std::size_t Count(int n) {
  // Count(H) or Count(Z) runs before any row or plane is touched, but Count(W) runs once per
  // existing row, so with H of 0 a negative W is never checked, and with H above 0 the outer
  // vector is already resized when W throws.
  if (n < 0) throw std::length_error("negative grid size");
  return static_cast<std::size_t>(n);
}

template <typename T>
int Width1(const std::vector<T>& v) {
  // The size_t length is narrowed to int, so every GetW, GetH and GetZ below reports sizes in int.
  return static_cast<int>(v.size());
}
template <typename T>
int Width2(const std::vector<std::vector<T>>& g) {
  // Only row 0 is read. For rows of lengths 3 and 5 the width is 3, and ragged rows are not
  // reported.
  return g.empty() ? 0 : static_cast<int>(g[0].size());
}
template <typename T>
int Height2(const std::vector<std::vector<T>>& g) {
  return static_cast<int>(g.size());
}
template <typename T>
int Width3(const std::vector<std::vector<std::vector<T>>>& v) {
  // Plane 0, row 0 gives the width. A volume whose first plane has no rows has width 0 even if
  // later planes have rows.
  return v.empty() ? 0 : Width2(v[0]);
}
template <typename T>
int Height3(const std::vector<std::vector<std::vector<T>>>& v) {
  // Height comes from plane 0 alone; other planes may hold more or fewer rows.
  return v.empty() ? 0 : Height2(v[0]);
}

template <typename T>
void Resize1(std::vector<T>& v, int W) {
  // std::vector::resize keeps the first min(old, new) elements and value-initializes any added
  // ones; growing a VI from 2 to 4 keeps both old values and appends two zeros.
  v.resize(Count(W));
}
template <typename T>
void Resize2(std::vector<std::vector<T>>& g, int W, int H) {
  // The outer level is resized first, so trailing rows are dropped or empty rows appended, and
  // only then is every row, old or new, brought to W.
  g.resize(Count(H));
  for (auto& row : g) Resize1(row, W);
}
template <typename T>
void Resize3(std::vector<std::vector<std::vector<T>>>& v, int W, int H, int Z) {
  v.resize(Count(Z));
  // Each plane, kept or newly appended, goes through Resize2, so all planes end with H rows of W
  // elements.
  for (auto& plane : v) Resize2(plane, W, H);
}

template <typename T>
std::vector<T> Make1(int W) {
  // Built from an empty vector through Resize1, so creation obeys the same negative-size rule as
  // Resize.
  std::vector<T> v;
  Resize1(v, W);
  return v;
}
template <typename T>
std::vector<std::vector<T>> Make2(int W, int H) {
  std::vector<std::vector<T>> g;
  // H rows of W value-initialized elements; H of 0 gives an empty grid whatever W is.
  Resize2(g, W, H);
  return g;
}
template <typename T>
std::vector<std::vector<std::vector<T>>> Make3(int W, int H, int Z) {
  std::vector<std::vector<std::vector<T>>> v;
  Resize3(v, W, H, Z);
  return v;
}

}  // namespace

int GetW(const VUC& v) {
  // Each size query overload forwards to the single template for its nesting level.
  return Width1(v);
}
int GetW(const VI& v) {
  return Width1(v);
}
int GetW(const VD& v) {
  return Width1(v);
}
int GetW(const VCX& v) {
  return Width1(v);
}
int GetW(const V2UC& g) {
  return Width2(g);
}
int GetW(const V2I& g) {
  return Width2(g);
}
int GetW(const V2UI& g) {
  return Width2(g);
}
int GetW(const V2D& g) {
  return Width2(g);
}
int GetW(const V2CX& g) {
  return Width2(g);
}
int GetH(const V2UC& g) {
  return Height2(g);
}
int GetH(const V2I& g) {
  return Height2(g);
}
int GetH(const V2UI& g) {
  return Height2(g);
}
int GetH(const V2D& g) {
  return Height2(g);
}
int GetH(const V2CX& g) {
  return Height2(g);
}
int GetW(const V3UC& v) {
  return Width3(v);
}
int GetW(const V3I& v) {
  return Width3(v);
}
int GetW(const V3UI& v) {
  return Width3(v);
}
int GetW(const V3D& v) {
  return Width3(v);
}
int GetW(const V3CX& v) {
  return Width3(v);
}
int GetH(const V3UC& v) {
  return Height3(v);
}
int GetH(const V3I& v) {
  return Height3(v);
}
int GetH(const V3UI& v) {
  return Height3(v);
}
int GetH(const V3D& v) {
  return Height3(v);
}
int GetH(const V3CX& v) {
  return Height3(v);
}
int GetZ(const V3UC& v) {
  // Z is the plane count itself, with no reading of plane 0.
  return static_cast<int>(v.size());
}
int GetZ(const V3I& v) {
  return static_cast<int>(v.size());
}
int GetZ(const V3UI& v) {
  return static_cast<int>(v.size());
}
int GetZ(const V3D& v) {
  return static_cast<int>(v.size());
}
int GetZ(const V3CX& v) {
  return static_cast<int>(v.size());
}

void Resize(VUC& v, int W) {
  // Each Resize overload forwards to Resize1, Resize2 or Resize3 for its level, so all element
  // types share one behaviour.
  Resize1(v, W);
}
void Resize(VI& v, int W) {
  Resize1(v, W);
}
void Resize(VD& v, int W) {
  Resize1(v, W);
}
void Resize(VCX& v, int W) {
  Resize1(v, W);
}
void Resize(V2UC& g, int W, int H) {
  Resize2(g, W, H);
}
void Resize(V2I& g, int W, int H) {
  Resize2(g, W, H);
}
void Resize(V2UI& g, int W, int H) {
  Resize2(g, W, H);
}
void Resize(V2D& g, int W, int H) {
  Resize2(g, W, H);
}
void Resize(V2CX& g, int W, int H) {
  Resize2(g, W, H);
}
void Resize(V3UC& v, int W, int H, int Z) {
  Resize3(v, W, H, Z);
}
void Resize(V3I& v, int W, int H, int Z) {
  Resize3(v, W, H, Z);
}
void Resize(V3UI& v, int W, int H, int Z) {
  Resize3(v, W, H, Z);
}
void Resize(V3D& v, int W, int H, int Z) {
  Resize3(v, W, H, Z);
}
void Resize(V3CX& v, int W, int H, int Z) {
  Resize3(v, W, H, Z);
}

VUC CreateVUC(int W) {
  return Make1<unsigned char>(W);
}
VUC CreateVUC(int W, unsigned char val) {
  VUC v = Make1<unsigned char>(W);
  // The fill runs after Make1 has value-initialized every element, and W of 0 leaves nothing to
  // fill.
  for (auto& e : v) e = val;
  return v;
}
VI CreateVI(int W) {
  return Make1<int>(W);
}
VD CreateVD(int W) {
  return Make1<double>(W);
}
VD CreateVD(int W, double val) {
  VD v = Make1<double>(W);
  for (auto& e : v) e = val;
  return v;
}
VCX CreateVCX(int W) {
  return Make1<CompX>(W);
}
VCX CreateVCX(int W, double re, double im) {
  VCX v = Make1<CompX>(W);
  // Every element becomes CompX(re, im), overwriting what Make1 produced.
  for (auto& e : v) e = CompX(re, im);
  return v;
}
V2UC CreateV2UC(int W, int H) {
  return Make2<unsigned char>(W, H);
}
V2I CreateV2I(int W, int H) {
  return Make2<int>(W, H);
}
V2UI CreateV2UI(int W, int H) {
  return Make2<unsigned int>(W, H);
}
V2D CreateV2D(int W, int H) {
  return Make2<double>(W, H);
}
V2D CreateV2D(int W, int H, double val) {
  V2D g = Make2<double>(W, H);
  // Rows and elements are overwritten in place, so W x H elements take val.
  for (auto& row : g)
    for (auto& e : row) e = val;
  return g;
}
V2CX CreateV2CX(int W, int H) {
  return Make2<CompX>(W, H);
}
V3UC CreateV3UC(int W, int H, int Z) {
  return Make3<unsigned char>(W, H, Z);
}
V3I CreateV3I(int W, int H, int Z) {
  return Make3<int>(W, H, Z);
}
V3UI CreateV3UI(int W, int H, int Z) {
  return Make3<unsigned int>(W, H, Z);
}
V3D CreateV3D(int W, int H, int Z) {
  return Make3<double>(W, H, Z);
}
V3D CreateV3D(int W, int H, int Z, double val) {
  V3D v = Make3<double>(W, H, Z);
  // All three levels are walked, so the Z x H x W elements each take val.
  for (auto& plane : v)
    for (auto& row : plane)
      for (auto& e : row) e = val;
  return v;
}
V3CX CreateV3CX(int W, int H, int Z) {
  return Make3<CompX>(W, H, Z);
}

}  // namespace strialis

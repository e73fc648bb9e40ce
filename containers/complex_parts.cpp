// Real part, imaginary part, modulus and real-part range of complex containers.
// One template per container family does the work; the overloads pick it.
#include "containers/complex_parts.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "containers/conversion_rules.h"
#include "containers/grid_walk.h"

namespace strialis {
namespace {

using detail::Transform;

// Splits containers of CompX into one double per element (real part, imaginary part or modulus)
// and finds the range of the real parts. Count gives the element total of a flat image or volume.
// ResizeLike shapes the double container to match. Split then maps every element through a part
// rule. The chunked volume does the same one chunk at a time, and RealRange folds the real parts
// into a ValueRange. The public overloads only pair a container with a rule.
std::size_t Count(const F2DTModel<CompX>& m) {
  return static_cast<std::size_t>(static_cast<std::int64_t>(m.W) * m.H);
}
std::size_t Count(const F3DTModel<CompX>& m) {
  return static_cast<std::size_t>(m.W * m.H * m.Z);
}
void ResizeLike(const F2DTModel<CompX>& I, F2DTModel<double>& R) {
  Resize(R, I.W, I.H);
}
void ResizeLike(const F3DTModel<CompX>& I, F3DTModel<double>& R) {
  Resize(R, I.W, I.H, I.Z);
}

// R is resized before the map so that its buffer holds Count(I) elements for Transform to write.
// The part rule decides which double each CompX becomes. It always returns true.
template <typename M, typename Out, typename F>
bool Split(const M& I, Out& R, F part) {
  ResizeLike(I, R);
  Transform(I.DT, R.DT, Count(I), part);
  return true;
}

// Dimensions are narrowed to int for Resize. Chunk k of R is written with the same count n as
// chunk k of I, so Resize must give R the same chunk layout as I.
template <typename F>
bool Split(const SuperF3DTModel<CompX>& I, SuperF3DTModel<double>& R, F part) {
  Resize(R, static_cast<int>(I.W), static_cast<int>(I.H), static_cast<int>(I.Z));
  detail::ForEachChunk(I.W * I.H * I.Z, [&](int k, std::int64_t n) {
    Transform(I.DT[k], R.DT[k], static_cast<std::size_t>(n), part);
  });
  return true;
}

// Shared part rules; the modulus is sqrt(Re*Re + Im*Im), taken without rescaling.
constexpr auto kRe = [](const CompX& c) { return c.Re; };
constexpr auto kIm = [](const CompX& c) { return c.Im; };
constexpr auto kMod = [](const CompX& c) { return detail::Modulus(c); };

template <typename M>
void AddReal(detail::ValueRange& r, const M& I) {
  r.AddReal(I.DT, Count(I));
}
// Each chunk is folded into the same range in turn, so the result covers the whole volume.
void AddReal(detail::ValueRange& r, const SuperF3DTModel<CompX>& I) {
  detail::ForEachChunk(I.W * I.H * I.Z, [&](int k, std::int64_t n) {
    r.AddReal(I.DT[k], static_cast<std::size_t>(n));
  });
}

// The search starts from +-DBL_MAX rather than the infinities, so that an
// empty container reports those finite bounds.
template <typename M>
bool RealRange(const M& I, double& VMIN, double& VMAX) {
  // Example: real parts {3, NaN, -2} give VMIN -2 and VMAX 3, since the NaN fails both
  // comparisons.
  detail::ValueRange r;
  r.min = DBL_MAX;
  r.max = -DBL_MAX;
  AddReal(r, I);
  VMIN = r.min;
  VMAX = r.max;
  return true;
}

}  // namespace

// Each public overload only picks the part rule; the template picked by the container type does
// the work.
bool GetRe(const F2DTModel<CompX>& I, F2DTModel<double>& R) {
  return Split(I, R, kRe);
}
bool GetIm(const F2DTModel<CompX>& I, F2DTModel<double>& R) {
  return Split(I, R, kIm);
}
bool GetMod(const F2DTModel<CompX>& I, F2DTModel<double>& R) {
  return Split(I, R, kMod);
}
bool GetRe(const F3DTModel<CompX>& I, F3DTModel<double>& R) {
  return Split(I, R, kRe);
}
bool GetIm(const F3DTModel<CompX>& I, F3DTModel<double>& R) {
  return Split(I, R, kIm);
}
bool GetMod(const F3DTModel<CompX>& I, F3DTModel<double>& R) {
  return Split(I, R, kMod);
}

VD GetRe(const VCX& I) {
  return detail::ConvertVector<double>(I, kRe);
}
VD GetIm(const VCX& I) {
  return detail::ConvertVector<double>(I, kIm);
}
VD GetMod(const VCX& I) {
  return detail::ConvertVector<double>(I, kMod);
}
V2D GetRe(const V2CX& I) {
  return detail::ConvertGrid<double>(I, kRe);
}
V2D GetIm(const V2CX& I) {
  return detail::ConvertGrid<double>(I, kIm);
}
V2D GetMod(const V2CX& I) {
  return detail::ConvertGrid<double>(I, kMod);
}

bool GetRe(const SuperF3DTModel<CompX>& I, SuperF3DTModel<double>& R) {
  return Split(I, R, kRe);
}
bool GetIm(const SuperF3DTModel<CompX>& I, SuperF3DTModel<double>& R) {
  return Split(I, R, kIm);
}
bool GetMod(const SuperF3DTModel<CompX>& I, SuperF3DTModel<double>& R) {
  return Split(I, R, kMod);
}

bool GetMinMaxCompX(const F2DTModel<CompX>& I, double& VMIN, double& VMAX) {
  return RealRange(I, VMIN, VMAX);
}
bool GetMinMaxCompX(const F3DTModel<CompX>& I, double& VMIN, double& VMAX) {
  return RealRange(I, VMIN, VMAX);
}
bool GetMinMaxCompX(const SuperF3DTModel<CompX>& I, double& VMIN, double& VMAX) {
  return RealRange(I, VMIN, VMAX);
}

}  // namespace strialis

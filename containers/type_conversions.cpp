// Flat-container element-type conversions and in-place normalisations. One
// template per rule shape does the work for the 1D, 2D and 3D containers; the
// named functions only pick the rule.
#include "containers/type_conversions.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "containers/conversion_rules.h"

namespace strialis {
namespace {

using detail::ByteStretch;
using detail::Transform;
using detail::ValueRange;

template <typename T>
std::size_t Count(const FDTModel<T>& m) {
  return static_cast<std::size_t>(m.W);
}
template <typename T>
std::size_t Count(const F2DTModel<T>& m) {
  // Product formed in 64 bits so that W * H of two ints cannot overflow int before the cast to
  // size_t.
  return static_cast<std::size_t>(static_cast<std::int64_t>(m.W) * m.H);
}
template <typename T>
std::size_t Count(const F3DTModel<T>& m) {
  return static_cast<std::size_t>(m.W * m.H * m.Z);
}

template <typename S, typename D>
void ResizeLike(const FDTModel<S>& I, FDTModel<D>& R) {
  Resize(R, I.W);
}
template <typename S, typename D>
void ResizeLike(const F2DTModel<S>& I, F2DTModel<D>& R) {
  Resize(R, I.W, I.H);
}
template <typename S, typename D>
void ResizeLike(const F3DTModel<S>& I, F3DTModel<D>& R) {
  // Picked by overload on the container shape, so Convert and MinMaxToBytes serve 1D, 2D and 3D
  // alike; each Resize releases R's old buffer.
  Resize(R, I.W, I.H, I.Z);
}

template <template <typename> class M, typename S, typename D, typename F>
bool Convert(const M<S>& I, M<D>& R, F rule) {
  // R is sized before Transform writes, so Transform finds Count(I) elements in both buffers.
  ResizeLike(I, R);
  Transform(I.DT, R.DT, Count(I), rule);
  return true;
}

template <template <typename> class M, typename S>
bool Widen(const M<S>& I, M<double>& R) {
  // Exact for every source used here, since unsigned char, int and float values all fit in a
  // double.
  return Convert(I, R, [](S v) { return static_cast<double>(v); });
}
template <template <typename> class M, typename S>
bool WidenToFloat(const M<S>& I, M<float>& R) {
  // From int this rounds to the nearest float, so 16777217 becomes 16777216.
  return Convert(I, R, [](S v) { return static_cast<float>(v); });
}
template <template <typename> class M, typename S>
bool ToComplex(const M<S>& I, M<CompX>& R) {
  // The imaginary part is always 0.0 and the real part is the exact double of v.
  return Convert(I, R, [](S v) { return CompX(static_cast<double>(v), 0.0); });
}
template <template <typename> class M, typename S>
bool Saturate(const M<S>& I, M<int>& R) {
  // SaturateToInt clamps to the int range before truncating, so large values give the int limits
  // instead of an out-of-range conversion; going through double lets float and double sources
  // share it.
  return Convert(I, R, [](S v) { return detail::SaturateToInt(static_cast<double>(v)); });
}

template <template <typename> class M, typename S>
bool MinMaxToBytes(const M<S>& I, M<unsigned char>& R) {
  ResizeLike(I, R);
  const std::size_t n = Count(I);
  ValueRange range;
  range.Add(I.DT, n);
  // Float sources keep their scale in single precision: with 0 and 7, 255/7
  // as a float times 7 falls just short of 255 and the maximum becomes 254.
  ByteStretch(range, std::is_same_v<S, float>).Apply(I.DT, R.DT, n);
  return true;
}

}  // namespace

bool F2UCToF2I(const F2DTModel<unsigned char>& I, F2DTModel<int>& R) {
  // Every byte value is an int, so a plain cast stands in for the saturating rule.
  return Convert(I, R, [](unsigned char v) { return static_cast<int>(v); });
}
bool F2UCtoF2F(const F2DTModel<unsigned char>& I, F2DTModel<float>& R) {
  return WidenToFloat(I, R);
}
bool F2UCToF2D(const F2DTModel<unsigned char>& I, F2DTModel<double>& R) {
  return Widen(I, R);
}
bool F2UCToF2CX(const F2DTModel<unsigned char>& I, F2DTModel<CompX>& R) {
  return ToComplex(I, R);
}
bool F2ItoF2UC(const F2DTModel<int>& I, F2DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool F2ItoF2F(const F2DTModel<int>& I, F2DTModel<float>& R) {
  return WidenToFloat(I, R);
}
bool F2ItoF2D(const F2DTModel<int>& I, F2DTModel<double>& R) {
  return Widen(I, R);
}
bool F2FtoF2UC(const F2DTModel<float>& I, F2DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool F2FtoF2I(const F2DTModel<float>& I, F2DTModel<int>& R) {
  return Saturate(I, R);
}
bool F2FtoF2D(const F2DTModel<float>& I, F2DTModel<double>& R) {
  return Widen(I, R);
}
bool F2DtoF2UC(const F2DTModel<double>& I, F2DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool F2DtoF2I(const F2DTModel<double>& I, F2DTModel<int>& R) {
  return Saturate(I, R);
}
bool F2DtoF2F(const F2DTModel<double>& I, F2DTModel<float>& R) {
  // ToFloat rather than a plain cast: a double beyond the float range gives the largest float of
  // its sign, which a static_cast does not promise.
  return Convert(I, R, [](double v) { return detail::ToFloat(v); });
}
bool F2DToF2CX(const F2DTModel<double>& I, F2DTModel<CompX>& R) {
  return ToComplex(I, R);
}

bool F3UCToF3I(const F3DTModel<unsigned char>& I, F3DTModel<int>& R) {
  return Convert(I, R, [](unsigned char v) { return static_cast<int>(v); });
}
bool F3UCtoF3F(const F3DTModel<unsigned char>& I, F3DTModel<float>& R) {
  return WidenToFloat(I, R);
}
bool F3UCToF3D(const F3DTModel<unsigned char>& I, F3DTModel<double>& R) {
  return Widen(I, R);
}
bool F3UCToF3CX(const F3DTModel<unsigned char>& I, F3DTModel<CompX>& R) {
  return ToComplex(I, R);
}
bool F3ItoF3UC(const F3DTModel<int>& I, F3DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool F3ItoF3F(const F3DTModel<int>& I, F3DTModel<float>& R) {
  return WidenToFloat(I, R);
}
bool F3ItoF3D(const F3DTModel<int>& I, F3DTModel<double>& R) {
  return Widen(I, R);
}
bool F3FtoF3UC(const F3DTModel<float>& I, F3DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool F3FtoF3I(const F3DTModel<float>& I, F3DTModel<int>& R) {
  return Saturate(I, R);
}
bool F3FtoF3D(const F3DTModel<float>& I, F3DTModel<double>& R) {
  return Widen(I, R);
}
bool F3DtoF3UC(const F3DTModel<double>& I, F3DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool F3DtoF3I(const F3DTModel<double>& I, F3DTModel<int>& R) {
  return Saturate(I, R);
}
bool F3DtoF3F(const F3DTModel<double>& I, F3DTModel<float>& R) {
  return Convert(I, R, [](double v) { return detail::ToFloat(v); });
}

bool FDtoFUC(const FDTModel<double>& I, FDTModel<unsigned char>& R) {
  // Same stretch as the 2D form; the 1D Count is W alone.
  return MinMaxToBytes(I, R);
}

float DoubletoFloat(double dValue) {
  // A wrapper over the shared rule, so free-standing callers and the F2 and F3 double-to-float
  // conversions round alike.
  return detail::ToFloat(dValue);
}

bool NormEntre0et1(F2DTModel<double>& I) {
  const std::size_t n = Count(I);
  ValueRange r;
  r.Add(I.DT, n);
  // Example: elements 2, 4, 6 give min 2 and range 4, and become 0, 0.5, 1.
  const double range = r.max - r.min;
  // An infinite element (or a span past DBL_MAX) would turn every output into
  // NaN or 0 while reporting success; such an image is refused like a constant.
  if (!r.HasNumbers() || range == 0.0 || !std::isfinite(range)) return false;
  const double min = r.min;
  // NaN elements, which the range skips, stay NaN since the arithmetic carries them through.
  for (std::size_t i = 0; i < n; ++i) I.DT[i] = (I.DT[i] - min) / range;
  return true;
}

bool CorrMoy(F2DTModel<double>& I) {
  const std::int64_t n = static_cast<std::int64_t>(I.W) * I.H;
  // No elements means nothing to average, and an n of 0 would divide by zero.
  if (n <= 0) return false;
  // A plain running sum in buffer order: reassociating it (pairwise, vector
  // lanes) would change the last bits of the mean.
  double sum = 0.0;
  for (std::int64_t i = 0; i < n; ++i) sum += I.DT[i];
  // Example: 1, 2, 3, 6 sum to 12 with mean 3, and become -2, -1, 0, 3.
  const double mean = sum / static_cast<double>(n);
  for (std::int64_t i = 0; i < n; ++i) I.DT[i] -= mean;
  return true;
}

}  // namespace strialis

// Position split and element-type conversions of chunked volumes. The work is
// done chunk by chunk with the flat conversions' rules: the positions are
// visited in the same increasing order, with a straight loop inside each chunk.
#include "containers/super_model.h"

#include <cstdint>
#include <type_traits>

#include "containers/conversion_rules.h"

namespace strialis {
namespace {

// Number of positions in the volume; the dimension fields are 64-bit, so the product is formed
// without passing through int.
template <typename T>
std::int64_t Count(const SuperF3DTModel<T>& m) {
  return m.W * m.H * m.Z;
}

template <typename S, typename D>
void ResizeLike(const SuperF3DTModel<S>& I, SuperF3DTModel<D>& R) {
  Resize(R, static_cast<int>(I.W), static_cast<int>(I.H), static_cast<int>(I.Z));
}

template <typename S, typename D, typename F>
bool Convert(const SuperF3DTModel<S>& I, SuperF3DTModel<D>& R, F rule) {
  ResizeLike(I, R);
  detail::ForEachChunk(Count(I), [&](int k, std::int64_t n) {
    detail::Transform(I.DT[k], R.DT[k], static_cast<std::size_t>(n), rule);
  });
  return true;
}

template <typename S>
bool MinMaxToBytes(const SuperF3DTModel<S>& I, SuperF3DTModel<unsigned char>& R) {
  ResizeLike(I, R);
  detail::ValueRange range;
  // First pass over every chunk gathers one min and max for the whole volume; stretching chunk by
  // chunk with local ranges would scale each chunk differently.
  detail::ForEachChunk(
      Count(I), [&](int k, std::int64_t n) { range.Add(I.DT[k], static_cast<std::size_t>(n)); });
  // Float sources keep the scale in single precision, as the flat conversions do.
  const detail::ByteStretch stretch(range, std::is_same_v<S, float>);
  detail::ForEachChunk(Count(I), [&](int k, std::int64_t n) {
    stretch.Apply(I.DT[k], R.DT[k], static_cast<std::size_t>(n));
  });
  return true;
}

template <typename S>
double Wide(S v) {
  return static_cast<double>(v);
}
template <typename S>
float WideFloat(S v) {
  return static_cast<float>(v);
}
template <typename S>
int Saturated(S v) {
  // Through double, so float and double sources share the one saturating rule.
  return detail::SaturateToInt(static_cast<double>(v));
}

}  // namespace

bool returnpossuperF3DT(std::int64_t _u, int& pos, std::int64_t& u) {
  // The chunk index is the position shifted right by 28 and the offset is its low 28 bits:
  // position 3 * 2^28 + 7 gives pos 3 and u 7.
  pos = static_cast<int>(_u >> detail::kSuperChunkShift);
  u = _u & superF3DTmodulus;
  return true;
}

bool SF3UCtoSF3I(const SuperF3DTModel<unsigned char>& I, SuperF3DTModel<int>& R) {
  return Convert(I, R, [](unsigned char v) { return static_cast<int>(v); });
}
bool SF3UCtoSF3F(const SuperF3DTModel<unsigned char>& I, SuperF3DTModel<float>& R) {
  return Convert(I, R, WideFloat<unsigned char>);
}
bool SF3UCtoSF3D(const SuperF3DTModel<unsigned char>& I, SuperF3DTModel<double>& R) {
  return Convert(I, R, Wide<unsigned char>);
}
bool SF3UCtoSF3CX(const SuperF3DTModel<unsigned char>& I, SuperF3DTModel<CompX>& R) {
  return Convert(I, R, [](unsigned char v) { return CompX(static_cast<double>(v), 0.0); });
}
bool SF3ItoSF3UC(const SuperF3DTModel<int>& I, SuperF3DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool SF3ItoSF3F(const SuperF3DTModel<int>& I, SuperF3DTModel<float>& R) {
  return Convert(I, R, WideFloat<int>);
}
bool SF3ItoSF3D(const SuperF3DTModel<int>& I, SuperF3DTModel<double>& R) {
  return Convert(I, R, Wide<int>);
}
bool SF3FtoSF3UC(const SuperF3DTModel<float>& I, SuperF3DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool SF3FtoSF3I(const SuperF3DTModel<float>& I, SuperF3DTModel<int>& R) {
  return Convert(I, R, Saturated<float>);
}
bool SF3FtoSF3D(const SuperF3DTModel<float>& I, SuperF3DTModel<double>& R) {
  return Convert(I, R, Wide<float>);
}
bool SF3DtoSF3UC(const SuperF3DTModel<double>& I, SuperF3DTModel<unsigned char>& R) {
  return MinMaxToBytes(I, R);
}
bool SF3DtoSF3I(const SuperF3DTModel<double>& I, SuperF3DTModel<int>& R) {
  return Convert(I, R, Saturated<double>);
}
bool SF3DtoSF3F(const SuperF3DTModel<double>& I, SuperF3DTModel<float>& R) {
  return Convert(I, R, [](double v) { return detail::ToFloat(v); });
}

}  // namespace strialis

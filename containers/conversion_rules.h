// The per-element rules shared by the flat, chunked and nested conversions
// (widening, saturation, single-precision narrowing, the 8-bit stretches) and
// the range search that feeds them; the toolkit's filters store through the
// same rules so a value lands in a byte the same way everywhere. Internal to
// the project (namespace detail), not part of the public API.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "containers/compx.h"

namespace strialis::detail {

// Largest double that still rounds to a finite float: FLT_MAX plus half an ulp
// rounds (to even) up to infinity, anything below it rounds to FLT_MAX or less.
inline constexpr double kFloatOverflowEdge = 0x1.ffffffp127;
inline constexpr float kFloatMax = std::numeric_limits<float>::max();

// Narrowing to float, with infinities held at the largest float of their sign.
// Out-of-range values are caught before the cast, which would otherwise be
// undefined; NaN fails both tests and stays NaN.
inline float ToFloat(double v) {
  if (v >= kFloatOverflowEdge) return kFloatMax;
  if (v <= -kFloatOverflowEdge) return -kFloatMax;
  return static_cast<float>(v);
}

// Saturation then truncation toward zero. The bounds are compared in double so
// that a float source of exactly 2^31 (which the int bound becomes in single
// precision) still saturates. NaN has no integer: it gives 0.
inline int SaturateToInt(double v) {
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return -2147483647 - 1;
  if (!(v == v)) return 0;
  return static_cast<int>(v);
}

// Truncation toward zero into 0..255. For a value already in range this is the
// plain truncation; the clamp only catches what rounding, NaN (which gives 0)
// or infinities would otherwise push out of the byte range.
inline unsigned char TruncToByte(double p) {
  p = p > 0.0 ? p : 0.0;
  p = p < 255.0 ? p : 255.0;
  return static_cast<unsigned char>(static_cast<int>(p));
}

inline double Modulus(const CompX& c) {
  return std::sqrt(c.Re * c.Re + c.Im * c.Im);
}

// Smallest and largest value seen, NaN skipped (every comparison with NaN is
// false). Starting from the infinities makes "no number seen" detectable.
struct ValueRange {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();

  template <typename T>
  void Add(const T* p, std::size_t n) {
    double lo = min, hi = max;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = static_cast<double>(p[i]);
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    min = lo;
    max = hi;
  }
  void AddReal(const CompX* p, std::size_t n) {
    double lo = min, hi = max;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = p[i].Re;
      lo = v < lo ? v : lo;
      hi = v > hi ? v : hi;
    }
    min = lo;
    max = hi;
  }
  bool HasNumbers() const { return min <= max; }
};

// Fallback for ranges whose arithmetic would overflow (a data range beyond
// DBL_MAX, or a scale beyond the double or float range for a subnormal-sized
// one). Dividing first keeps every quotient in [0, 1]; scaling both ends by
// 2^-9 keeps max - min finite. Only extreme data reach this path.
class RatioStretch {
 public:
  RatioStretch(double min, double max) {
    k_ = std::isfinite(max - min) ? 1.0 : 0x1p-9;
    min_ = min * k_;
    range_ = max * k_ - min * k_;
  }
  unsigned char operator()(double v) const { return TruncToByte((v * k_ - min_) / range_ * 255.0); }

 private:
  double k_, min_, range_;
};

// The flat containers' min-max rule: scale = 255 / (max - min) once, in
// double, then rounded to single precision for float sources; each output is
// (v - min) * scale truncated. A constant image (or one without a single
// number) gives zeros.
class ByteStretch {
 public:
  ByteStretch(const ValueRange& r, bool single_precision_scale) : min_(r.min), max_(r.max) {
    if (!r.HasNumbers() || r.min == r.max) {
      mode_ = Mode::kZero;
      return;
    }
    scale_ = 255.0 / (r.max - r.min);
    if (single_precision_scale)
      scale_ = scale_ < kFloatOverflowEdge ? static_cast<double>(static_cast<float>(scale_))
                                           : std::numeric_limits<double>::infinity();
    mode_ = std::isfinite(scale_) && std::isfinite(r.max - r.min) ? Mode::kScale : Mode::kRatio;
  }

  template <typename T>
  void Apply(const T* in, unsigned char* out, std::size_t n) const {
    switch (mode_) {
      case Mode::kZero:
        for (std::size_t i = 0; i < n; ++i) out[i] = 0;
        break;
      case Mode::kScale: {
        const double min = min_, scale = scale_;
        for (std::size_t i = 0; i < n; ++i)
          out[i] = TruncToByte((static_cast<double>(in[i]) - min) * scale);
        break;
      }
      case Mode::kRatio: {
        const RatioStretch s(min_, max_);
        for (std::size_t i = 0; i < n; ++i) out[i] = s(static_cast<double>(in[i]));
        break;
      }
    }
  }

 private:
  enum class Mode { kZero, kScale, kRatio };
  Mode mode_;
  double min_, max_;
  double scale_ = 0.0;
};

// The nested grids' double-form stretch: ((v - min) * 255) / (max - min),
// multiply then divide, no precomputed scale, truncated and held in 0..255.
// When 255 * (max - min) overflows, the ratio form stands in for it.
class MultiplyDivideStretch {
 public:
  explicit MultiplyDivideStretch(const ValueRange& r) : min_(r.min), max_(r.max) {
    constant_ = !r.HasNumbers() || r.min == r.max;
    range_ = r.max - r.min;
    direct_ = std::isfinite(range_ * 255.0);
  }
  // No range to stretch: every element equal, or no number at all.
  bool Constant() const { return constant_; }

  void Apply(const double* in, unsigned char* out, std::size_t n) const {
    if (constant_) {
      for (std::size_t i = 0; i < n; ++i) out[i] = 0;
    } else if (direct_) {
      const double min = min_, range = range_;
      for (std::size_t i = 0; i < n; ++i) out[i] = TruncToByte(((in[i] - min) * 255.0) / range);
    } else {
      const RatioStretch s(min_, max_);
      for (std::size_t i = 0; i < n; ++i) out[i] = s(in[i]);
    }
  }

 private:
  double min_, max_, range_;
  bool constant_, direct_;
};

// Element-wise map over two contiguous buffers; the rule is a lambda, inlined.
template <typename S, typename D, typename F>
inline void Transform(const S* in, D* out, std::size_t n, F rule) {
  for (std::size_t i = 0; i < n; ++i) out[i] = rule(in[i]);
}

}  // namespace strialis::detail

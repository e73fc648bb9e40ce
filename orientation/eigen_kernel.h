// The eigen step written once for every vector width: Ops names the lane
// type and the operations that need an instruction of their width (square
// root, truncation through 32-bit integers, loads of bytes and of 32-bit
// integers as doubles, the shuffles of a prefix sum); the rest is GCC vector
// arithmetic, which compiles each operator to one IEEE operation per lane.
// Only the files of each instruction set include it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "orientation/eigen_rows.h"

namespace strialis::detail {

// What stands in for a zero cross term. Integer samples: 0.1, negligible at
// grey-level scale. Floats: the trace times 2^-13, so that scaling the data
// scales it too (0.1 when the trace is 0, where any positive value gives the
// same vector). 2^-13 tilts an axis by about 1.2e-4 rad, as 0.1 does a
// grey-level tensor of trace 800, and its square, 2^-26 of the trace's
// square in the discriminant, stays far above the rounding there: the
// smaller eigenvalue keeps its precision and the vector its first 12 digits.
constexpr double kZeroCrossScale = 1.0 / 8192.0;  // 2^-13

template <bool kScaleFree>
inline double CrossTerm(double sxx, double syy, double sxy) {
  if (sxy != 0) return sxy;
  if constexpr (kScaleFree) {
    const double trace = sxx + syy;
    if (trace != 0) return trace * kZeroCrossScale;
  }
  return 0.1;
}

// The eigen step of one pixel, in the order of the closed-form formulas:
// tensor [[sxx, a2], [a2, syy]] with a2 = CrossTerm, eigenvalues l1 >= l2,
// the eigenvector (A2, l2 - A1) / n of l2 with its sign made positive in x,
// and the eigenvalue ratio when both are positive.
template <bool kScaleFree>
inline void EigenScalar(double sxx, double syy, double sxy, double* vx, double* vy, double* conf) {
  const double A1 = sxx;
  const double A4 = syy;
  const double A2 = CrossTerm<kScaleFree>(sxx, syy, sxy);
  const double A3 = A2;
  const double t = -A1 - A4;
  const double d = t * t - 4 * (A4 * A1 - A3 * A2);
  double s = 0.0;
  if (d > 0) s = std::sqrt(d);
  const double l1 = (s - t) * 0.5;
  const double l2 = (-t - s) * 0.5;
  const double sum = (A1 - l2) * (A1 - l2) + A2 * A2;
  double n = 0.0;
  if (sum > 0) n = std::sqrt(sum);
  double x = 1.0, y = 1.0;
  if (n != 0) {
    x = A2 / n;
    y = (l2 - A1) / n;
  }
  if (x < 0) {
    x = -x;
    y = -y;
  }
  double c = 0.0;
  if (l1 > 0 && l2 > 0) c = std::fabs(l1 / l2);
  *vx = x;
  *vy = y;
  *conf = c;
}

// The mean of a byte window: exact integer sum over count, truncated.
inline double ByteMean(double hi, double lo, double count) {
  return static_cast<double>(static_cast<std::int32_t>((hi - lo) / count));
}

// For vectors of N bytes: N / 2 lanes of 16 bits, as many bytes to widen to
// them, and as many 16-bit and 32-bit integers as V has doubles. (Written out per width:
// GCC takes no vector size that depends on a template parameter.)
template <int N>
struct ShortLanes;
template <>
struct ShortLanes<16> {
  typedef std::uint16_t U16 __attribute__((vector_size(16)));
  typedef unsigned char U8 __attribute__((vector_size(8)));
  typedef std::int16_t S16 __attribute__((vector_size(4)));
  typedef std::int32_t I32 __attribute__((vector_size(8)));
};
template <>
struct ShortLanes<32> {
  typedef std::uint16_t U16 __attribute__((vector_size(32)));
  typedef unsigned char U8 __attribute__((vector_size(16)));
  typedef std::int16_t S16 __attribute__((vector_size(8)));
  typedef std::int32_t I32 __attribute__((vector_size(16)));
};
template <>
struct ShortLanes<64> {
  typedef std::uint16_t U16 __attribute__((vector_size(64)));
  typedef unsigned char U8 __attribute__((vector_size(32)));
  typedef std::int16_t S16 __attribute__((vector_size(16)));
  typedef std::int32_t I32 __attribute__((vector_size(32)));
};

template <class Ops>
struct EigenLanes {
  using V = typename Ops::V;
  using M = typename Ops::M;  // lanes of 64-bit integers: all ones or zero
  static constexpr int kLanes = sizeof(V) / sizeof(double);

  static V Load(const double* p) {
    V v{};
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(double* p, V v) { std::memcpy(p, &v, sizeof v); }
  static V Splat(double v) {
    V r{};
    for (int i = 0; i < kLanes; ++i) r[i] = v;
    return r;
  }

  // The step of EigenScalar, lane by lane: each branch computes both sides
  // and the select keeps the one the scalar code takes.
  template <bool kScaleFree>
  static void Step(V A1, V A4, V xy, V* vx, V* vy, V* conf) {
    const V zero = Splat(0.0);
    const V one = Splat(1.0);
    V stand_in = Splat(0.1);
    if constexpr (kScaleFree) {
      const V trace = A1 + A4;
      stand_in = trace == zero ? stand_in : trace * Splat(kZeroCrossScale);
    }
    const V A2 = xy != zero ? xy : stand_in;
    const V t = -A1 - A4;
    const V d = t * t - Splat(4.0) * (A4 * A1 - A2 * A2);
    const V s = d > zero ? Ops::Sqrt(d) : zero;
    const V l1 = (s - t) * Splat(0.5);
    const V l2 = (-t - s) * Splat(0.5);
    const V e = A1 - l2;
    const V sum = e * e + A2 * A2;
    const V n = sum > zero ? Ops::Sqrt(sum) : zero;
    const M has_n = n != zero;
    V X = has_n ? A2 / n : one;
    V Y = has_n ? (l2 - A1) / n : one;
    const M flip = X < zero;
    X = flip ? -X : X;
    Y = flip ? -Y : Y;
    *vx = X;
    *vy = Y;
    const M both_pos = (l1 > zero) & (l2 > zero);
    const V ratio = (V)((M)(l1 / l2) & Splat64(INT64_MAX));
    *conf = both_pos ? ratio : zero;
  }

  static M Splat64(std::int64_t v) {
    M r{};
    for (int i = 0; i < kLanes; ++i) r[i] = v;
    return r;
  }

  // kLanes pixels from x on, the means made from prefix sums when kPrefix.
  template <bool kScaleFree, bool kPrefix, bool kTensor>
  static void Pixels(const EigenRun& r, int x) {
    V m[3];
    if constexpr (kPrefix) {
      const V c = Load(r.count + x);
      for (int k = 0; k < 3; ++k) {
        m[k] = Ops::Truncate((Load(r.m[k] + x + r.span) - Load(r.m[k] + x)) / c);
        if constexpr (kTensor) Store(r.J[k] + x, m[k]);
      }
    } else {
      for (int k = 0; k < 3; ++k) m[k] = Load(r.m[k] + x);
    }
    V X, Y, C;
    Step<kScaleFree>(m[0], m[1], m[2], &X, &Y, &C);
    Store(r.vx + x, X);
    Store(r.vy + x, Y);
    Store(r.conf + x, C);
    Store(r.bx + x, X);
    Store(r.by + x, Y);
  }

  template <bool kScaleFree, bool kPrefix, bool kTensor>
  static void Loop(const EigenRun& r) {
    int x = 0;
    for (; x + kLanes <= r.n; x += kLanes) Pixels<kScaleFree, kPrefix, kTensor>(r, x);
    if (x == r.n) return;
    // The last pixels through the same lanes, from copies padded with zeros.
    const int rest = r.n - x;
    double in[3][2 * kLanes] = {};
    double count[kLanes];
    double out[5][kLanes];
    double J[3][kLanes];
    EigenRun t;
    for (int k = 0; k < 3; ++k) {
      std::memcpy(in[k], r.m[k] + x, sizeof(double) * static_cast<std::size_t>(rest));
      if constexpr (kPrefix)
        std::memcpy(in[k] + kLanes, r.m[k] + x + r.span,
                    sizeof(double) * static_cast<std::size_t>(rest));
      t.J[k] = J[k];
    }
    for (int i = 0; i < kLanes; ++i) count[i] = kPrefix && i < rest ? r.count[x + i] : 1.0;
    for (int k = 0; k < 3; ++k) t.m[k] = in[k];
    t.span = kLanes;
    t.count = count;
    t.vx = out[0];
    t.vy = out[1];
    t.conf = out[2];
    t.bx = out[3];
    t.by = out[4];
    t.n = kLanes;
    Pixels<kScaleFree, kPrefix, kTensor>(t, 0);
    auto copy = [rest](double* to, const double* from) {
      std::memcpy(to, from, sizeof(double) * static_cast<std::size_t>(rest));
    };
    copy(r.vx + x, out[0]);
    copy(r.vy + x, out[1]);
    copy(r.conf + x, out[2]);
    copy(r.bx + x, out[3]);
    copy(r.by + x, out[4]);
    if constexpr (kTensor)
      for (int k = 0; k < 3; ++k) copy(r.J[k] + x, J[k]);
  }

  // The rows a box pass adds or removes, as doubles: gradient products of
  // byte rows {up, mid, down} (vectors for the columns that have both
  // neighbours), or first-pass means.
  struct ByteRows {
    const unsigned char* const* rows;
    int W;
    int Lo() const { return 1; }
    int Hi() const { return W - 1; }
    void At(int x, double* p) const {
      const unsigned char *up = rows[0], *mid = rows[1], *down = rows[2];
      const double gx = x == 0 || x == W - 1
                            ? 0.0
                            : static_cast<double>(static_cast<int>(mid[x + 1]) - mid[x - 1]);
      const double gy = static_cast<double>(static_cast<int>(down[x]) - up[x]);
      p[0] = gx * gx;
      p[1] = gy * gy;
      p[2] = gy * gx;
    }
    void Lanes(int x, V* p) const {
      const V gx = Ops::Bytes(rows[1] + x + 1) - Ops::Bytes(rows[1] + x - 1);
      const V gy = Ops::Bytes(rows[2] + x) - Ops::Bytes(rows[0] + x);
      p[0] = gx * gx;
      p[1] = gy * gy;
      p[2] = gy * gx;
    }
  };
  struct MeanRows {
    const std::int32_t* const* rows;
    int W;
    int Lo() const { return 0; }
    int Hi() const { return W; }
    void At(int x, double* p) const {
      for (int k = 0; k < 3; ++k) p[k] = static_cast<double>(rows[k][x]);
    }
    void Lanes(int x, V* p) const {
      for (int k = 0; k < 3; ++k) p[k] = Ops::Ints(rows[k] + x);
    }
  };

  // One pass's column update and prefix sums in one sweep along the row, so
  // that each column sum goes from the update to its prefix in registers.
  // A row's prefix sums go a vector at a time: the sums within the vector
  // (Ops::Prefix) plus the total so far, which is then the last lane; the
  // three chains interleave, each waiting on one addition and one shuffle
  // per vector instead of one addition per element.
  template <bool kIn, bool kOut, bool kPrefix, class Rows>
  static void Sweep(const Rows& in, const Rows& out, double* const* col, double* const* B, int W,
                    int r) {
    double* b[3] = {};
    if constexpr (kPrefix)
      for (int k = 0; k < 3; ++k) b[k] = B[k] + r + 1;
    double s[3] = {0, 0, 0};
    auto one = [&](int x) {
      double pi[3], po[3];
      if constexpr (kIn) in.At(x, pi);
      if constexpr (kOut) out.At(x, po);
      for (int k = 0; k < 3; ++k) {
        double c = col[k][x];
        if constexpr (kIn && kOut)
          c += pi[k] - po[k];
        else if constexpr (kIn)
          c += pi[k];
        else if constexpr (kOut)
          c -= po[k];
        col[k][x] = c;
        if constexpr (kPrefix) b[k][x] = s[k] += c;
      }
    };
    const Rows& any = kIn ? in : out;
    const int lo = std::min(any.Lo(), W);
    const int hi = any.Hi();
    int x = 0;
    for (; x < lo; ++x) one(x);
    V total[3];
    for (int k = 0; k < 3; ++k) total[k] = Splat(s[k]);
    for (; x + kLanes <= hi; x += kLanes) {
      V pi[3], po[3];
      if constexpr (kIn) in.Lanes(x, pi);
      if constexpr (kOut) out.Lanes(x, po);
      for (int k = 0; k < 3; ++k) {
        V c = Load(col[k] + x);
        if constexpr (kIn && kOut)
          c += pi[k] - po[k];
        else if constexpr (kIn)
          c += pi[k];
        else if constexpr (kOut)
          c -= po[k];
        Store(col[k] + x, c);
        if constexpr (kPrefix) {
          const V v = Ops::Prefix(c) + total[k];
          Store(b[k] + x, v);
          total[k] = Ops::Last(v);
        }
      }
    }
    for (int k = 0; k < 3; ++k) s[k] = total[k][0];
    for (; x < W; ++x) one(x);
    if constexpr (kPrefix)
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < r; ++i) b[k][W + i] = s[k];
  }

  template <class Rows, class Row>
  static void Pass(const Row* const* enter, const Row* const* leave, double* const* col,
                   double* const* B, int W, int r) {
    const Rows in{enter, W}, out{leave, W};
    const int mode = (enter ? 4 : 0) | (leave ? 2 : 0) | (B ? 1 : 0);
    switch (mode) {
      case 1:
        return Sweep<false, false, true>(in, in, col, B, W, r);
      case 2:
        return Sweep<false, true, false>(out, out, col, B, W, r);
      case 3:
        return Sweep<false, true, true>(out, out, col, B, W, r);
      case 4:
        return Sweep<true, false, false>(in, in, col, B, W, r);
      case 5:
        return Sweep<true, false, true>(in, in, col, B, W, r);
      case 6:
        return Sweep<true, true, false>(in, out, col, B, W, r);
      case 7:
        return Sweep<true, true, true>(in, out, col, B, W, r);
      default:
        return;
    }
  }
  static void BytePass(const unsigned char* const* enter, const unsigned char* const* leave,
                       double* const* col, double* const* B, int W, int r) {
    Pass<ByteRows>(enter, leave, col, B, W, r);
  }
  static void MeanPass(const std::int32_t* const* enter, const std::int32_t* const* leave,
                       double* const* col, double* const* B, int W, int r) {
    Pass<MeanRows>(enter, leave, col, B, W, r);
  }

  // Quotients of exact integers, correctly rounded, truncated through 32
  // bits: the same in any lane, which the compiler is free to use here.
  static void ByteMeans(const double* __restrict B, const double* __restrict count, int W,
                        std::ptrdiff_t span, std::int32_t* __restrict out) {
    const double* __restrict hi = B + span;
    for (int x = 0; x < W; ++x) out[x] = static_cast<std::int32_t>((hi[x] - B[x]) / count[x]);
  }

  // Gradients of byte samples at a scale, on 16-bit lanes as many as fit in
  // the width of V. Unsigned lanes wrap by definition; their sums are the
  // exact gradients modulo 2^16, which the final values, within 16 bits, are.
  static constexpr int kShorts = sizeof(V) / 2;
  using U16 = typename ShortLanes<sizeof(V)>::U16;
  using U8 = typename ShortLanes<sizeof(V)>::U8;
  using S16 = typename ShortLanes<sizeof(V)>::S16;
  using I32 = typename ShortLanes<sizeof(V)>::I32;

  static U16 LoadBytes(const unsigned char* p) {
    U8 b;
    std::memcpy(&b, p, sizeof b);
    return __builtin_convertvector(b, U16);
  }
  static U16 LoadShorts(const std::int16_t* p) {
    U16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void StoreShorts(std::int16_t* p, U16 v) { std::memcpy(p, &v, sizeof v); }

  template <int kN>
  struct Binomial {
    static constexpr int kHalf = kN / 2;
    static constexpr std::uint16_t kSmooth[5] = {1, kN == 2 ? 2 : 4, kN == 2 ? 1 : 6, 4, 1};
    static constexpr std::uint16_t kDiff[3] = {0, kN == 2 ? 1 : 2, 1};
  };

  template <int kN>
  static void GradientRowN(const unsigned char* row, int W, std::int16_t* hx, std::int16_t* hs) {
    using K = Binomial<kN>;
    constexpr int h = K::kHalf;
    auto one = [&](int x) {
      auto at = [&](int i) { return static_cast<int>(row[std::clamp(i, 0, W - 1)]); };
      int sx = 0, ss = 0;
      for (int d = 1; d <= h; ++d) sx += K::kDiff[d] * (at(x + d) - at(x - d));
      for (int i = 0; i <= kN; ++i) ss += K::kSmooth[i] * at(x - h + i);
      hx[x] = static_cast<std::int16_t>(sx);
      hs[x] = static_cast<std::int16_t>(ss);
    };
    int x = 0;
    for (; x < std::min(h, W); ++x) one(x);
    for (; x + kShorts + h <= W; x += kShorts) {
      U16 p[kN + 1];
      for (int i = 0; i <= kN; ++i) p[i] = LoadBytes(row + x - h + i);
      U16 sx = (p[h + 1] - p[h - 1]) * K::kDiff[1];
      for (int d = 2; d <= h; ++d) sx += (p[h + d] - p[h - d]) * K::kDiff[d];
      U16 ss = p[0] * K::kSmooth[0];
      for (int i = 1; i <= kN; ++i) ss += p[i] * K::kSmooth[i];
      StoreShorts(hx + x, sx);
      StoreShorts(hs + x, ss);
    }
    for (; x < W; ++x) one(x);
  }

  template <int kN>
  static void GradientColumnsN(const std::int16_t* const* hx, const std::int16_t* const* hs, int W,
                               std::int16_t* gx, std::int16_t* gy) {
    using K = Binomial<kN>;
    constexpr int h = K::kHalf;
    int x = 0;
    for (; x + kShorts <= W; x += kShorts) {
      U16 sx = LoadShorts(hx[0] + x) * K::kSmooth[0];
      for (int i = 1; i <= kN; ++i) sx += LoadShorts(hx[i] + x) * K::kSmooth[i];
      U16 sy = (LoadShorts(hs[h + 1] + x) - LoadShorts(hs[h - 1] + x)) * K::kDiff[1];
      for (int d = 2; d <= h; ++d)
        sy += (LoadShorts(hs[h + d] + x) - LoadShorts(hs[h - d] + x)) * K::kDiff[d];
      StoreShorts(gx + x, sx);
      StoreShorts(gy + x, sy);
    }
    for (; x < W; ++x) {
      int sx = 0, sy = 0;
      for (int i = 0; i <= kN; ++i) sx += K::kSmooth[i] * hx[i][x];
      for (int d = 1; d <= h; ++d) sy += K::kDiff[d] * (hs[h + d][x] - hs[h - d][x]);
      gx[x] = static_cast<std::int16_t>(sx);
      gy[x] = static_cast<std::int16_t>(sy);
    }
  }

  static void ByteGradientRow(const unsigned char* row, int W, int n, std::int16_t* hx,
                              std::int16_t* hs) {
    if (n == 2)
      GradientRowN<2>(row, W, hx, hs);
    else
      GradientRowN<4>(row, W, hx, hs);
  }
  static void GradientColumns(const std::int16_t* const* hx, const std::int16_t* const* hs, int W,
                              int n, std::int16_t* gx, std::int16_t* gy) {
    if (n == 2)
      GradientColumnsN<2>(hx, hs, W, gx, gy);
    else
      GradientColumnsN<4>(hx, hs, W, gx, gy);
  }

  // The rows of gradients that the first box pass adds or removes.
  struct GradientRows {
    const std::int16_t* const* rows;
    int W;
    int Lo() const { return 0; }
    int Hi() const { return W; }
    void At(int x, double* p) const {
      const double gx = rows[0][x];
      const double gy = rows[1][x];
      p[0] = gx * gx;
      p[1] = gy * gy;
      p[2] = gy * gx;
    }
    // Through 32 bits: GCC widens each step in one instruction, where it
    // takes 16-bit lanes to doubles one at a time.
    static V Lane(const std::int16_t* p) {
      S16 s;
      std::memcpy(&s, p, sizeof s);
      return __builtin_convertvector(__builtin_convertvector(s, I32), V);
    }
    void Lanes(int x, V* p) const {
      const V gx = Lane(rows[0] + x);
      const V gy = Lane(rows[1] + x);
      p[0] = gx * gx;
      p[1] = gy * gy;
      p[2] = gy * gx;
    }
  };
  static void GradientPass(const std::int16_t* const* enter, const std::int16_t* const* leave,
                           double* const* col, double* const* B, int W, int r) {
    Pass<GradientRows>(enter, leave, col, B, W, r);
  }

  static EigenPath Path(const char* name) {
    return {name,      Run<false>,      Run<true>,       BytePass,    MeanPass,
            ByteMeans, ByteGradientRow, GradientColumns, GradientPass};
  }

  template <bool kScaleFree>
  static void Run(const EigenRun& r) {
    if (r.n <= 0) return;
    if (r.span == 0) return Loop<kScaleFree, false, false>(r);
    if (r.J[0]) return Loop<kScaleFree, true, true>(r);
    Loop<kScaleFree, true, false>(r);
  }
};

}  // namespace strialis::detail

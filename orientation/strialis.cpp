// The orientation field engine. Rows stream through gradient products, two
// separable box passes and the per-pixel eigen step, so that apart from the
// caller's outputs nothing is larger than a band of 2r + 2 rows.
#include "orientation/strialis.h"

// Exactness of integer samples: every product of bytes is an integer of
// magnitude at most 65025, so every window sum is an exact integer in a double
// as long as it stays below 2^53 (the integral-image formula relies on the
// same bound). Vertical running sums followed by horizontal prefix differences
// therefore give the very same doubles as the four-lookup integral-image
// formula, and each mean is then the same division and truncation. 16-bit
// samples run the same steps in 64-bit integers, whose prefix sums may wrap:
// their differences, the window sums, are exact all the same. The per-pixel
// eigen step repeats the closed-form formulas operation by operation on
// vectors of every width (eigen_rows.h), whose arithmetic is IEEE-exact in
// every lane.
//
// Float samples cannot be summed exactly, so their window sums follow one
// order fixed by the image's coordinates (block_sums.h) instead of running
// sums, which would depend on the row a stripe starts from.

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "numerics/correct_atan2.h"
#include "orientation/block_sums.h"
#include "orientation/eigen_rows.h"
#include "orientation/integer_means.h"
#include "orientation/smooth_gradient.h"
#include "system/cpu_cores.h"

namespace strialis {
namespace {

using detail::BinomialKernel;
using detail::BlockColumnSums;
using detail::BlockRowSums;

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// The window rule of the orientation field, then the radius limits of the
// integer box filter that smooths the products.
int BoxRadius(int W, int H, int tailleV) {
  int tv = tailleV;
  if (tv > W / 2) tv = W / 2;
  if (tv > H / 2) tv = H / 2;
  if (tv < 0) tv = 0;
  int r = tv / 4;
  if (r < 1) r = 1;
  if (r >= W) r = W - 1;
  if (r >= H) r = H - 1;
  return r;
}

// Number of indices of 0..n-1 within r of i: (i + r cut to n - 1) - (i - r - 1
// raised to -1), in 64 bits so that no sum of index and radius can overflow.
std::int64_t WindowLength(std::int64_t i, int r, int n) {
  const std::int64_t hi = std::min<std::int64_t>(i + r, n - 1);
  const std::int64_t lo = std::max<std::int64_t>(i - r - 1, -1);
  return hi - lo;
}

// Where the rows lie: a w x h part whose first row and column are row y0 and
// column x0 of a W x H image (for the whole image, the part is the image).
// The radius, the window counts and the float summation order follow the
// image; the gradient and the sums see the part's samples only.
struct Part {
  int w = 0, h = 0;
  std::int64_t x0 = 0, y0 = 0;
  int W = 0, H = 0;
  int r = 1;
  BinomialKernel kernel;  // of order 0 for the central difference

  // Samples of the largest window, which the image's edges may cut.
  std::int64_t MaxWindow() const {
    const std::int64_t side = 2 * std::int64_t{r} + 1;
    return std::min<std::int64_t>(side, W) * std::min<std::int64_t>(side, H);
  }

  // The largest gradient magnitude of samples up to `largest`.
  std::int64_t LargestGradient(std::int64_t largest) const {
    return kernel.n == 0 ? largest : largest * kernel.smooth_sum * kernel.diff_sum;
  }
};

// a * b, or the largest value when that does not fit.
UInt128 SaturatedProduct(UInt128 a, UInt128 b) {
  UInt128 p;
  return __builtin_mul_overflow(a, b, &p) ? ~UInt128{0} : p;
}

// Bounds of the integer sums: the largest product (and first-pass mean), and
// the largest sum of them over a window, saturated.
struct SumBounds {
  UInt128 product;
  UInt128 window;
};

SumBounds Bounds(const Part& part, std::int64_t largest_sample) {
  const UInt128 g = static_cast<UInt128>(part.LargestGradient(largest_sample));
  SumBounds b;
  b.product = g * g;  // below 2^90: gradients stay below 2^45
  b.window = SaturatedProduct(b.product, static_cast<UInt128>(part.MaxWindow()));
  return b;
}

// Where row y of each output goes; a null row means the output is not wanted.
struct OutputRows {
  enum { kTheta, kVx, kVy, kConf, kCount };
  double* flat[kCount] = {};
  double* const* rows[kCount] = {};
  std::size_t W = 0;
  const std::function<void(const StrialisRow&)>* sink = nullptr;
  const std::atomic<bool>* stop = nullptr;  // set when a worker failed

  double* Row(int k, int y) const {
    if (rows[k]) return rows[k][y];
    if (flat[k]) return flat[k] + static_cast<std::size_t>(y) * W;
    return nullptr;
  }
};

// The integer arithmetic: products and first-pass means, column sums, and
// row prefix sums of the column sums. Bytes: products of at most 2^31 (255^2
// for the central difference), every sum an exact integer below 2^53 in a
// double, on the vector paths of eigen_rows.h.
struct ByteSums {
  using Product = std::int32_t;
  using Column = double;
  using Prefix = double;
};
// Window sums below 2^63 (16-bit samples, and gradients at a scale): the
// prefix sums wrap, and their differences are the exact window sums all the
// same.
struct Sums64 {
  using Product = std::int64_t;
  using Column = std::int64_t;
  using Prefix = std::uint64_t;
};
// Window sums below 2^127, for gradients at a scale whose products reach
// 2^90 (16-bit samples, order 16) or whose windows are wide.
struct Sums128 {
  using Product = Int128;
  using Column = Int128;
  using Prefix = UInt128;
};

// Gradient products of 16-bit image row j: Pxx = gx*gx, Pyy = gy*gy, Pxy =
// gy*gx, with gx = 0 on the first and last columns and gy = 0 on the first
// and last rows (bytes: eigen_rows.h). SSE2 has no 64-bit multiply, but
// gradients of at most 65535 give products below 2^32, exact in doubles, which the bias
// of 1.5 * 2^52 turns into 64-bit integers two at a time.
template <class Sample>
void Products(const Sample* const* img, int W, int H, int j, std::int64_t* __restrict pxx,
              std::int64_t* __restrict pyy, std::int64_t* __restrict pxy) {
  const Sample* mid = img[j];
  const bool inner_row = j > 0 && j + 1 < H;
  const Sample* up = inner_row ? img[j - 1] : mid;
  const Sample* down = inner_row ? img[j + 1] : mid;
  auto exact = [](double p) {
    return std::bit_cast<std::int64_t>(p + detail::kSmallBiasValue) - detail::kSmallBias;
  };
  auto at = [&](int x, double gx) {
    const double gy = static_cast<double>(static_cast<std::int32_t>(down[x]) - up[x]);
    pxx[x] = exact(gx * gx);
    pyy[x] = exact(gy * gy);
    pxy[x] = exact(gy * gx);
  };
  at(0, 0.0);
  for (int x = 1; x + 1 < W; ++x) {
    const double gx = static_cast<double>(static_cast<std::int32_t>(mid[x + 1]) - mid[x - 1]);
    const double gy = static_cast<double>(static_cast<std::int32_t>(down[x]) - up[x]);
    pxx[x] = exact(gx * gx);
    pyy[x] = exact(gy * gy);
    pxy[x] = exact(gy * gx);
  }
  if (W > 1) at(W - 1, 0.0);
}

// The products of a row of gradients at a scale, exact in P.
template <class G, class P>
void GradientProducts(const G* __restrict gx, const G* __restrict gy, int W, P* __restrict pxx,
                      P* __restrict pyy, P* __restrict pxy) {
  for (int x = 0; x < W; ++x) {
    const P a = static_cast<P>(gx[x]);
    const P b = static_cast<P>(gy[x]);
    pxx[x] = a * a;
    pyy[x] = b * b;
    pxy[x] = b * a;
  }
}

inline bool Finite(float v) {
  return (std::bit_cast<std::uint32_t>(v) & 0x7f800000u) != 0x7f800000u;
}

inline bool Finite(double v) {
  return (std::bit_cast<std::uint64_t>(v) & 0x7ff0000000000000u) != 0x7ff0000000000000u;
}

// The same from float samples: a gradient that weighs a non-finite sample is
// NaN or infinite (every weight of the kernels being non-zero), and is made
// 0, as a central difference with such an operand is; the cross product is
// made +0.0 where it is zero, as below.
void FloatGradientProducts(const double* __restrict gx, const double* __restrict gy, int W,
                           double* __restrict pxx, double* __restrict pyy, double* __restrict pxy) {
  for (int x = 0; x < W; ++x) {
    const double a = Finite(gx[x]) ? gx[x] : 0.0;
    const double b = Finite(gy[x]) ? gy[x] : 0.0;
    pxx[x] = a * a;
    pyy[x] = b * b;
    pxy[x] = b * a + 0.0;
  }
}

// A central difference of float samples, exact in double precision for all
// but samples of very different magnitudes; 0 when either is not finite.
inline double Difference(float a, float b) {
  return Finite(a) && Finite(b) ? static_cast<double>(a) - static_cast<double>(b) : 0.0;
}

// The same products from float samples, in double precision. The cross
// product gets + 0.0, which turns -0.0 (from -0.0 samples) into +0.0: the
// block sums skip zeros, which is exact only when no -0.0 is among them.
void FloatProducts(const float* const* img, int W, int H, int j, double* __restrict pxx,
                   double* __restrict pyy, double* __restrict pxy) {
  const float* mid = img[j];
  const bool inner_row = j > 0 && j + 1 < H;
  const float* up = inner_row ? img[j - 1] : mid;
  const float* down = inner_row ? img[j + 1] : mid;
  auto at = [&](int x, double gx) {
    const double gy = inner_row ? Difference(down[x], up[x]) : 0.0;
    pxx[x] = gx * gx;
    pyy[x] = gy * gy;
    pxy[x] = gy * gx + 0.0;
  };
  at(0, 0.0);
  for (int x = 1; x + 1 < W; ++x) at(x, Difference(mid[x + 1], mid[x - 1]));
  if (W > 1) at(W - 1, 0.0);
}

// col += in - out, element by element; out may be null. The integer
// difference is exact, and so is its sum with the exact integer in col.
template <class C, class P>
void Accumulate(C* __restrict col, const P* __restrict in,
                const std::type_identity_t<P>* __restrict out, int W) {
  if (out) {
    for (int x = 0; x < W; ++x) col[x] += static_cast<C>(in[x] - out[x]);
  } else {
    for (int x = 0; x < W; ++x) col[x] += static_cast<C>(in[x]);
  }
}

template <class C, class P>
void Subtract(C* __restrict col, const P* __restrict out, int W) {
  for (int x = 0; x < W; ++x) col[x] -= static_cast<C>(out[x]);
}

// Prefix sums of a row of column sums, laid out so that the window sum at x
// is B[x + 2r + 1] - B[x] for every x: B[0..r] hold 0 (the empty prefix, set
// once), B[r + 1 + k] the sum of col[0..k], and the r entries past the end
// repeat the total, which is what a window cut at the last column reads.
template <class B, class C>
void Prefix3(const C* const* col, B* const* Bs, int W, int r) {
  B s0 = 0, s1 = 0, s2 = 0;
  const C* c0 = col[0];
  const C* c1 = col[1];
  const C* c2 = col[2];
  B* b0 = Bs[0] + r + 1;
  B* b1 = Bs[1] + r + 1;
  B* b2 = Bs[2] + r + 1;
  // Three independent chains keep the adder busy despite its latency.
  for (int x = 0; x < W; ++x) {
    s0 += static_cast<B>(c0[x]);
    s1 += static_cast<B>(c1[x]);
    s2 += static_cast<B>(c2[x]);
    b0[x] = s0;
    b1[x] = s1;
    b2[x] = s2;
  }
  for (int k = 0; k < r; ++k) {
    b0[W + k] = s0;
    b1[W + k] = s1;
    b2[W + k] = s2;
  }
}

// Box means of one row from 64-bit prefix sums, truncated toward zero, as
// 64-bit integers or doubles, two at a time where both window sums lie below
// 2^51 in magnitude, as they always do unless the window is wide.
template <class T>
void TruncatedMeans(const std::uint64_t* __restrict B, const double* __restrict count, int W, int r,
                    bool wide, T* __restrict out) {
  const std::ptrdiff_t span = 2 * static_cast<std::ptrdiff_t>(r) + 1;
  auto one = [&](int x) {
    out[x] = static_cast<T>(
        detail::TruncatedMean(static_cast<std::int64_t>(B[x + span] - B[x]), count[x]));
  };
  int x = 0;
  for (; x + 2 <= W; x += 2) {
    const __m128i s = _mm_sub_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(B + x + span)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(B + x)));
    if (wide && !detail::BothSmall(s)) {
      one(x);
      one(x + 1);
      continue;
    }
    const __m128d m = detail::TruncatedMeans(s, _mm_loadu_pd(count + x));
    if constexpr (std::is_same_v<T, double>)
      _mm_storeu_pd(out + x, m);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), detail::SmallToInt64(m));
  }
  if (x < W) one(x);
}

// The same from 128-bit prefix sums, one at a time: only windows whose sums
// may pass 2^63 come here. Sums below 2^53 in magnitude take the double
// division of TruncatedMean, which gives the integer quotient.
template <class T>
void TruncatedMeans(const UInt128* __restrict B, const double* __restrict count, int W, int r, bool,
                    T* __restrict out) {
  const std::ptrdiff_t span = 2 * static_cast<std::ptrdiff_t>(r) + 1;
  constexpr Int128 kExact = Int128{1} << 53;
  for (int x = 0; x < W; ++x) {
    const Int128 s = static_cast<Int128>(B[x + span] - B[x]);
    Int128 q;
    if (s > -kExact && s < kExact)
      q = static_cast<Int128>(static_cast<std::int64_t>(static_cast<double>(s) / count[x]));
    else
      q = s / static_cast<Int128>(count[x]);
    out[x] = static_cast<T>(q);
  }
}

// theta = atan2(vx, vy) where both are non-zero, else 0, for n pixels. The
// angle function is correctly rounded, so the bits are those of every machine.
void Angles(const double* __restrict vx, const double* __restrict vy, double* __restrict theta,
            int n) {
  platform::CorrectAtan2(vx, vy, theta, static_cast<std::size_t>(n));
  // Stored unconditionally, so that the loop becomes vector selects.
  for (int i = 0; i < n; ++i) theta[i] = (vx[i] == 0) | (vy[i] == 0) ? 0.0 : theta[i];
}

// The tensor of one output row: its second-pass means, or for byte samples
// the prefix sums they come from (span > 0) with the window counts.
struct RowMeans {
  const double* m[3];
  std::ptrdiff_t span;
  const double* count;
};

// The eigen step and the angle of one output row, block by block, so that
// the angle function gets whole vectors of operands and a block's values
// are still in L1 when it does. Every output pointer is valid (scratch
// stands in for unwanted ones); theta comes from private copies of the
// vectors, so outputs that share memory cannot disturb it. Means made from
// prefix sums go to J[0..2] too when J is given.
template <bool kTheta>
void FinishRow(detail::EigenRunFn eigen, const RowMeans& means, int W, double* theta, double* vx,
               double* vy, double* conf, double* const* J) {
  constexpr int kBlock = 128;
  alignas(64) double bx[kBlock];
  alignas(64) double by[kBlock];
  for (int x0 = 0; x0 < W; x0 += kBlock) {
    detail::EigenRun run;
    for (int k = 0; k < 3; ++k) {
      run.m[k] = means.m[k] + x0;
      if (J && means.span > 0) run.J[k] = J[k] + x0;
    }
    run.span = means.span;
    run.count = means.span > 0 ? means.count + x0 : nullptr;
    run.vx = vx + x0;
    run.vy = vy + x0;
    run.conf = conf + x0;
    run.bx = bx;
    run.by = by;
    run.n = std::min(W - x0, kBlock);
    eigen(run);
    if constexpr (kTheta) Angles(bx, by, theta + x0, run.n);
  }
}

// Working memory of one engine: one block, carved into rows. The blocks of
// the last call are kept per thread (one per worker, kKeptScratch in all), so
// that repeated calls on images of one size do not map fresh pages each time
// (first touches dominate small images); larger blocks, and those of a call
// made from inside a row sink while the outer call runs, are released at the
// end of their call.
class Scratch {
 public:
  static constexpr std::size_t kKeptScratch = std::size_t{16} << 20;

  Scratch(std::size_t bytes, int slot, int slots) {
    struct Kept {
      std::unique_ptr<std::byte[]> block;
      std::size_t size = 0;
    };
    thread_local std::vector<Kept> kept;
    thread_local bool busy = false;
    if (busy || bytes > kKeptScratch / static_cast<std::size_t>(slots)) {
      own_.reset(new std::byte[bytes]);
      data_ = own_.get();
      return;
    }
    if (slot == 0) kept.resize(static_cast<std::size_t>(slots));
    Kept& k = kept[static_cast<std::size_t>(slot)];
    if (k.size < bytes) {
      k.block.reset();
      k.size = 0;
      k.block.reset(new std::byte[bytes]);
      k.size = bytes;
    }
    data_ = k.block.get();
    busy_ = &busy;
  }
  ~Scratch() {
    if (busy_) *busy_ = false;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Marks the kept blocks as taken for the rest of the call.
  void Claim() {
    if (busy_) *busy_ = true;
  }
  std::byte* data() const { return data_; }

 private:
  std::unique_ptr<std::byte[]> own_;
  std::byte* data_ = nullptr;
  bool* busy_ = nullptr;
};

std::size_t Rounded(std::size_t bytes) {
  return (bytes + 63) / 64 * 64;
}

// Hands out consecutive rows of a scratch block, each on a cache line.
class Carver {
 public:
  explicit Carver(std::byte* p) : p_(p) {}
  template <class T>
  void Take(T*& ptr, std::size_t n) {
    ptr = reinterpret_cast<T*>(p_);
    p_ += Rounded(n * sizeof(T));
  }

 private:
  std::byte* p_;
};

// The gradient at a scale of a part's rows, one row after the other: the
// horizontal results of the n + 1 rows around the last row made stay in a
// ring, so that the next row costs one horizontal step, and a row that does
// not follow the last starts the ring afresh. Rows above and below the part
// repeat its first and last. Byte gradients of orders 2 and 4 (V = int16_t)
// take the vector paths of eigen_rows.h; the others the loops of
// smooth_gradient.h, in doubles in the fixed order of their definition, or
// exactly in integers of 32 bits where the largest gradient fits them (every
// partial sum of the two steps is bounded by it), else of 64.
template <class Sample, class V>
class GradientStage {
 public:
  static std::size_t Bytes(int W, const BinomialKernel& k) {
    const std::size_t row = Rounded((static_cast<std::size_t>(W) + k.n) * sizeof(V));
    return (2 * static_cast<std::size_t>(k.n + 1) + 1) * row;
  }

  void Take(Carver& carve, const Sample* const* img, int W, int H, const BinomialKernel& k,
            const detail::EigenPath& path) {
    img_ = img;
    W_ = W;
    H_ = H;
    k_ = &k;
    path_ = &path;
    const std::size_t w = static_cast<std::size_t>(W) + k.n;
    for (int i = 0; i <= k.n; ++i) {
      carve.Take(hx_[i], w);
      carve.Take(hs_[i], w);
    }
    carve.Take(pad_, w);
  }

  // gx and gy of part row j.
  void Row(int j, V* gx, V* gy) {
    const int h = k_->half;
    if (started_ && j == last_ + 1) {
      Horizontal(j + h);
    } else {
      for (int t = j - h; t <= j + h; ++t) Horizontal(t);
    }
    started_ = true;
    last_ = j;
    const V* hx[detail::kMaxBinomialOrder + 1];
    const V* hs[detail::kMaxBinomialOrder + 1];
    for (int i = 0; i <= k_->n; ++i) {
      const int slot = Slot(j - h + i);
      hx[i] = hx_[slot];
      hs[i] = hs_[slot];
    }
    if constexpr (std::is_same_v<V, std::int16_t>)
      path_->gradient_columns(hx, hs, W_, k_->n, gx, gy);
    else
      detail::BinomialColumns(hx, hs, W_, *k_, gx, gy);
  }

 private:
  int Slot(int t) const { return static_cast<int>(detail::FloorMod(t, k_->n + 1)); }

  void Horizontal(int t) {
    const Sample* row = img_[std::clamp(t, 0, H_ - 1)];
    const int slot = Slot(t);
    if constexpr (std::is_same_v<V, std::int16_t>)
      path_->byte_gradient_row(row, W_, k_->n, hx_[slot], hs_[slot]);
    else
      detail::BinomialRow(row, W_, *k_, pad_, hx_[slot], hs_[slot]);
  }

  const Sample* const* img_ = nullptr;
  int W_ = 0, H_ = 0;
  const BinomialKernel* k_ = nullptr;
  const detail::EigenPath* path_ = nullptr;
  V* hx_[detail::kMaxBinomialOrder + 1] = {};
  V* hs_[detail::kMaxBinomialOrder + 1] = {};
  V* pad_ = nullptr;
  bool started_ = false;
  int last_ = 0;
};

// What the engines share: the part, its scratch, the window counts and the
// rows that stand in for unwanted outputs.
class EngineBase {
 public:
  void Claim() { scratch_.Claim(); }

 protected:
  EngineBase(const Part& part, std::size_t bytes, int slot, int slots)
      : part_(part),
        W_(part.w),
        H_(part.h),
        r_(part.r),
        path_(detail::ActiveEigenPath()),
        scratch_(bytes, slot, slots) {}

  // Memory that every engine takes last.
  static std::size_t CommonBytes(int W) { return 6 * Rounded(static_cast<std::size_t>(W) * 8); }
  void TakeCommon(Carver& carve) {
    const std::size_t w = static_cast<std::size_t>(W_);
    carve.Take(count_, w);
    carve.Take(cx_, w);
    carve.Take(theta_, w);
    carve.Take(vx_, w);
    carve.Take(vy_, w);
    carve.Take(conf_, w);
    for (int x = 0; x < W_; ++x)
      cx_[x] = static_cast<double>(WindowLength(part_.x0 + x, r_, part_.W));
  }

  // Counts of the windows of row y: (rows in the window) x (columns), exact in
  // a double: a window of 2^53 samples would need an image of 2^53 pixels.
  // Rows away from the top and bottom share one count of rows: the row of
  // counts is made again only when it changes.
  void RowCounts(int y) {
    const double cy = static_cast<double>(WindowLength(part_.y0 + y, r_, part_.H));
    if (cy == counted_rows_) return;
    counted_rows_ = cy;
    for (int x = 0; x < W_; ++x) count_[x] = cy * cx_[x];
  }

  // Hands row i to the outputs from its second-pass means.
  template <bool kScaleFree>
  void EmitRow(int i, const RowMeans& means, double* const* tensor, int stripe_end,
               const OutputRows& out) {
    double* vx = out.Row(OutputRows::kVx, i);
    double* vy = out.Row(OutputRows::kVy, i);
    double* conf = out.Row(OutputRows::kConf, i);
    if (!vx) vx = vx_;
    if (!vy) vy = vy_;
    if (!conf) conf = conf_;
    double* theta = out.Row(OutputRows::kTheta, i);
    const detail::EigenRunFn eigen = kScaleFree ? path_.scale_free : path_.integer;
    if (out.sink) {
      theta = theta_;
      FinishRow<true>(eigen, means, W_, theta, vx, vy, conf, tensor);
      (*out.sink)(StrialisRow{i, theta, vx, vy, conf, tensor[0], tensor[1], tensor[2], stripe_end});
    } else if (theta) {
      FinishRow<true>(eigen, means, W_, theta, vx, vy, conf, nullptr);
    } else {
      FinishRow<false>(eigen, means, W_, nullptr, vx, vy, conf, nullptr);
    }
  }

  const Part part_;
  const int W_, H_, r_;
  const detail::EigenPath path_;
  Scratch scratch_;
  double *count_, *cx_, *theta_, *vx_, *vy_, *conf_;
  double counted_rows_ = 0;  // the rows that count_ counts; none yet
};

// Integer samples: exact running sums down the columns, prefix differences
// along the rows, a ring of 2r + 2 rows of first-pass means. A gradient at a
// scale keeps its rows in a like ring, from which the rows that leave the
// first pass come back, in the narrowest integers that hold them (Gradient:
// 16 bits on the vector paths, else 32 or 64).
template <class Sample, class Sums, class Gradient>
class IntegerEngine : public EngineBase {
  using Product = typename Sums::Product;
  using Column = typename Sums::Column;
  using Prefix = typename Sums::Prefix;
  static constexpr bool kBytes = std::is_same_v<Sums, ByteSums>;
  static_assert(kBytes == std::is_same_v<Gradient, std::int16_t>);

 public:
  IntegerEngine(const Sample* const* img, const Part& part, bool wide, int slot, int slots)
      : EngineBase(part, Bytes(part), slot, slots),
        img_(img),
        nring_(std::min(2 * r_ + 2, H_)),
        wide_(wide) {
    const std::size_t w = static_cast<std::size_t>(W_);
    Carver carve(scratch_.data());
    for (int k = 0; k < 3; ++k) {
      carve.Take(pin_[k], w);
      carve.Take(pout_[k], w);
      carve.Take(ring_[k], w * static_cast<std::size_t>(nring_));
      carve.Take(col1_[k], w);
      carve.Take(col2_[k], w);
      carve.Take(prefix_[k], w + 2 * static_cast<std::size_t>(r_) + 1);
      carve.Take(tensor_[k], w);
      std::fill_n(col1_[k], w, Column{0});
      std::fill_n(col2_[k], w, Column{0});
      // The empty prefixes; nothing writes them afterwards.
      std::fill_n(prefix_[k], static_cast<std::size_t>(r_) + 1, Prefix{0});
    }
    if (part_.kernel.n > 0) {
      carve.Take(gx_, w * static_cast<std::size_t>(nring_));
      carve.Take(gy_, w * static_cast<std::size_t>(nring_));
      stage_.Take(carve, img_, W_, H_, part_.kernel, path_);
    }
    TakeCommon(carve);
  }

  // Output rows y0..y1-1. The running sums start from the windows of row y0
  // (first-pass means from y0 - r on, products from y0 - 2r on): being exact
  // integers, they hold the same values as when run down from row 0.
  void Run(int y0, int y1, const OutputRows& out) {
    stripe_end_ = y1;
    const int m0 = std::max(0, y0 - r_);
    for (int j = std::max(0, m0 - r_); j <= std::min(H_ - 1, m0 + r_); ++j) Pass1(j, -1, false);
    first_m1_ = next_m1_ = m0;
    for (int j = m0; j <= std::min(H_ - 1, y0 + r_); ++j) {
      ProduceM1();
      Pass2(j, -1, false);
    }
    for (int i = y0; i < y1; ++i) {
      if (out.stop && out.stop->load(std::memory_order_relaxed)) return;
      if (i > y0) {
        const int enter = i + r_;
        const int leave = i - r_ - 1;
        if (enter < H_) ProduceM1();
        Pass2(enter < H_ ? enter : -1, leave, true);
      } else {
        Pass2(-1, -1, true);
      }
      Emit(i, out);
    }
  }

 private:
  // The products of image row j: of its central differences, or of its
  // gradients at a scale, made into the ring when the row enters.
  void ComputeProducts(int j, bool enters, Product* const* p) {
    if (part_.kernel.n == 0) {
      if constexpr (std::is_same_v<Product, std::int64_t>)
        Products(img_, W_, H_, j, p[0], p[1], p[2]);
      return;
    }
    Gradient* gx = RingRow(gx_, j);
    Gradient* gy = RingRow(gy_, j);
    if (enters) stage_.Row(j, gx, gy);
    GradientProducts(gx, gy, W_, p[0], p[1], p[2]);
  }

  template <class T>
  T* RingRow(T* ring, int j) {
    return ring + static_cast<std::size_t>(j % nring_) * static_cast<std::size_t>(W_);
  }
  Product* RingRow(int k, int j) { return RingRow(ring_[k], j); }

  // Moves the first pass's column sums by the products of image rows enter
  // and leave (-1: none), then makes their prefix sums if asked.
  void Pass1(int enter, int leave, bool prefix) {
    if constexpr (kBytes) {
      if (part_.kernel.n == 0) {
        const Sample* in[3];
        const Sample* out[3];
        path_.byte_pass(enter >= 0 ? Neighbours(enter, in) : nullptr,
                        leave >= 0 ? Neighbours(leave, out) : nullptr, col1_,
                        prefix ? prefix_ : nullptr, W_, r_);
        return;
      }
      std::int16_t* in[2] = {};
      const std::int16_t* out[2] = {};
      if (enter >= 0) {
        in[0] = RingRow(gx_, enter);
        in[1] = RingRow(gy_, enter);
        stage_.Row(enter, in[0], in[1]);
      }
      if (leave >= 0) {
        out[0] = RingRow(gx_, leave);
        out[1] = RingRow(gy_, leave);
      }
      path_.gradient_pass(enter >= 0 ? in : nullptr, leave >= 0 ? out : nullptr, col1_,
                          prefix ? prefix_ : nullptr, W_, r_);
    } else {
      if (enter >= 0) ComputeProducts(enter, true, pin_);
      if (leave >= 0) ComputeProducts(leave, false, pout_);
      for (int k = 0; k < 3; ++k) {
        if (enter >= 0)
          Accumulate(col1_[k], pin_[k], leave >= 0 ? pout_[k] : nullptr, W_);
        else if (leave >= 0)
          Subtract(col1_[k], pout_[k], W_);
      }
      if (prefix) Prefix3(col1_, prefix_, W_, r_);
    }
  }

  // The same for the second pass, by rows of first-pass means.
  void Pass2(int enter, int leave, bool prefix) {
    const Product* in[3];
    const Product* out[3];
    for (int k = 0; k < 3; ++k) {
      in[k] = enter >= 0 ? RingRow(k, enter) : nullptr;
      out[k] = leave >= 0 ? RingRow(k, leave) : nullptr;
    }
    if constexpr (kBytes) {
      path_.mean_pass(enter >= 0 ? in : nullptr, leave >= 0 ? out : nullptr, col2_,
                      prefix ? prefix_ : nullptr, W_, r_);
    } else {
      for (int k = 0; k < 3; ++k) {
        if (in[k])
          Accumulate(col2_[k], in[k], out[k], W_);
        else if (out[k])
          Subtract(col2_[k], out[k], W_);
      }
      if (prefix) Prefix3(col2_, prefix_, W_, r_);
    }
  }

  // Image row j and its neighbours above and below; on the first and last
  // rows all three are row j, which makes gy 0 there.
  const Sample* const* Neighbours(int j, const Sample** rows) const {
    const bool inner_row = j > 0 && j + 1 < H_;
    rows[1] = img_[j];
    rows[0] = inner_row ? img_[j - 1] : rows[1];
    rows[2] = inner_row ? img_[j + 1] : rows[1];
    return rows;
  }

  // Moves the pass-1 window onto row next_m1_ and stores that row's truncated
  // means in the ring. The window was last centred on next_m1_ - 1.
  void ProduceM1() {
    const int j = next_m1_++;
    if (j > first_m1_) {
      const int enter = j + r_;
      const int leave = j - r_ - 1;
      Pass1(enter < H_ ? enter : -1, leave, true);
    } else {
      Pass1(-1, -1, true);
    }
    RowCounts(j);
    for (int k = 0; k < 3; ++k) {
      if constexpr (kBytes)
        path_.byte_means(prefix_[k], count_, W_, 2 * static_cast<std::ptrdiff_t>(r_) + 1,
                         RingRow(k, j));
      else
        TruncatedMeans(prefix_[k], count_, W_, r_, wide_, RingRow(k, j));
    }
  }

  // Row i from the prefix sums of its second-pass column sums.
  void Emit(int i, const OutputRows& out) {
    RowCounts(i);
    if constexpr (kBytes) {
      const RowMeans means{
          {prefix_[0], prefix_[1], prefix_[2]}, 2 * static_cast<std::ptrdiff_t>(r_) + 1, count_};
      EmitRow<false>(i, means, tensor_, stripe_end_, out);
    } else {
      for (int k = 0; k < 3; ++k) TruncatedMeans(prefix_[k], count_, W_, r_, wide_, tensor_[k]);
      const RowMeans means{{tensor_[0], tensor_[1], tensor_[2]}, 0, nullptr};
      EmitRow<false>(i, means, tensor_, stripe_end_, out);
    }
  }

  static std::size_t Bytes(const Part& part) {
    const std::size_t w = static_cast<std::size_t>(part.w);
    const std::size_t nring = static_cast<std::size_t>(std::min(2 * part.r + 2, part.h));
    const std::size_t per_component =
        2 * Rounded(w * sizeof(Product)) + Rounded(w * nring * sizeof(Product)) +
        2 * Rounded(w * sizeof(Column)) +
        Rounded((w + 2 * static_cast<std::size_t>(part.r) + 1) * sizeof(Prefix)) +
        Rounded(w * sizeof(double));
    std::size_t gradient = 0;
    if (part.kernel.n > 0)
      gradient = 2 * Rounded(w * nring * sizeof(Gradient)) +
                 GradientStage<Sample, Gradient>::Bytes(part.w, part.kernel);
    return 3 * per_component + gradient + CommonBytes(part.w);
  }

  const Sample* const* img_;
  const int nring_;
  const bool wide_;  // window sums may pass 2^51: each pair is checked first
  int first_m1_ = 0, next_m1_ = 0, stripe_end_ = 0;
  Product *pin_[3], *pout_[3], *ring_[3];
  Column *col1_[3], *col2_[3];
  Prefix* prefix_[3];
  double* tensor_[3];
  // Gradients at a scale: the rows that enter the first pass are made in
  // turn, and stay in the ring until they leave it.
  GradientStage<Sample, Gradient> stage_;
  Gradient *gx_ = nullptr, *gy_ = nullptr;
};

// Float samples: both box passes sum their windows in the block order, down
// the columns from a ring of 2r + 1 rows per pass (block_sums.h) and then
// along each row.
class FloatEngine : public EngineBase {
 public:
  FloatEngine(const float* const* img, const Part& part, int slot, int slots)
      : EngineBase(part, Bytes(part), slot, slots),
        img_(img),
        pass1_(Doubles(0), W_, r_, part.y0, part.y0 + H_ - 1),
        pass2_(Doubles(1), W_, r_, part.y0, part.y0 + H_ - 1) {
    const std::size_t w = static_cast<std::size_t>(W_);
    Carver carve(scratch_.data() + 2 * Rounded(ColumnBytes(W_, r_)));
    for (int k = 0; k < 3; ++k) {
      carve.Take(col_[k], w);
      carve.Take(suf_[k], w);
      carve.Take(tensor_[k], w);
    }
    if (part_.kernel.n > 0) {
      carve.Take(gx_, w);
      carve.Take(gy_, w);
      stage_.Take(carve, img_, W_, H_, part_.kernel, path_);
    }
    TakeCommon(carve);
  }

  void Run(int y0, int y1, const OutputRows& out) {
    const std::int64_t top = part_.y0;  // image row of part row 0
    // Pass 1 rows (products) and pass 2 rows (first-pass means) enter in
    // increasing order, pass 2 asking pass 1 for one row after the other.
    bool pass1_started = false;
    auto products = [&](std::int64_t G, double* const* dest) {
      const int j = static_cast<int>(G - top);
      if (part_.kernel.n == 0) {
        FloatProducts(img_, W_, H_, j, dest[0], dest[1], dest[2]);
      } else {
        stage_.Row(j, gx_, gy_);
        FloatGradientProducts(gx_, gy_, W_, dest[0], dest[1], dest[2]);
      }
    };
    auto first_means = [&](std::int64_t G, double* const* dest) {
      if (pass1_started) {
        pass1_.Next(products);
      } else {
        pass1_.Start(G - r_, products);
        pass1_started = true;
      }
      Means(pass1_, static_cast<int>(G - top), dest);
    };
    pass2_.Start(top + y0 - r_, first_means);
    for (int i = y0; i < y1; ++i) {
      if (out.stop && out.stop->load(std::memory_order_relaxed)) return;
      if (i > y0) pass2_.Next(first_means);
      Means(pass2_, i, tensor_);
      const RowMeans means{{tensor_[0], tensor_[1], tensor_[2]}, 0, nullptr};
      EmitRow<true>(i, means, tensor_, y1, out);
    }
  }

 private:
  // The box means of part row y from the column sums of its window.
  void Means(const BlockColumnSums& pass, int y, double* const* dest) {
    pass.Window(col_);
    BlockRowSums(col_, W_, r_, part_.x0, suf_, dest);
    RowCounts(y);
    for (int k = 0; k < 3; ++k) {
      double* __restrict m = dest[k];
      for (int x = 0; x < W_; ++x) m[x] = m[x] / count_[x];
    }
  }

  static std::size_t ColumnBytes(int W, int r) {
    return BlockColumnSums::Doubles(W, r) * sizeof(double);
  }
  static std::size_t Bytes(const Part& part) {
    const std::size_t w = static_cast<std::size_t>(part.w);
    std::size_t gradient = 0;
    if (part.kernel.n > 0)
      gradient = 2 * Rounded(w * sizeof(double)) +
                 GradientStage<float, double>::Bytes(part.w, part.kernel);
    return 2 * Rounded(ColumnBytes(part.w, part.r)) + 9 * Rounded(w * sizeof(double)) + gradient +
           CommonBytes(part.w);
  }
  double* Doubles(int pass) {
    return reinterpret_cast<double*>(scratch_.data() +
                                     static_cast<std::size_t>(pass) * Rounded(ColumnBytes(W_, r_)));
  }

  const float* const* img_;
  BlockColumnSums pass1_, pass2_;
  double *col_[3], *suf_[3], *tensor_[3];
  GradientStage<float, double> stage_;  // gradients at a scale
  double *gx_ = nullptr, *gy_ = nullptr;
};

// Below this many pixels a second thread costs more than it saves.
constexpr std::int64_t kPixelsPerExtraWorker = std::int64_t{1} << 16;

int WorkerCount(int workers, int W, int H) {
  if (workers < 1) {
    const std::int64_t pixels = std::int64_t{W} * H;
    const std::int64_t useful = std::max<std::int64_t>(1, pixels / kPixelsPerExtraWorker);
    workers = static_cast<int>(std::min<std::int64_t>(platform::UsableCoreCount(), useful));
  }
  return std::min(workers, H);
}

// One horizontal stripe of output rows per worker, the first on the calling
// thread. Every engine takes its memory before ready() and before any row;
// an error in a worker (a throwing sink) reaches the caller once all
// workers have stopped. args go to each engine before its slot.
template <class Engine, class Sample, class... Args>
void RunStripes(const Sample* const* rows, const Part& part, OutputRows out, int workers,
                const std::function<void()>& ready, Args... args) {
  const int H = part.h;
  const int n = WorkerCount(workers, part.w, H);
  std::vector<std::unique_ptr<Engine>> engines;
  for (int k = 0; k < n; ++k)
    engines.push_back(std::make_unique<Engine>(rows, part, args..., k, n));
  for (auto& engine : engines) engine->Claim();
  if (ready) ready();
  auto first_row = [H, n](int k) { return static_cast<int>(std::int64_t{H} * k / n); };
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(n));
  std::atomic<bool> failed{false};
  out.stop = &failed;
  auto stripe = [&](int k) {
    try {
      engines[k]->Run(first_row(k), first_row(k + 1), out);
    } catch (...) {
      errors[k] = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(n - 1));  // no throw once threads run
  int k = 1;
  try {
    for (; k < n; ++k) threads.emplace_back(stripe, k);
  } catch (const std::system_error&) {
    // No more threads to be had: the calling thread takes the rest.
  }
  stripe(0);
  for (; k < n; ++k) stripe(k);
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

// Whether byte gradients at a scale fit the vector paths: within 16 bits
// (orders 2 and 4), and every prefix sum along a row of column sums, at most
// w (2r + 1) times the largest product, an exact integer in a double.
bool FitsByteSums(const Part& part, const SumBounds& b) {
  if (part.kernel.n > 4) return false;
  const UInt128 rows = static_cast<UInt128>(std::min(2 * part.r + 1, part.h));
  const UInt128 prefix =
      SaturatedProduct(SaturatedProduct(b.product, rows), static_cast<UInt128>(part.w));
  return prefix < UInt128{1} << 53;
}

// The engine whose arithmetic holds the part's sums exactly. Central
// differences keep theirs: bytes in doubles, 16-bit samples in 64 bits up to
// windows of 2^31 samples, which keep their sums below 2^63. Gradients at a
// scale take the narrowest that holds the largest window sum, refused past
// 2^127.
template <class Sample>
void RunEngine(const Sample* const* rows, const Part& part, OutputRows out, int workers,
               const std::function<void()>& ready = {}) {
  if constexpr (std::is_same_v<Sample, float>) {
    RunStripes<FloatEngine>(rows, part, out, workers, ready);
  } else {
    const SumBounds b = Bounds(part, std::numeric_limits<Sample>::max());
    const bool wide = b.window >= UInt128{1} << 51;
    if constexpr (std::is_same_v<Sample, unsigned char>) {
      if (part.kernel.n == 0 || FitsByteSums(part, b))
        return RunStripes<IntegerEngine<Sample, ByteSums, std::int16_t>>(rows, part, out, workers,
                                                                         ready, false);
    } else if (part.kernel.n == 0) {
      if (part.MaxWindow() > std::int64_t{1} << 31)
        throw std::length_error("window too large for exact 16-bit sums");
      return RunStripes<IntegerEngine<Sample, Sums64, std::int32_t>>(rows, part, out, workers,
                                                                     ready, wide);
    }
    if (b.window >= UInt128{1} << 127)
      throw std::length_error("window too large for exact sums of gradients at this scale");
    const bool narrow = part.LargestGradient(std::numeric_limits<Sample>::max()) < std::int64_t{1}
                                                                                       << 31;
    if (b.window < UInt128{1} << 63) {
      if (narrow)
        return RunStripes<IntegerEngine<Sample, Sums64, std::int32_t>>(rows, part, out, workers,
                                                                       ready, wide);
      return RunStripes<IntegerEngine<Sample, Sums64, std::int64_t>>(rows, part, out, workers,
                                                                     ready, wide);
    }
    if (narrow)
      return RunStripes<IntegerEngine<Sample, Sums128, std::int32_t>>(rows, part, out, workers,
                                                                      ready, wide);
    return RunStripes<IntegerEngine<Sample, Sums128, std::int64_t>>(rows, part, out, workers, ready,
                                                                    wide);
  }
}

// The kernels of a gradient scale, checked before anything is read.
BinomialKernel KernelOf(const StrialisSettings& settings) {
  const int n = detail::BinomialOrder(settings.gradient_sigma);
  return n == 0 ? BinomialKernel{} : detail::MakeBinomialKernel(n);
}

Part WholeImage(int W, int H, int tailleV, const BinomialKernel& kernel) {
  return Part{W, H, 0, 0, W, H, BoxRadius(W, H, tailleV), kernel};
}

OutputRows FlatOutputs(int W, double* theta, double* vx, double* vy, double* conf) {
  OutputRows out;
  out.W = static_cast<std::size_t>(W < 0 ? 0 : W);
  out.flat[OutputRows::kTheta] = theta;
  out.flat[OutputRows::kVx] = vx;
  out.flat[OutputRows::kVy] = vy;
  out.flat[OutputRows::kConf] = conf;
  return out;
}

template <class Sample>
void Flat(const Sample* const* rows, int W, int H, int tailleV, double* theta, double* vx,
          double* vy, double* conf, int workers, const StrialisSettings& settings) {
  const BinomialKernel kernel = KernelOf(settings);
  if (rows == nullptr || W < 1 || H < 1) return;
  RunEngine(rows, WholeImage(W, H, tailleV, kernel), FlatOutputs(W, theta, vx, vy, conf), workers);
}

template <class Sample>
void Streamed(const Sample* const* rows, int W, int H, int tailleV,
              const std::function<void(const StrialisRow&)>& sink, int workers,
              const std::function<void()>& ready, const StrialisSettings& settings) {
  const BinomialKernel kernel = KernelOf(settings);
  if (rows == nullptr || W < 1 || H < 1) return;
  OutputRows out;
  out.W = static_cast<std::size_t>(W);
  out.sink = &sink;
  RunEngine(rows, WholeImage(W, H, tailleV, kernel), out, workers, ready);
}

Part CheckedPart(int w, int h, int x0, int y0, int full_W, int full_H, int tailleV,
                 const BinomialKernel& kernel) {
  if (x0 < 0 || y0 < 0 || std::int64_t{x0} + w > full_W || std::int64_t{y0} + h > full_H)
    throw std::invalid_argument("the part does not lie inside the image");
  return Part{w, h, x0, y0, full_W, full_H, BoxRadius(full_W, full_H, tailleV), kernel};
}

template <class Sample>
void Region(const Sample* const* rows, int w, int h, int x0, int y0, int full_W, int full_H,
            int tailleV, double* theta, double* vx, double* vy, double* conf, int workers,
            const StrialisSettings& settings) {
  const BinomialKernel kernel = KernelOf(settings);
  if (rows == nullptr || w < 1 || h < 1) return;
  RunEngine(rows, CheckedPart(w, h, x0, y0, full_W, full_H, tailleV, kernel),
            FlatOutputs(w, theta, vx, vy, conf), workers);
}

template <class Sample>
void StreamedRegion(const Sample* const* rows, int w, int h, int x0, int y0, int full_W, int full_H,
                    int tailleV, const std::function<void(const StrialisRow&)>& sink, int workers,
                    const StrialisSettings& settings) {
  const BinomialKernel kernel = KernelOf(settings);
  if (rows == nullptr || w < 1 || h < 1) return;
  OutputRows out;
  out.W = static_cast<std::size_t>(w);
  out.sink = &sink;
  RunEngine(rows, CheckedPart(w, h, x0, y0, full_W, full_H, tailleV, kernel), out, workers);
}

}  // namespace

void StrialisRows(const unsigned char* const* rows, int W, int H, int tailleV, double* theta,
                  double* vx, double* vy, double* conf, int workers,
                  const StrialisSettings& settings) {
  Flat(rows, W, H, tailleV, theta, vx, vy, conf, workers, settings);
}

void StrialisRows(const std::uint16_t* const* rows, int W, int H, int tailleV, double* theta,
                  double* vx, double* vy, double* conf, int workers,
                  const StrialisSettings& settings) {
  Flat(rows, W, H, tailleV, theta, vx, vy, conf, workers, settings);
}

void StrialisRows(const float* const* rows, int W, int H, int tailleV, double* theta, double* vx,
                  double* vy, double* conf, int workers, const StrialisSettings& settings) {
  Flat(rows, W, H, tailleV, theta, vx, vy, conf, workers, settings);
}

void StrialisRows(const unsigned char* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink,
                  const StrialisSettings& settings) {
  Streamed(rows, W, H, tailleV, sink, 1, {}, settings);
}

void StrialisRows(const std::uint16_t* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink,
                  const StrialisSettings& settings) {
  Streamed(rows, W, H, tailleV, sink, 1, {}, settings);
}

void StrialisRows(const float* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink,
                  const StrialisSettings& settings) {
  Streamed(rows, W, H, tailleV, sink, 1, {}, settings);
}

void StrialisRowsConcurrent(const unsigned char* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready, const StrialisSettings& settings) {
  Streamed(rows, W, H, tailleV, sink, workers, ready, settings);
}

void StrialisRowsConcurrent(const std::uint16_t* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready, const StrialisSettings& settings) {
  Streamed(rows, W, H, tailleV, sink, workers, ready, settings);
}

void StrialisRowsConcurrent(const float* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready, const StrialisSettings& settings) {
  Streamed(rows, W, H, tailleV, sink, workers, ready, settings);
}

std::int64_t NonFiniteSamples(const float* const* rows, int W, int H) {
  if (rows == nullptr || W < 1 || H < 1) return 0;
  std::int64_t n = 0;
  for (int y = 0; y < H; ++y) {
    const float* row = rows[y];
    int in_row = 0;
    for (int x = 0; x < W; ++x) in_row += Finite(row[x]) ? 0 : 1;
    n += in_row;
  }
  return n;
}

int StrialisHalo(int full_W, int full_H, int tailleV, const StrialisSettings& settings) {
  const BinomialKernel kernel = KernelOf(settings);
  if (full_W < 1 || full_H < 1) return 0;
  return 2 * BoxRadius(full_W, full_H, tailleV) + std::max(1, kernel.half);
}

void StrialisRegion(const unsigned char* const* rows, int w, int h, int x0, int y0, int full_W,
                    int full_H, int tailleV, double* theta, double* vx, double* vy, double* conf,
                    int workers, const StrialisSettings& settings) {
  Region(rows, w, h, x0, y0, full_W, full_H, tailleV, theta, vx, vy, conf, workers, settings);
}

void StrialisRegion(const std::uint16_t* const* rows, int w, int h, int x0, int y0, int full_W,
                    int full_H, int tailleV, double* theta, double* vx, double* vy, double* conf,
                    int workers, const StrialisSettings& settings) {
  Region(rows, w, h, x0, y0, full_W, full_H, tailleV, theta, vx, vy, conf, workers, settings);
}

void StrialisRegion(const float* const* rows, int w, int h, int x0, int y0, int full_W, int full_H,
                    int tailleV, double* theta, double* vx, double* vy, double* conf, int workers,
                    const StrialisSettings& settings) {
  Region(rows, w, h, x0, y0, full_W, full_H, tailleV, theta, vx, vy, conf, workers, settings);
}

void StrialisRegionConcurrent(const unsigned char* const* rows, int w, int h, int x0, int y0,
                              int full_W, int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers,
                              const StrialisSettings& settings) {
  StreamedRegion(rows, w, h, x0, y0, full_W, full_H, tailleV, sink, workers, settings);
}

void StrialisRegionConcurrent(const std::uint16_t* const* rows, int w, int h, int x0, int y0,
                              int full_W, int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers,
                              const StrialisSettings& settings) {
  StreamedRegion(rows, w, h, x0, y0, full_W, full_H, tailleV, sink, workers, settings);
}

void StrialisRegionConcurrent(const float* const* rows, int w, int h, int x0, int y0, int full_W,
                              int full_H, int tailleV,
                              const std::function<void(const StrialisRow&)>& sink, int workers,
                              const StrialisSettings& settings) {
  StreamedRegion(rows, w, h, x0, y0, full_W, full_H, tailleV, sink, workers, settings);
}

namespace {

// The nested-grid forms: outputs resized to W x H, then filled row by row in
// place. Only the grids the caller asked for are computed.
V2D StrialisGrid(const V2UC& Im, int tailleV, const StrialisSettings& settings, V2D* vx, V2D* vy,
                 V2D* conf) {
  const BinomialKernel kernel = KernelOf(settings);
  const int W = GetW(Im);
  const int H = GetH(Im);
  for (const VUC& row : Im)
    if (static_cast<long long>(row.size()) < W)
      throw std::invalid_argument("image rows shorter than its first row");
  V2D theta = CreateV2D(W, H);
  OutputRows out;
  out.W = static_cast<std::size_t>(W);
  std::vector<const unsigned char*> in(static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) in[y] = Im[y].data();
  std::vector<double*> rows[OutputRows::kCount];
  V2D* grids[OutputRows::kCount] = {&theta, vx, vy, conf};
  for (int k = 0; k < OutputRows::kCount; ++k) {
    if (!grids[k]) continue;
    if (k != OutputRows::kTheta) Resize(*grids[k], W, H);
    rows[k].resize(static_cast<std::size_t>(H));
    for (int y = 0; y < H; ++y) rows[k][y] = (*grids[k])[y].data();
    out.rows[k] = rows[k].data();
  }
  if (W >= 1 && H >= 1) RunEngine(in.data(), WholeImage(W, H, tailleV, kernel), out, 0);
  return theta;
}

}  // namespace

V2D Strialis(const V2UC& Im, int tailleV, const StrialisSettings& settings) {
  return StrialisGrid(Im, tailleV, settings, nullptr, nullptr, nullptr);
}

V2D Strialis(const V2UC& Im, int tailleV, V2D& vx, V2D& vy, const StrialisSettings& settings) {
  return StrialisGrid(Im, tailleV, settings, &vx, &vy, nullptr);
}

V2D Strialis(const V2UC& Im, int tailleV, V2D& conf, const StrialisSettings& settings) {
  return StrialisGrid(Im, tailleV, settings, nullptr, nullptr, &conf);
}

V2D Strialis(const V2UC& Im, int tailleV, V2D& vx, V2D& vy, V2D& conf,
             const StrialisSettings& settings) {
  return StrialisGrid(Im, tailleV, settings, &vx, &vy, &conf);
}

}  // namespace strialis

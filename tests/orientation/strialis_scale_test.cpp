// The orientation field with its gradient taken at a scale: the binomial
// kernels, the tensor against an exact reference written from the kernels'
// definition, the same bits for every worker count, tile and vector path,
// the accuracy gained on bars, and the edges of the exact sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "orientation/eigen_rows.h"
#include "orientation/field_support.h"
#include "orientation/smooth_gradient.h"
#include "orientation/strialis.h"

namespace strialis {
namespace {

using field_support::ExpectSameField;
using field_support::Field;
using field_support::Image;

__extension__ typedef __int128 Int128;

constexpr double PI = 3.141592653589793;

StrialisSettings Sigma(double s) {
  return StrialisSettings{.gradient_sigma = s};
}

// B_n and D_n = B_(n-1) * [1, -1], by convolving, indices 0..n.
std::vector<std::int64_t> Convolve(const std::vector<std::int64_t>& a,
                                   const std::vector<std::int64_t>& b) {
  std::vector<std::int64_t> c(a.size() + b.size() - 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
  return c;
}
std::vector<std::int64_t> Smoothing(int n) {
  std::vector<std::int64_t> b = {1};
  for (int i = 0; i < n; ++i) b = Convolve(b, {1, 1});
  return b;
}
std::vector<std::int64_t> Derivative(int n) {
  return Convolve(Smoothing(n - 1), {1, -1});
}

TEST(BinomialKernels, OrderFollowsTheScaleAndOutOfRangeScalesAreRefused) {
  const std::pair<double, int> orders[] = {
      {0.0, 0},  {-0.0, 0}, {1e-9, 2}, {0.5, 2},  {0.86, 2},  {0.87, 4},  {1.0, 4},  {1.11, 4},
      {1.12, 6}, {1.2, 6},  {1.41, 8}, {1.5, 10}, {1.73, 12}, {1.87, 14}, {2.0, 16}, {2.06, 16}};
  for (const auto& [sigma, n] : orders) EXPECT_EQ(detail::BinomialOrder(sigma), n) << sigma;
  for (double sigma : {-1e-300, -1.0, 2.07, 3.0, 1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(detail::BinomialOrder(sigma), std::invalid_argument) << sigma;
}

TEST(BinomialKernels, WeightsAreTheBinomialSmoothingAndDerivative) {
  // The two that the comments name, written out.
  const detail::BinomialKernel sobel = detail::MakeBinomialKernel(2);
  EXPECT_EQ(std::vector<std::int64_t>(sobel.smooth, sobel.smooth + 3),
            (std::vector<std::int64_t>{1, 2, 1}));
  EXPECT_EQ(sobel.diff[1], 1);
  const detail::BinomialKernel four = detail::MakeBinomialKernel(4);
  EXPECT_EQ(std::vector<std::int64_t>(four.smooth, four.smooth + 5),
            (std::vector<std::int64_t>{1, 4, 6, 4, 1}));
  EXPECT_EQ(four.diff[1], 2);
  EXPECT_EQ(four.diff[2], 1);
  for (int n = 2; n <= detail::kMaxBinomialOrder; n += 2) {
    SCOPED_TRACE(n);
    const detail::BinomialKernel k = detail::MakeBinomialKernel(n);
    const std::vector<std::int64_t> B = Smoothing(n), D = Derivative(n);
    EXPECT_EQ(std::vector<std::int64_t>(k.smooth, k.smooth + n + 1), B);
    EXPECT_EQ(D[k.half], 0);
    std::int64_t positive = 0;
    for (int d = 1; d <= k.half; ++d) {
      EXPECT_EQ(k.diff[d], D[k.half - d]) << d;  // the weight of s(x + d)
      EXPECT_EQ(-k.diff[d], D[k.half + d]) << d;
      positive += D[k.half - d];
    }
    EXPECT_EQ(k.smooth_sum, std::int64_t{1} << n);
    EXPECT_EQ(k.diff_sum, positive);
  }
  for (int n : {0, 1, 3, 18, -2})
    EXPECT_THROW(detail::MakeBinomialKernel(n), std::invalid_argument);
}

// Box means over the windows of radius r cut to the image, by summing every
// window: truncated toward zero for integers, plain for long doubles.
template <class V>
std::vector<V> Box(const std::vector<V>& v, int W, int H, int r) {
  std::vector<V> out(v.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      V s = 0;
      std::int64_t count = 0;
      for (int j = std::max(0, y - r); j <= std::min(H - 1, y + r); ++j)
        for (int i = std::max(0, x - r); i <= std::min(W - 1, x + r); ++i) {
          s += v[static_cast<std::size_t>(j) * W + i];
          ++count;
        }
      out[static_cast<std::size_t>(y) * W + x] = s / static_cast<V>(count);
    }
  return out;
}

// The smoothed tensor from the definition: each gradient a direct sum over
// the (n + 1)^2 samples around its pixel, edges repeated, in long double
// (exact for integer samples, whose gradients stay below 2^45); for integer
// samples the products, window sums and truncated means in 128-bit integers,
// handed on as doubles as the engine does; for floats, plain means in long
// double.
struct Tensor {
  std::vector<long double> xx, yy, xy;
};

template <class T>
Tensor Reference(const Image<T>& im, int tailleV, int n) {
  const int W = im.W, H = im.H;
  const std::vector<std::int64_t> B = Smoothing(n), D = Derivative(n);
  const int h = n / 2;
  auto sample = [&](int x, int y) {
    return static_cast<long double>(im.at(std::clamp(x, 0, W - 1), std::clamp(y, 0, H - 1)));
  };
  const std::size_t size = im.data.size();
  std::vector<long double> gx(size), gy(size);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      long double sx = 0, sy = 0;
      for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
          // Zero weights weigh nothing, not even an infinity.
          if (B[i] * D[j] != 0) sx += B[i] * D[j] * sample(x + h - j, y - h + i);
          if (D[i] * B[j] != 0) sy += D[i] * B[j] * sample(x - h + j, y + h - i);
        }
      const std::size_t at = static_cast<std::size_t>(y) * W + x;
      gx[at] = std::isfinite(sx) ? sx : 0;
      gy[at] = std::isfinite(sy) ? sy : 0;
    }
  const int tv = std::max(std::min({tailleV, W / 2, H / 2}), 0);
  const int r = std::min({std::max(tv / 4, 1), W - 1, H - 1});
  Tensor t;
  std::vector<long double>* maps[3] = {&t.xx, &t.yy, &t.xy};
  for (int k = 0; k < 3; ++k) {
    const std::vector<long double>& a = k == 1 ? gy : gx;
    const std::vector<long double>& b = k == 0 ? gx : gy;
    if constexpr (std::is_integral_v<T>) {
      std::vector<Int128> p(size);
      for (std::size_t i = 0; i < size; ++i)
        p[i] = static_cast<Int128>(a[i]) * static_cast<Int128>(b[i]);
      const std::vector<Int128> m = Box(Box(p, W, H, r), W, H, r);
      for (Int128 v : m) maps[k]->push_back(static_cast<double>(v));
    } else {
      std::vector<long double> p(size);
      for (std::size_t i = 0; i < size; ++i) p[i] = a[i] * b[i];
      *maps[k] = Box(Box(p, W, H, r), W, H, r);
    }
  }
  return t;
}

template <class T>
Image<T> Noise(int W, int H, unsigned seed, double scale) {
  std::mt19937 rng(seed);
  Image<T> im(W, H);
  for (T& v : im.data) {
    // A third of the samples at either end of the range: the largest
    // gradients and products occur.
    const double u = rng() % 3 == 0 ? (rng() % 2 ? 1.0 : 0.0) : (rng() % 100001) / 100000.0;
    if constexpr (std::is_integral_v<T>)
      v = static_cast<T>(std::lround(u * scale));
    else
      v = static_cast<T>(u * scale);
  }
  return im;
}

// The integer tensor to the bit; the maps as the flat form gives them.
template <class T>
void ExpectTensorIsTheReference(const Image<T>& im, int tv, double sigma) {
  const Field got = field_support::Streamed(im, tv, Sigma(sigma));
  const Tensor want = Reference(im, tv, detail::BinomialOrder(sigma));
  for (std::size_t i = 0; i < im.data.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "(" << i % im.W << ", " << i / im.W << ")");
    if constexpr (std::is_integral_v<T>) {
      ASSERT_EQ(got.jxx[i], static_cast<double>(want.xx[i]));
      ASSERT_EQ(got.jyy[i], static_cast<double>(want.yy[i]));
      ASSERT_EQ(got.jxy[i], static_cast<double>(want.xy[i]));
    } else {
      // Sums in double, in their own order: near the reference, relative to
      // the trace, the scale of the tensor's rounding.
      const long double slack = 1e-12L * (want.xx[i] + want.yy[i]) + 1e-300L;
      ASSERT_NEAR(got.jxx[i], want.xx[i], slack);
      ASSERT_NEAR(got.jyy[i], want.yy[i], slack);
      ASSERT_NEAR(got.jxy[i], want.xy[i], slack);
    }
  }
  Field flat = field_support::Flat(im, tv, 1, Sigma(sigma));
  flat.jxx = flat.jyy = flat.jxy = {};
  ExpectSameField(flat, got);
}

// Scales 0.5 to 2 take every order class: bytes of order 2 and 4 on the
// vector paths; 16-bit samples of order 4 and 6 and bytes of order 6 in 64
// bits; order 16 in 128 bits, whose products pass 2^63 on their own.
// Images smaller than the kernels repeat their edges many times over; rows
// of 70 hold whole vectors of 32 lanes of 16 bits between their edges.
const std::pair<int, int> kSizes[] = {{1, 1}, {2, 3}, {5, 4}, {9, 7}, {23, 17}, {19, 40}, {70, 9}};
const int kWindows[] = {0, 8, 13, 40};
const double kSigmas[] = {0.5, 1.0, 1.2, 2.0};

TEST(StrialisScale, BytesMatchTheExactReference) {
  for (const auto& [W, H] : kSizes)
    for (double sigma : kSigmas)
      for (int tv : kWindows) {
        SCOPED_TRACE(testing::Message() << W << "x" << H << " sigma " << sigma << " tv " << tv);
        ExpectTensorIsTheReference(Noise<unsigned char>(W, H, W * 31 + H, 255), tv, sigma);
      }
}

TEST(StrialisScale, SixteenBitSamplesMatchTheExactReference) {
  for (const auto& [W, H] : kSizes)
    for (double sigma : kSigmas)
      for (int tv : kWindows) {
        SCOPED_TRACE(testing::Message() << W << "x" << H << " sigma " << sigma << " tv " << tv);
        ExpectTensorIsTheReference(Noise<std::uint16_t>(W, H, W * 37 + H, 65535), tv, sigma);
      }
}

TEST(StrialisScale, FloatsFollowTheSameKernels) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& [W, H] : kSizes)
    for (double sigma : kSigmas) {
      Image<float> holes = Noise<float>(W, H, W + H, 1);
      for (std::size_t i = 3; i < holes.data.size(); i += 11) holes.data[i] = i % 2 ? nan : -inf;
      for (const Image<float>& im : {Noise<float>(W, H, W * 41 + H, 1), holes})
        for (int tv : kWindows) {
          SCOPED_TRACE(testing::Message() << W << "x" << H << " sigma " << sigma << " tv " << tv);
          ExpectTensorIsTheReference(im, tv, sigma);
        }
    }
}

// A gradient of 0 with or without the setting: today's field, bit for bit,
// from every form and sample type.
template <class T>
void ExpectScaleZeroIsTheCentralDifference(double scale) {
  const Image<T> im = Noise<T>(37, 29, 5, scale);
  for (int tv : {0, 12}) {
    SCOPED_TRACE(tv);
    const Field flat = field_support::Flat(im, tv, 2);
    const Field streamed = field_support::Streamed(im, tv);
    for (double zero : {0.0, -0.0}) {
      ExpectSameField(field_support::Flat(im, tv, 2, Sigma(zero)), flat);
      ExpectSameField(field_support::Streamed(im, tv, Sigma(zero)), streamed);
    }
    EXPECT_EQ(StrialisHalo(im.W, im.H, tv, Sigma(0)), StrialisHalo(im.W, im.H, tv));
  }
}

TEST(StrialisScale, ScaleZeroIsTheCentralDifference) {
  ExpectScaleZeroIsTheCentralDifference<unsigned char>(255);
  ExpectScaleZeroIsTheCentralDifference<std::uint16_t>(65535);
  ExpectScaleZeroIsTheCentralDifference<float>(1);
  const Image<unsigned char> im = Noise<unsigned char>(20, 14, 6, 255);
  V2UC grid(14, VUC(20));
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) grid[y][x] = im.at(x, y);
  V2D vx, vy, conf, vx0, vy0, conf0;
  const V2D theta = Strialis(grid, 8, vx, vy, conf);
  EXPECT_EQ(Strialis(grid, 8, vx0, vy0, conf0, Sigma(0)), theta);
  EXPECT_EQ(vx0, vx);
  EXPECT_EQ(conf0, conf);
  // And the nested-grid forms take the scale too.
  const Field scaled = field_support::Flat(im, 8, 1, Sigma(1));
  const V2D at_scale = Strialis(grid, 8, Sigma(1));
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(at_scale[y][x], scaled.At(scaled.theta, x, y));
}

// The concurrent rows, each once, gathered into a field.
template <class T>
Field Concurrent(const Image<T>& im, int tv, int workers, const StrialisSettings& settings) {
  Field f;
  f.W = im.W;
  f.H = im.H;
  for (auto* map : {&f.theta, &f.vx, &f.vy, &f.conf, &f.jxx, &f.jyy, &f.jxy})
    map->assign(im.data.size(), -9);
  const auto rows = im.Rows();
  StrialisRowsConcurrent(
      rows.data(), im.W, im.H, tv,
      [&](const StrialisRow& row) {
        const std::size_t at = static_cast<std::size_t>(row.y) * im.W;
        const double* from[] = {row.theta, row.vx, row.vy, row.conf, row.jxx, row.jyy, row.jxy};
        std::vector<double>* to[] = {&f.theta, &f.vx, &f.vy, &f.conf, &f.jxx, &f.jyy, &f.jxy};
        for (int k = 0; k < 7; ++k) std::copy_n(from[k], im.W, to[k]->begin() + at);
      },
      workers, {}, settings);
  return f;
}

// Stripes start their sums from their own first rows, whose gradients need
// n/2 rows of context above and below: thin stripes, more workers than rows.
template <class T>
void ExpectEveryWorkerCountGivesTheSameBits(double scale) {
  for (const auto& [W, H] : {std::pair{53, 61}, {40, 7}, {3, 2}})
    for (double sigma : {1.0, 2.0}) {
      const Image<T> im = Noise<T>(W, H, W * H, scale);
      for (int tv : {0, 13, 40}) {
        const Field want = field_support::Streamed(im, tv, Sigma(sigma));
        Field want_maps = want;
        want_maps.jxx = want_maps.jyy = want_maps.jxy = {};
        for (int workers : {1, 2, 3, 8}) {
          SCOPED_TRACE(testing::Message() << W << "x" << H << " sigma " << sigma << " tv " << tv
                                          << ", " << workers << " workers");
          ExpectSameField(field_support::Flat(im, tv, workers, Sigma(sigma)), want_maps);
          ExpectSameField(Concurrent(im, tv, workers, Sigma(sigma)), want);
        }
      }
    }
}

TEST(StrialisScale, EveryWorkerCountGivesTheSameBits) {
  ExpectEveryWorkerCountGivesTheSameBits<unsigned char>(255);
  ExpectEveryWorkerCountGivesTheSameBits<std::uint16_t>(65535);
  ExpectEveryWorkerCountGivesTheSameBits<float>(1);
}

struct ScopedPath {
  explicit ScopedPath(const detail::EigenPath* p) { detail::EigenPathChoice().Force(p); }
  ~ScopedPath() { detail::EigenPathChoice().Force(nullptr); }
};

TEST(StrialisScale, EveryVectorPathGivesTheSameBits) {
  const std::vector<detail::EigenPath> paths = detail::EigenPathChoice().Runnable();
  // Widths around every vector length, with the columns whose horizontal
  // kernel reaches past an edge on both sides.
  for (const auto& [W, H] : {std::pair{53, 41}, {4, 9}, {17, 6}, {35, 12}, {70, 8}}) {
    const auto bytes = Noise<unsigned char>(W, H, W, 255);
    const auto wide = Noise<std::uint16_t>(W, H, W, 65535);
    const auto floats = Noise<float>(W, H, W, 1);
    for (double sigma : {0.5, 1.0}) {
      Field want[3];
      {
        ScopedPath forced(&paths.front());
        want[0] = field_support::Streamed(bytes, 20, Sigma(sigma));
        want[1] = field_support::Streamed(wide, 20, Sigma(sigma));
        want[2] = field_support::Streamed(floats, 20, Sigma(sigma));
      }
      for (const detail::EigenPath& path : paths) {
        SCOPED_TRACE(testing::Message() << path.name << " " << W << "x" << H << " sigma " << sigma);
        ScopedPath forced(&path);
        ExpectSameField(field_support::Streamed(bytes, 20, Sigma(sigma)), want[0]);
        ExpectSameField(Concurrent(bytes, 20, 3, Sigma(sigma)), want[0]);
        ExpectSameField(field_support::Streamed(wide, 20, Sigma(sigma)), want[1]);
        ExpectSameField(field_support::Streamed(floats, 20, Sigma(sigma)), want[2]);
      }
    }
  }
}

// Tiles grown by the halo and stitched together give the whole field; the
// halo grows by the gradient's reach, n/2 - 1 beyond the central difference's.
template <class T>
Field Tiled(const Image<T>& im, int tv, int tile, const StrialisSettings& settings, int halo) {
  Field f;
  f.W = im.W;
  f.H = im.H;
  for (auto* map : {&f.theta, &f.vx, &f.vy, &f.conf}) map->assign(im.data.size(), -9);
  for (int ty = 0; ty < im.H; ty += tile)
    for (int tx = 0; tx < im.W; tx += tile) {
      const int x0 = std::max(0, tx - halo), y0 = std::max(0, ty - halo);
      const int x1 = std::min(im.W, tx + tile + halo), y1 = std::min(im.H, ty + tile + halo);
      const int w = x1 - x0, h = y1 - y0;
      std::vector<const T*> rows(static_cast<std::size_t>(h));
      for (int y = 0; y < h; ++y) rows[y] = &im.at(x0, y0 + y);
      std::vector<double> out[4];
      for (auto& o : out) o.assign(static_cast<std::size_t>(w) * h, -9);
      StrialisRegion(rows.data(), w, h, x0, y0, im.W, im.H, tv, out[0].data(), out[1].data(),
                     out[2].data(), out[3].data(), 2, settings);
      std::vector<double>* maps[4] = {&f.theta, &f.vx, &f.vy, &f.conf};
      for (int y = ty; y < std::min(im.H, ty + tile); ++y)
        for (int x = tx; x < std::min(im.W, tx + tile); ++x)
          for (int k = 0; k < 4; ++k)
            (*maps[k])[static_cast<std::size_t>(y) * im.W + x] =
                out[k][static_cast<std::size_t>(y - y0) * w + (x - x0)];
    }
  return f;
}

template <class T>
void ExpectTilesWithTheirHaloGiveTheWholeField(double scale) {
  const Image<T> im = Noise<T>(47, 39, 9, scale);
  for (double sigma : {1.0, 2.0})
    for (int tv : {0, 16}) {
      SCOPED_TRACE(testing::Message() << "sigma " << sigma << " tv " << tv);
      const Field whole = field_support::Flat(im, tv, 1, Sigma(sigma));
      const int halo = StrialisHalo(im.W, im.H, tv, Sigma(sigma));
      for (int tile : {5, 16}) ExpectSameField(Tiled(im, tv, tile, Sigma(sigma), halo), whole);
    }
}

TEST(StrialisScale, TilesWithTheirHaloGiveTheWholeField) {
  ExpectTilesWithTheirHaloGiveTheWholeField<unsigned char>(255);
  ExpectTilesWithTheirHaloGiveTheWholeField<std::uint16_t>(65535);
  ExpectTilesWithTheirHaloGiveTheWholeField<float>(1);
  // 2r + n/2: radius 4 on 47 x 39 at tailleV 16, radius 1 at 0.
  EXPECT_EQ(StrialisHalo(47, 39, 16, Sigma(1)), 10);
  EXPECT_EQ(StrialisHalo(47, 39, 16, Sigma(2)), 16);
  EXPECT_EQ(StrialisHalo(47, 39, 0, Sigma(0.5)), 3);
  EXPECT_EQ(StrialisHalo(47, 39, 16), 9);
  // One sample less of context is not enough at the largest order.
  const Image<unsigned char> im = Noise<unsigned char>(47, 39, 9, 255);
  const Field whole = field_support::Flat(im, 16, 1, Sigma(2));
  const Field short_halo = Tiled(im, 16, 16, Sigma(2), 15);
  EXPECT_FALSE(field_support::SameBits("theta", short_halo.theta, whole.theta, im.W));
}

// Bars at 22.5 degrees, their edges sampled by area: central differences
// pull the angle by more than 4 degrees (pairs of samples two pixels apart
// see an edge at a slant as steeper than it is), Sobel by 1.3, the kernels of
// sigma 1 by 0.6 and less.
template <class T>
Image<T> Bars(int N, double degrees, double period, double lo, double hi) {
  const double beta = degrees * PI / 180;
  Image<T> im(N, N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      double covered = 0;
      for (int sy = 0; sy < 8; ++sy)
        for (int sx = 0; sx < 8; ++sx) {
          const double u =
              (x + (sx + 0.5) / 8) * std::cos(beta) + (y + (sy + 0.5) / 8) * std::sin(beta);
          covered += u / period - std::floor(u / period) < 0.5 ? 1 : 0;
        }
      const double v = lo + (hi - lo) * covered / 64;
      if constexpr (std::is_integral_v<T>)
        im.at(x, y) = static_cast<T>(std::lround(v));
      else
        im.at(x, y) = static_cast<T>(v);
    }
  return im;
}

// The largest angle error, in degrees, away from the border: bars whose
// normal is at beta run along theta = PI - beta.
double LargestError(const Field& f, double degrees, int margin) {
  double worst = 0;
  for (int y = margin; y < f.H - margin; ++y)
    for (int x = margin; x < f.W - margin; ++x) {
      double e = f.At(f.theta, x, y) - (PI - degrees * PI / 180);
      e = std::remainder(e, PI);
      worst = std::max(worst, std::fabs(e) * 180 / PI);
    }
  return worst;
}

template <class T>
void ExpectBarsAtAScaleAreAccurate(double lo, double hi) {
  const int N = 96, tv = 32, margin = 24;
  for (double period : {10.0, 14.0}) {
    SCOPED_TRACE(period);
    const Image<T> bars = Bars<T>(N, 22.5, period, lo, hi);
    const double central = LargestError(field_support::Flat(bars, tv, 1), 22.5, margin);
    const double scaled = LargestError(field_support::Flat(bars, tv, 1, Sigma(1)), 22.5, margin);
    EXPECT_GT(central, 3.5);
    EXPECT_LT(scaled, 0.8);
  }
}

TEST(StrialisScale, BarsAt22Point5DegreesLoseMostOfTheirAngleError) {
  ExpectBarsAtAScaleAreAccurate<unsigned char>(30, 220);
  ExpectBarsAtAScaleAreAccurate<std::uint16_t>(30 * 257, 220 * 257);
  ExpectBarsAtAScaleAreAccurate<float>(0.1, 0.9);
}

// 16-bit samples at order 8 (sigma 1.41) have products up to 2^58.3: a step
// edge of full contrast gives 2.8 times that per row of a window, so windows
// of 49 rows sum to about 2^65.4, past what 64 bits hold. Taken exactly all
// the same: the tensor on the edge is the reference's.
TEST(StrialisScale, WindowSumsBeyond2To63AreExact) {
  const int N = 200, tv = 99;  // radius 24
  Image<std::uint16_t> im(N, N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) im.at(x, y) = x * 10 + y >= N * 5 ? 65535 : 0;
  const Field got = field_support::Streamed(im, tv, Sigma(1.41));
  // The reference by separable exact sums (the direct one is slow here).
  const std::vector<std::int64_t> B = Smoothing(8), D = Derivative(8);
  auto sample = [&](int x, int y) {
    return static_cast<Int128>(im.at(std::clamp(x, 0, N - 1), std::clamp(y, 0, N - 1)));
  };
  std::vector<Int128> p[3];
  for (auto& v : p) v.resize(static_cast<std::size_t>(N) * N);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      Int128 gx = 0, gy = 0;
      for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
          gx += B[i] * D[j] * sample(x + 4 - j, y - 4 + i);
          gy += D[i] * B[j] * sample(x - 4 + j, y + 4 - i);
        }
      const std::size_t at = static_cast<std::size_t>(y) * N + x;
      p[0][at] = gx * gx;
      p[1][at] = gy * gy;
      p[2][at] = gy * gx;
    }
  const int r = 24;
  auto box = [&](const std::vector<Int128>& v, Int128* largest) {
    std::vector<Int128> rows(v.size()), out(v.size());
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        Int128 s = 0;
        for (int j = std::max(0, y - r); j <= std::min(N - 1, y + r); ++j)
          s += v[static_cast<std::size_t>(j) * N + x];
        rows[static_cast<std::size_t>(y) * N + x] = s;
      }
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        Int128 s = 0;
        for (int i = std::max(0, x - r); i <= std::min(N - 1, x + r); ++i)
          s += rows[static_cast<std::size_t>(y) * N + i];
        const Int128 count = (std::min(N - 1, y + r) - std::max(0, y - r) + 1) *
                             static_cast<Int128>(std::min(N - 1, x + r) - std::max(0, x - r) + 1);
        *largest = std::max(*largest, s < 0 ? -s : s);
        out[static_cast<std::size_t>(y) * N + x] = s / count;
      }
    return out;
  };
  Int128 largest = 0;
  std::vector<Int128> m[3];
  for (int k = 0; k < 3; ++k) m[k] = box(box(p[k], &largest), &largest);
  EXPECT_GT(largest, Int128{1} << 64);
  const std::vector<double>* maps[3] = {&got.jxx, &got.jyy, &got.jxy};
  for (int k = 0; k < 3; ++k)
    for (std::size_t i = 0; i < m[k].size(); ++i)
      ASSERT_EQ((*maps[k])[i], static_cast<double>(m[k][i])) << k << " at " << i;
  Field flat = field_support::Flat(im, tv, 3, Sigma(1.41));
  Field streamed_maps = got;
  streamed_maps.jxx = streamed_maps.jyy = streamed_maps.jxy = {};
  ExpectSameField(flat, streamed_maps);
}

// 16-bit samples at order 16 (sigma 2) have products up to 2^89.3, so a
// window of 2^37.7 samples could pass 2^127. The edge on square images is
// between sides 1 887 831 (windows of 471 957^2 samples) and 1 887 832
// (471 959^2): past it the call is refused before any memory is taken; just
// before it the engine goes on to take its memory (here, more than there
// is). The rows are all one row.
TEST(StrialisScale, WindowsWhoseSumsCouldPass2To127AreRefused) {
  struct Ready {};
  const int edge = 1887832;
  const std::vector<std::uint16_t> row(edge);
  const std::vector<const std::uint16_t*> rows(edge, row.data());
  // Whether the engine went ahead: to its memory, or past it to ready.
  auto goes_ahead = [&](int side, double sigma) {
    try {
      StrialisRowsConcurrent(
          rows.data(), side, side, INT_MAX, [](const StrialisRow&) {}, 1, [] { throw Ready{}; },
          Sigma(sigma));
    } catch (const std::bad_alloc&) {
      return true;
    } catch (const Ready&) {
      return true;
    }
    return false;
  };
  EXPECT_THROW(goes_ahead(edge, 2), std::length_error);
#ifndef __SANITIZE_ADDRESS__  // which ends a process that asks for that much memory
  EXPECT_TRUE(goes_ahead(edge - 1, 2));
  // Smaller orders reach far beyond.
  EXPECT_TRUE(goes_ahead(edge, 1.9));
#endif
}

TEST(StrialisScale, BadScalesAreRefusedBeforeAnythingIsRead) {
  const unsigned char pixel = 5;
  const unsigned char* row = &pixel;
  double out = -9;
  for (double sigma : {-0.5, 2.5, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(sigma);
    EXPECT_THROW(StrialisRows(&row, 1, 1, 8, &out, nullptr, nullptr, nullptr, 1, Sigma(sigma)),
                 std::invalid_argument);
    // Refused even where there is nothing to read.
    EXPECT_THROW(StrialisRows(&row, 0, 0, 8, &out, nullptr, nullptr, nullptr, 1, Sigma(sigma)),
                 std::invalid_argument);
    EXPECT_THROW(StrialisRows(
                     &row, 1, 1, 8, [](const StrialisRow&) {}, Sigma(sigma)),
                 std::invalid_argument);
    EXPECT_THROW(StrialisHalo(10, 10, 8, Sigma(sigma)), std::invalid_argument);
    EXPECT_THROW(
        StrialisRegion(&row, 1, 1, 0, 0, 1, 1, 8, &out, nullptr, nullptr, nullptr, 1, Sigma(sigma)),
        std::invalid_argument);
    EXPECT_THROW(Strialis(V2UC{{1, 2}, {3, 4}}, 8, Sigma(sigma)), std::invalid_argument);
  }
  EXPECT_EQ(out, -9);
}

}  // namespace
}  // namespace strialis

// The orientation field of 16-bit and float samples: 16-bit against an exact
// integer reference and against the byte engine, floats against a literal
// long double reference, both against the byte field's directions, and both
// to the bit across worker counts.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "orientation/eigen2x2.h"
#include "orientation/field_support.h"
#include "orientation/strialis.h"
#include "numerics/correct_atan2.h"

namespace strialis {
namespace {

using field_support::Field;
using field_support::Image;

constexpr double PI = 3.141592653589793;

// The window rule: tailleV limited to W/2, H/2 and 0, radius a quarter of
// it, at least 1, below W and H.
int Radius(int W, int H, int tailleV) {
  int tv = std::min(tailleV, W / 2);
  tv = std::min(tv, H / 2);
  tv = std::max(tv, 0);
  int r = std::max(tv / 4, 1);
  r = std::min(r, W - 1);
  return std::min(r, H - 1);
}

// Box means of a map over the windows of radius r cut to the image, by
// summing every window: the literal definition, whatever the cost.
template <class T, class Mean>
std::vector<T> Box(const std::vector<T>& v, int W, int H, int r, Mean mean) {
  std::vector<T> out(v.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      T s = 0;
      std::int64_t count = 0;
      for (int j = std::max(0, y - r); j <= std::min(H - 1, y + r); ++j)
        for (int i = std::max(0, x - r); i <= std::min(W - 1, x + r); ++i) {
          s += v[static_cast<std::size_t>(j) * W + i];
          ++count;
        }
      out[static_cast<std::size_t>(y) * W + x] = mean(s, count);
    }
  return out;
}

// The field of a smoothed integer tensor through the public 2 x 2 functions.
Field IntegerTensorField(const std::vector<std::int64_t>& sxx, const std::vector<std::int64_t>& syy,
                         const std::vector<std::int64_t>& sxy, int W, int H) {
  Field f;
  f.W = W;
  f.H = H;
  for (std::size_t i = 0; i < sxx.size(); ++i) {
    const double a = static_cast<double>(sxx[i]), b = static_cast<double>(syy[i]);
    const double c = static_cast<double>(sxy[i]);
    const double off = sxy[i] == 0 ? 0.1 : c;
    const Mat2x2 m(a, off, off, b);
    const Mat2x2 d = Diag(m);
    const Mat2x2 v = VectP(m);
    double vx = v.A2, vy = v.A4;
    if (vx < 0) {
      vx = -vx;
      vy = -vy;
    }
    f.theta.push_back(vx != 0 && vy != 0 ? platform::CorrectAtan2(vx, vy) : 0.0);
    f.vx.push_back(vx);
    f.vy.push_back(vy);
    f.conf.push_back(d.A1 > 0 && d.A4 > 0 ? std::fabs(d.A1 / d.A4) : 0.0);
    f.jxx.push_back(a);
    f.jyy.push_back(b);
    f.jxy.push_back(c);
  }
  return f;
}

// Gradient products of 16-bit samples in 64-bit integers.
void Products16(const Image<std::uint16_t>& im, std::vector<std::int64_t>* p) {
  const int W = im.W, H = im.H;
  for (auto k = 0; k < 3; ++k) p[k].assign(im.data.size(), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::int64_t gx =
          x > 0 && x < W - 1 ? std::int64_t{im.at(x + 1, y)} - im.at(x - 1, y) : 0;
      const std::int64_t gy =
          y > 0 && y < H - 1 ? std::int64_t{im.at(x, y + 1)} - im.at(x, y - 1) : 0;
      const std::size_t i = static_cast<std::size_t>(y) * W + x;
      p[0][i] = gx * gx;
      p[1][i] = gy * gy;
      p[2][i] = gy * gx;
    }
}

// 16-bit samples: products and means in exact 64-bit integers, truncated
// toward zero, then the eigen step of the public 2 x 2 functions.
Field Reference16(const Image<std::uint16_t>& im, int tailleV) {
  const int W = im.W, H = im.H, r = Radius(W, H, tailleV);
  std::vector<std::int64_t> p[3];
  Products16(im, p);
  auto truncated = [](std::int64_t s, std::int64_t c) { return s / c; };
  auto twice = [&](const std::vector<std::int64_t>& v) {
    return Box(Box(v, W, H, r, truncated), W, H, r, truncated);
  };
  return IntegerTensorField(twice(p[0]), twice(p[1]), twice(p[2]), W, H);
}

// A field in long double, with the conditioning of the eigen step at each
// pixel. The double formulas lose about 2^-52 of trace^2 in the discriminant,
// so l2 loses that over 2 (l1 - l2), at least 2^-52 of the trace, and the
// vector that over n; the tensor's own rounding, well below 2^-44 of its
// trace, moves the vector by that over l1 - l2. The confidence moves by
// either loss over l2 (relative).
struct ExactField {
  Field f;
  std::vector<double> vector_slack, conf_slack;
};

// Float samples in long double: differences with a non-finite operand are 0,
// window sums are plain sums, a zero cross term becomes trace / 2^13 (0.1 for
// a zero tensor).
ExactField ReferenceLD(const Image<float>& im, int tailleV) {
  using LD = long double;
  const int W = im.W, H = im.H, r = Radius(W, H, tailleV);
  const std::size_t n = im.data.size();
  auto diff = [](float a, float b) -> LD {
    return std::isfinite(a) && std::isfinite(b) ? LD{a} - LD{b} : 0;
  };
  std::vector<LD> pxx(n), pyy(n), pxy(n);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const LD gx = x > 0 && x < W - 1 ? diff(im.at(x + 1, y), im.at(x - 1, y)) : 0;
      const LD gy = y > 0 && y < H - 1 ? diff(im.at(x, y + 1), im.at(x, y - 1)) : 0;
      const std::size_t i = static_cast<std::size_t>(y) * W + x;
      pxx[i] = gx * gx;
      pyy[i] = gy * gy;
      pxy[i] = gy * gx;
    }
  auto mean = [](LD s, std::int64_t c) { return s / static_cast<LD>(c); };
  auto twice = [&](const std::vector<LD>& p) { return Box(Box(p, W, H, r, mean), W, H, r, mean); };
  const auto sxx = twice(pxx), syy = twice(pyy), sxy = twice(pxy);
  ExactField e;
  Field& f = e.f;
  f.W = W;
  f.H = H;
  for (std::size_t i = 0; i < n; ++i) {
    const LD A1 = sxx[i], A4 = syy[i];
    const LD trace = A1 + A4;
    const LD A2 = sxy[i] != 0 ? sxy[i] : trace != 0 ? trace / 8192 : LD{0.1};
    const LD t = -A1 - A4;
    const LD d = t * t - 4 * (A4 * A1 - A2 * A2);
    const LD s = d > 0 ? std::sqrt(d) : 0;
    const LD l1 = (s - t) / 2, l2 = (-t - s) / 2;
    const LD len = std::sqrt((A1 - l2) * (A1 - l2) + A2 * A2);
    LD vx = 1, vy = 1;
    if (len != 0) {
      vx = A2 / len;
      vy = (l2 - A1) / len;
    }
    if (vx < 0) {
      vx = -vx;
      vy = -vy;
    }
    f.theta.push_back(vx != 0 && vy != 0 ? static_cast<double>(std::atan2(vx, vy)) : 0.0);
    f.vx.push_back(static_cast<double>(vx));
    f.vy.push_back(static_cast<double>(vy));
    f.conf.push_back(l1 > 0 && l2 > 0 ? static_cast<double>(std::fabs(l1 / l2)) : 0.0);
    f.jxx.push_back(static_cast<double>(A1));
    f.jyy.push_back(static_cast<double>(A4));
    f.jxy.push_back(static_cast<double>(sxy[i]));
    // 2^-52 with a margin of 16.
    const LD lost = std::ldexp(trace, -48) * (l1 > l2 ? std::max<LD>(1, trace / (l1 - l2)) : 1);
    const LD rounded = std::ldexp(trace, -44);
    e.vector_slack.push_back(
        static_cast<double>((len != 0 ? lost / len : 0) + (l1 > l2 ? rounded / (l1 - l2) : 0)));
    e.conf_slack.push_back(l2 > 0 ? static_cast<double>((lost + rounded) / l2) : 0.0);
  }
  return e;
}

// Test images as values in 0 to 1, made into samples of any type.
Image<double> Noise(int W, int H, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Image<double> im(W, H);
  for (double& v : im.data) v = u(rng);
  return im;
}

// Stripes across the direction at angle_deg from the x axis, with noise.
Image<double> Stripes(int W, int H, double angle_deg, double period, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-0.03, 0.03);
  const double a = angle_deg * PI / 180;
  Image<double> im(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      im.at(x, y) =
          0.5 + 0.35 * std::sin(2 * PI * (x * std::cos(a) + y * std::sin(a)) / period) + noise(rng);
  return im;
}

Image<double> Rings(int W, int H, double period, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-0.03, 0.03);
  Image<double> im(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      im.at(x, y) = 0.5 +
                    0.35 * std::sin(2 * PI * std::hypot(x - 0.45 * W, y - 0.55 * H) / period) +
                    noise(rng);
  return im;
}

// Samples of type T: v * scale, rounded for integer types.
template <class T>
Image<T> Samples(const Image<double>& im, double scale) {
  Image<T> out(im.W, im.H);
  for (std::size_t i = 0; i < im.data.size(); ++i) {
    const double v = im.data[i] * scale;
    if constexpr (std::is_floating_point_v<T>)
      out.data[i] = static_cast<T>(v);
    else
      out.data[i] = static_cast<T>(std::lround(std::clamp(v, 0.0, scale)));
  }
  return out;
}

template <class From>
Image<std::uint16_t> As16Bit(const Image<From>& im) {
  Image<std::uint16_t> out(im.W, im.H);
  std::copy(im.data.begin(), im.data.end(), out.data.begin());
  return out;
}

TEST(Strialis16Bit, BytesGivenAs16BitSamplesGiveTheByteFieldToTheBit) {
  const std::pair<int, int> sizes[] = {{1, 1},   {2, 3},   {9, 7},   {31, 17},
                                       {64, 64}, {97, 61}, {128, 5}, {5, 128}};
  const int windows[] = {INT_MIN, 0, 4, 8, 11, 16, 33, 64, 1000};
  for (const auto& [W, H] : sizes)
    for (int kind = 0; kind < 3; ++kind) {
      const Image<double> pattern = kind == 0   ? Noise(W, H, W * 7 + H)
                                    : kind == 1 ? Stripes(W, H, 30, 7, 3)
                                                : Samples<double>(Noise(W, H, 1), 1.0 / 0.6);
      // The last kind clips: runs of 0 and 255, the full byte contrast.
      const Image<unsigned char> bytes = Samples<unsigned char>(pattern, 255);
      const Image<std::uint16_t> wide = As16Bit(bytes);
      for (int tv : windows) {
        SCOPED_TRACE(testing::Message() << W << "x" << H << " kind " << kind << " tv " << tv);
        field_support::ExpectSameField(field_support::Streamed(wide, tv),
                                       field_support::Streamed(bytes, tv));
        field_support::ExpectSameField(field_support::Flat(wide, tv),
                                       field_support::Flat(bytes, tv));
      }
    }
}

TEST(Strialis16Bit, FullRangeSamplesMatchTheExactIntegerReference) {
  // Full-contrast noise and checkers make products near 65535^2 = 2^32 and
  // sums beyond 2^40; 12-bit noise stays small.
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {17, 23}, {40, 33}};
  const int windows[] = {0, 5, 8, 13, 20, 40, 1000};
  for (const auto& [W, H] : sizes) {
    Image<std::uint16_t> images[3] = {Samples<std::uint16_t>(Noise(W, H, 5), 65535),
                                      Image<std::uint16_t>(W, H),
                                      Samples<std::uint16_t>(Noise(W, H, 6), 4095)};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) images[1].at(x, y) = (x / 2 + y) % 2 ? 65535 : 0;
    for (const auto& im : images)
      for (int tv : windows) {
        SCOPED_TRACE(testing::Message()
                     << W << "x" << H << " tv " << tv << " sample " << im.data[0]);
        field_support::ExpectSameField(field_support::Streamed(im, tv), Reference16(im, tv));
      }
  }
}

// Box means through a 64-bit integral image, truncated toward zero: another
// road to the same integers, fast enough for large images (whose sums here
// stay below 2^63).
std::vector<std::int64_t> IntegralBox(const std::vector<std::int64_t>& v, int W, int H, int r) {
  const std::size_t stride = static_cast<std::size_t>(W) + 1;
  std::vector<std::int64_t> S(stride * (static_cast<std::size_t>(H) + 1), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      S[(y + 1) * stride + x + 1] = v[static_cast<std::size_t>(y) * W + x] +
                                    S[(y + 1) * stride + x] + S[y * stride + x + 1] -
                                    S[y * stride + x];
  std::vector<std::int64_t> out(v.size());
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::size_t x1 = std::max(0, x - r), x2 = std::min(W, x + r + 1);
      const std::size_t y1 = std::max(0, y - r), y2 = std::min(H, y + r + 1);
      const std::int64_t sum =
          S[y2 * stride + x2] - S[y1 * stride + x2] - S[y2 * stride + x1] + S[y1 * stride + x1];
      out[static_cast<std::size_t>(y) * W + x] =
          sum / static_cast<std::int64_t>((x2 - x1) * (y2 - y1));
    }
  return out;
}

// Windows of more than 524 305 samples can hold sums of 16-bit products
// beyond 2^51, out of reach of the paired conversions: their means go one at
// a time. 2896 x 2896 at tailleV 1448 (radius 362, windows of 725^2) of 2 x 2
// full-contrast checkers, where every inner product is +-65535^2: the full
// windows sum to more than 2^51.
TEST(Strialis16Bit, WindowsWithSumsBeyond2To51MatchTheReferenceExhaustive) {
  const int n = 2896, tv = 1448, r = 362;
  Image<std::uint16_t> im(n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) im.at(x, y) = (x / 2 + y / 2) % 2 ? 65535 : 0;
  std::vector<std::int64_t> p[3];
  Products16(im, p);
  std::vector<std::int64_t> s[3];
  for (int k = 0; k < 3; ++k) s[k] = IntegralBox(IntegralBox(p[k], n, n, r), n, n, r);
  const std::int64_t centre = s[0][static_cast<std::size_t>(n / 2) * n + n / 2];
  ASSERT_EQ(centre, 4294836225);  // every product of the centre's windows
  const Field want = IntegerTensorField(s[0], s[1], s[2], n, n);
  field_support::ExpectSameField(field_support::Streamed(im, tv), want);
  field_support::ExpectSameField(field_support::Flat(im, tv, 2), want);
}

// A window so large that 2^31 samples of 65535^2 could pass 2^63 is refused
// before any row is read (the rows here are all one short row).
TEST(Strialis16Bit, WindowsWhoseSumsCouldOverflowAreRefused) {
  const int side = 186000;  // tailleV up to 93000: radius 23250, window 46501^2 > 2^31
  const std::vector<std::uint16_t> row(side);
  const std::vector<const std::uint16_t*> rows(side, row.data());
  double out = 0;
  EXPECT_THROW(StrialisRows(rows.data(), side, side, INT_MAX, &out, nullptr, nullptr, nullptr),
               std::length_error);
  bool ready = false;
  EXPECT_THROW(
      StrialisRowsConcurrent(
          rows.data(), side, side, 93000, [](const StrialisRow&) {}, 2, [&] { ready = true; }),
      std::length_error);
  EXPECT_FALSE(ready);
  // A small part of such an image with such a window is refused too.
  EXPECT_THROW(StrialisRegion(rows.data(), 5, 5, 1000, 1000, side, side, 93000, &out, nullptr,
                              nullptr, nullptr),
               std::length_error);
}

// Field values near the exact ones: the tensor within 1e-12 of its trace; the
// vector, the angle and the confidence (relative) within 1e-12 plus what the
// eigen formulas lose where the pixel's tensor makes them ill-conditioned.
void ExpectNear(const Field& got, const ExactField& exact) {
  const Field& want = exact.f;
  for (int y = 0; y < want.H; ++y)
    for (int x = 0; x < want.W; ++x) {
      SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
      const std::size_t i = static_cast<std::size_t>(y) * want.W + x;
      const double trace = want.jxx[i] + want.jyy[i];
      for (auto map : {&Field::jxx, &Field::jyy, &Field::jxy})
        ASSERT_NEAR((got.*map)[i], (want.*map)[i], 1e-12 * trace);
      const double slack = 1e-12 + exact.vector_slack[i];
      ASSERT_NEAR(got.vx[i], want.vx[i], slack);
      ASSERT_NEAR(got.vy[i], want.vy[i], slack);
      ASSERT_NEAR(got.theta[i], want.theta[i], 2 * slack);
      ASSERT_NEAR(got.conf[i], want.conf[i], (1e-12 + exact.conf_slack[i]) * want.conf[i]);
    }
}

TEST(StrialisFloat, MatchesALongDoubleReferenceOnSmallImages) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {9, 7}, {23, 17}, {40, 31}};
  const int windows[] = {0, 5, 8, 13, 21, 40, 1000};
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const auto& [W, H] : sizes) {
    const Image<double> noise = Noise(W, H, W * 100 + H);
    Image<float> holes = Samples<float>(noise, 1);
    for (std::size_t i = 0; i < holes.data.size(); i += 7) holes.data[i] = i % 3 ? nan : -inf;
    const Image<float> images[] = {
        Samples<float>(noise, 1),                    // 0 to 1
        Samples<float>(noise, 65535),                // 0 to 65535
        Samples<float>(noise, 1e-30),                // tiny
        Samples<float>(Stripes(W, H, 20, 6, 1), 1),  // structure with noise
        holes,
    };
    for (std::size_t k = 0; k < std::size(images); ++k)
      for (int tv : windows) {
        SCOPED_TRACE(testing::Message() << W << "x" << H << " image " << k << " tv " << tv);
        ExpectNear(field_support::Streamed(images[k], tv), ReferenceLD(images[k], tv));
      }
  }
}

TEST(StrialisFloat, NonFiniteSamplesLeaveNoEdges) {
  // Holes in a uniform image: every difference next to a hole is 0, so the
  // field is the uniform one, bit for bit, and no NaN reaches it.
  const int W = 30, H = 20;
  const Image<float> uniform(W, H, 0.25f);
  Image<float> holes = uniform;
  const std::pair<int, int> at[] = {{0, 0}, {5, 5}, {6, 5}, {29, 19}, {15, 0}, {0, 12}};
  holes.at(0, 0) = std::numeric_limits<float>::quiet_NaN();
  holes.at(5, 5) = std::numeric_limits<float>::infinity();
  holes.at(6, 5) = -std::numeric_limits<float>::infinity();
  holes.at(29, 19) = -std::numeric_limits<float>::quiet_NaN();
  holes.at(15, 0) = std::numeric_limits<float>::signaling_NaN();
  holes.at(0, 12) = std::numeric_limits<float>::quiet_NaN();
  for (int tv : {0, 8, 21}) {
    SCOPED_TRACE(tv);
    const Field f = field_support::Streamed(holes, tv);
    field_support::ExpectSameField(f, field_support::Streamed(uniform, tv));
    for (double v : f.theta) ASSERT_NEAR(v, 3 * PI / 4, 1e-15);
  }
  const auto rows = holes.Rows();
  EXPECT_EQ(NonFiniteSamples(rows.data(), W, H), static_cast<std::int64_t>(std::size(at)));
  EXPECT_EQ(NonFiniteSamples(rows.data(), W, 3), 2);  // rows 0 to 2 only
  const auto clean = uniform.Rows();
  EXPECT_EQ(NonFiniteSamples(clean.data(), W, H), 0);
  EXPECT_EQ(NonFiniteSamples(nullptr, W, H), 0);
  EXPECT_EQ(NonFiniteSamples(rows.data(), 0, H), 0);
}

TEST(StrialisFloat, DirectionsDoNotDependOnTheScaleOfTheData) {
  // Stripes down and across an image of values in 0 to 1: a zero cross term
  // must not tip them over as a fixed 0.1 would. Scaling by 2^16 scales every
  // sum exactly, so the field keeps its bits.
  struct Case {
    double angle_deg;  // of the grey-level change
    double theta_min, theta_max;
  };
  const Case cases[] = {{0, PI - 1e-3, PI}, {90, PI / 2, PI / 2 + 1e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle_deg);
    Image<double> clean(60, 60);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x)
        clean.at(x, y) = 0.5 + 0.4 * std::sin(0.7 * (c.angle_deg == 0 ? x : y));
    const Image<float> unit = Samples<float>(clean, 1);
    const Field f = field_support::Flat(unit, 8);
    for (int y = 10; y < 50; ++y)
      for (int x = 10; x < 50; ++x) {
        ASSERT_GT(f.At(f.theta, x, y), c.theta_min) << x << ", " << y;
        ASSERT_LT(f.At(f.theta, x, y), c.theta_max) << x << ", " << y;
        ASSERT_EQ(f.At(f.conf, x, y), 0.0);
      }
    field_support::ExpectSameField(field_support::Flat(Samples<float>(clean, 65536), 8), f);
  }
  // Scaling keeps the bits of any field, not only of stripes, and scales the
  // tensor by exactly 2^32.
  const Image<double> noise = Noise(37, 29, 4);
  const Field unit = field_support::Streamed(Samples<float>(noise, 1), 13);
  Field scaled = field_support::Streamed(Samples<float>(noise, 65536), 13);
  for (auto map : {&Field::jxx, &Field::jyy, &Field::jxy})
    for (std::size_t i = 0; i < unit.jxx.size(); ++i)
      ASSERT_EQ((scaled.*map)[i], (unit.*map)[i] * 4294967296.0) << i;
  scaled.jxx.clear();
  field_support::ExpectSameField(scaled, unit);
  // A uniform image gives the byte engine's uniform field.
  field_support::ExpectSameField(field_support::Streamed(Image<float>(13, 9, 0.5f), 8),
                                 field_support::Streamed(Image<unsigned char>(13, 9, 128), 8));
}

// The mean direction, in degrees in [0, 180), of the doubled angles of a
// rectangle of the field; order is the length of that mean, 0 to 1.
double DominantDegrees(const Field& f, int x0, int y0, int x1, int y1, double* order) {
  double c = 0, s = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      c += std::cos(2 * f.At(f.theta, x, y));
      s += std::sin(2 * f.At(f.theta, x, y));
    }
  *order = std::hypot(c, s) / ((x1 - x0) * (y1 - y0));
  double deg = std::atan2(s, c) / 2 * 180 / PI;
  return deg < 0 ? deg + 180 : deg;
}

double AngleGap(double a, double b) {
  return std::fabs(std::remainder(a - b, 180.0));
}

// The fields of one pattern in 12-bit, 16-bit, float 0-1 and float 0-65535
// samples have the byte field's directions: over the whole of a stripe image,
// over each patch of a ring image.
TEST(StrialisDepths, StripesAndRingsKeepTheirDirectionAtEveryDepth) {
  const int n = 160, tv = 16, margin = 12;
  std::vector<Image<double>> patterns;
  for (double angle : {0.0, 30.0, 75.0, 90.0, 135.0, 160.0})
    patterns.push_back(Stripes(n, n, angle, 9, static_cast<unsigned>(angle)));
  patterns.push_back(Rings(n, n, 11, 1));
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const Image<double>& pattern = patterns[p];
    const Field bytes = field_support::Flat(Samples<unsigned char>(pattern, 255), tv);
    const Field others[] = {
        field_support::Flat(Samples<std::uint16_t>(pattern, 4095), tv),
        field_support::Flat(Samples<std::uint16_t>(pattern, 65535), tv),
        field_support::Flat(Samples<float>(pattern, 1), tv),
        field_support::Flat(Samples<float>(pattern, 65535), tv),
    };
    const char* names[] = {"12-bit", "16-bit", "float 0-1", "float 0-65535"};
    const bool rings = p + 1 == patterns.size();
    const int patch = rings ? 34 : n - 2 * margin;
    int compared = 0;
    for (int y0 = margin; y0 + patch <= n - margin; y0 += patch)
      for (int x0 = margin; x0 + patch <= n - margin; x0 += patch) {
        double order;
        const double want = DominantDegrees(bytes, x0, y0, x0 + patch, y0 + patch, &order);
        if (order < 0.3) continue;  // no direction to speak of
        ++compared;
        for (int k = 0; k < 4; ++k) {
          double other_order;
          const double got =
              DominantDegrees(others[k], x0, y0, x0 + patch, y0 + patch, &other_order);
          EXPECT_LT(AngleGap(got, want), 0.5)
              << "pattern " << p << ", " << names[k] << ", patch at " << x0 << ", " << y0 << ": "
              << got << " instead of " << want;
        }
      }
    EXPECT_GE(compared, rings ? 10 : 1);
  }
}

// Stripes of rows on several workers: the bits of the single ordered pass for
// any count, including more workers than rows and stripes thinner than a
// window, for the flat and the concurrent forms.
template <class T>
void ExpectEveryWorkerCountAlike(const Image<T>& im, int tv) {
  const Field single = field_support::Streamed(im, tv);
  const auto rows = im.Rows();
  const int W = im.W, H = im.H;
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message()
                 << W << "x" << H << " tv " << tv << ", " << workers << " workers");
    field_support::ExpectSameField(field_support::Flat(im, tv, workers), single);
    Field c = single;
    std::vector<std::atomic<int>> seen(static_cast<std::size_t>(H));
    std::atomic<bool> ready{false}, early{false};
    StrialisRowsConcurrent(
        rows.data(), W, H, tv,
        [&](const StrialisRow& row) {
          if (!ready) early = true;
          ++seen[static_cast<std::size_t>(row.y)];
          const std::size_t at = static_cast<std::size_t>(row.y) * W;
          std::copy_n(row.theta, W, c.theta.begin() + at);
          std::copy_n(row.conf, W, c.conf.begin() + at);
          std::copy_n(row.jxx, W, c.jxx.begin() + at);
          std::copy_n(row.jxy, W, c.jxy.begin() + at);
        },
        workers, [&] { ready = true; });
    EXPECT_FALSE(early);
    for (int y = 0; y < H; ++y) EXPECT_EQ(seen[y], 1) << y;
    field_support::ExpectSameField(c, single);
  }
}

TEST(StrialisDepths, EveryWorkerCountGivesTheSameBits) {
  const std::pair<int, int> sizes[] = {{97, 61}, {40, 7}, {3, 2}, {130, 258}};
  for (const auto& [W, H] : sizes)
    for (int tv : {0, 13, 32, 1000}) {
      const Image<double> pattern = Rings(W, H, 7, static_cast<unsigned>(W * H + tv));
      ExpectEveryWorkerCountAlike(Samples<std::uint16_t>(pattern, 65535), tv);
      ExpectEveryWorkerCountAlike(Samples<float>(pattern, 1), tv);
    }
}

TEST(StrialisDepths, NothingHappensWithoutPixels) {
  double out = -9;
  const std::uint16_t wide = 5;
  const float real = 5;
  const std::uint16_t* wide_row = &wide;
  const float* real_row = &real;
  for (auto [W, H] : {std::pair{0, 1}, {1, 0}, {-4, -4}}) {
    StrialisRows(&wide_row, W, H, 8, &out, &out, &out, &out);
    StrialisRows(&real_row, W, H, 8, &out, &out, &out, &out);
  }
  StrialisRows(static_cast<const std::uint16_t* const*>(nullptr), 1, 1, 8, &out, &out, &out, &out);
  StrialisRows(static_cast<const float* const*>(nullptr), 1, 1, 8, &out, &out, &out, &out);
  EXPECT_EQ(out, -9);
}

}  // namespace
}  // namespace strialis

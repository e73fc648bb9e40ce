/*
 * Checks OrientationPreview against SlowPreview, a pixel-by-pixel reference. In the reference
 * every pixel is first halved. Then, in each block of half size h = Taille/2 centred on a grid
 * stepped by 2h, each pixel whose angle from the centre lies strictly within 1/distance of the
 * centre's theta becomes 255. PreviewBlockCentres gives that grid, and DrawOrientationPreview must
 * draw the same picture in place from the centre angles alone.
 */
#include "driver/preview.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "numerics/correct_atan2.h"

namespace strialis {
namespace {

constexpr double kPi = 3.141592653589793;

// The rule as written, over every pixel of every block: the reference that the
// strip-limited renderer must reproduce exactly.
V2UC SlowPreview(const V2UC& Im, const V2D& theta, int Taille) {
  const int H = GetH(Im), W = GetW(Im);
  V2UC out = CreateV2UC(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) out[y][x] = Im[y][x] >> 1;
  const int h = Taille / 2;
  // Taille 1, 0 or negative gives h < 1, so the image is only halved.
  if (h < 1) return out;
  // The centres start at h and stay below H - h and W - h.
  for (int y0 = h; y0 < H - h; y0 += 2 * h)
    for (int x0 = h; x0 < W - h; x0 += 2 * h) {
      const double tc = theta[y0][x0];
      for (int dy = -h; dy < h; ++dy)
        for (int dx = -h; dx < h; ++dx) {
          // dy is negated because rows grow downward, so theta pi/2 draws a ray upward.
          const double ang = platform::CorrectAtan2(-dy, dx);
          // The centre gets zero tolerance, and the open interval is then empty, so the centre
          // pixel is never marked.
          const double tol = (dx == 0 && dy == 0) ? 0.0 : 1.0 / std::sqrt(dx * dx + dy * dy);
          if (tc - tol < ang && ang < tc + tol) out[y0 + dy][x0 + dx] = 255;
        }
    }
  return out;
}

std::vector<std::pair<int, int>> Marks(const V2UC& p) {
  std::vector<std::pair<int, int>> m;
  for (int y = 0; y < GetH(p); ++y)
    for (int x = 0; x < GetW(p); ++x)
      if (p[y][x] == 255) m.emplace_back(y, x);
  return m;
}

using Marked = std::vector<std::pair<int, int>>;

TEST(OrientationPreview, RaysOfSmallBlocks) {
  struct Row {
    const char* name;
    int size;
    int taille;
    double theta;
    Marked expected;  // (y, x)
  };
  // For "vertical h2", h is 2 and the only centre is (2, 2). dx = 0 with dy = -2 or -1 gives an
  // angle of pi/2, so (0,2) and (1,2) are marked. dy stops at h - 1, so the downward half is never
  // drawn.
  const Row rows[] = {
      {"vertical h2", 8, 4, kPi / 2, {{0, 2}, {1, 2}}},
      {"horizontal left h2", 8, 4, kPi, {{2, 0}, {2, 1}}},
      {"just above zero h2", 8, 4, 1e-9, {{2, 3}}},
      {"vertical h4", 12, 8, kPi / 2, {{0, 4}, {1, 4}, {2, 4}, {3, 4}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const V2UC im = CreateV2UC(r.size, r.size);
    const V2D th = CreateV2D(r.size, r.size, r.theta);
    EXPECT_EQ(Marks(OrientationPreview(im, th, r.taille)), r.expected);
  }
}

TEST(OrientationPreview, BackgroundIsHalfBrightnessAndOnlyMarksReach255) {
  V2UC im = CreateV2UC(3, 2);
  im[0] = {255, 1, 200};
  im[1] = {0, 254, 17};
  const V2UC out = OrientationPreview(im, CreateV2D(3, 2, 1.0), 4);
  // Halving maps 255 to 127, 200 to 100 and 17 to 8. The 3-by-2 image holds no block centre, so
  // nothing reaches 255.
  EXPECT_EQ(out, (V2UC{{127, 0, 100}, {0, 127, 8}}));
}

TEST(PreviewBlockCentres, TileFromTheTopLeftWithoutReachingTheLastRowOrColumn) {
  const PreviewCentres c = PreviewBlockCentres(8, 13, 4);
  EXPECT_EQ(c.xs, std::vector<int>{2});  // 6 is not below 8 - 2
  // With H 13 and h 2 the centres are 2, 6 and 10, all below 11.
  EXPECT_EQ(c.ys, (std::vector<int>{2, 6, 10}));
  EXPECT_TRUE(PreviewBlockCentres(8, 13, 1).xs.empty());
  EXPECT_TRUE(PreviewBlockCentres(3, 100, 4).ys.empty());  // no column: no block at all
  EXPECT_TRUE(PreviewBlockCentres(100, 100, INT_MAX).ys.empty());
}

TEST(OrientationPreview, HalfSizeBelowOneOrTooLargeDrawsNoRay) {
  V2UC im = CreateV2UC(9, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) im[y][x] = static_cast<unsigned char>(30 * y + x);
  const V2D th = CreateV2D(9, 7, kPi / 2);
  for (int taille : {1, 0, -1, -7, 7, 8, 100, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(taille);
    EXPECT_EQ(OrientationPreview(im, th, taille), SlowPreview(im, th, taille));
  }
  EXPECT_TRUE(Marks(OrientationPreview(im, th, 1)).empty());
}

TEST(OrientationPreview, MatchesEveryPixelRuleOnRandomAngles) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(0.0, kPi);
  // The special angles sit at or beyond the edges of 0 to pi, where the fast renderer and the
  // reference are most likely to disagree. Every seventh pixel gets one of them.
  const double special[] = {kPi, kPi / 2, kPi / 4, 3 * kPi / 4, 1e-12, std::nextafter(kPi, 0.0),
                            0.0, -0.3,    4.0};
  for (int taille : {2, 3, 4, 5, 8, 13, 20, 33, 64}) {
    // Adding taille to the width changes where the last column of blocks falls.
    const int W = 150 + taille, H = 140;
    V2UC im = CreateV2UC(W, H);
    V2D th = CreateV2D(W, H);
    int k = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        im[y][x] = static_cast<unsigned char>(rng());
        th[y][x] = (k++ % 7 == 0) ? special[k % 9] : angle(rng);
      }
    SCOPED_TRACE(taille);
    const V2UC fast = OrientationPreview(im, th, taille);
    ASSERT_EQ(fast, SlowPreview(im, th, taille));
    // Drawn in place from the centre angles alone: the same picture.
    const PreviewCentres c = PreviewBlockCentres(W, H, taille);
    V2UC in_place = im;
    // The callback receives row index i into ys and column index j into xs.
    DrawOrientationPreview(in_place, taille, [&](int i, int j) { return th[c.ys[i]][c.xs[j]]; });
    ASSERT_EQ(in_place, fast);
  }
}

}  // namespace
}  // namespace strialis

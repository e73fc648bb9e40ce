// The region form for tiled callers: tiles computed with their halo and
// stitched together give the whole image's field to the bit, for every
// sample type, including tiles smaller than the halo.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "orientation/field_support.h"
#include "orientation/strialis.h"

namespace strialis {
namespace {

using field_support::Field;
using field_support::Image;

// Curved stripes with noise, spread over the sample type's range.
template <class T>
Image<T> Pattern(int W, int H, double scale, unsigned seed) {
  // Seeding from the caller's value makes each image repeatable, so the whole and tiled runs read
  // the same samples.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  Image<T> im(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The wave stays within 0.1 to 0.9 and the noise adds at most 0.05 either way, so v lies in
      // 0.05 to 0.95 before scaling.
      const double v =
          0.5 + 0.4 * std::sin(0.04 * (x * x + 2.0 * y * y) / (1.0 + W) + 0.3 * x) + noise(rng);
      // Floats take v times scale as it is, so a negative scale gives negative samples; integers
      // are clamped to 0..1 and rounded, so they stay within 0..scale.
      if constexpr (std::is_floating_point_v<T>)
        im.at(x, y) = static_cast<T>(v * scale);
      else
        im.at(x, y) = static_cast<T>(std::lround(std::clamp(v, 0.0, 1.0) * scale));
    }
  return im;
}

// Cuts the image into tiles of tw x th, computes each from the tile grown by
// the halo (cut to the image), and stitches the tiles' own pixels together.
template <class T>
Field Tiled(const Image<T>& im, int tailleV, int tw, int th, int workers) {
  const int halo = StrialisHalo(im.W, im.H, tailleV);
  Field f;
  f.W = im.W;
  f.H = im.H;
  // Every map starts at -9, so a pixel that no tile writes shows up as a mismatch against the
  // whole field.
  for (auto* map : {&f.theta, &f.vx, &f.vy, &f.conf}) map->assign(im.data.size(), -9);
  for (int ty = 0; ty < im.H; ty += th)
    for (int tx = 0; tx < im.W; tx += tw) {
      // The tile is grown by the halo on each side and cut to the image; for example tx = 56, tw =
      // 7 on a width of 61 with halo 3 gives x0 = 53 and x1 = 61.
      const int x0 = std::max(0, tx - halo), y0 = std::max(0, ty - halo);
      const int x1 = std::min(im.W, tx + tw + halo), y1 = std::min(im.H, ty + th + halo);
      const int w = x1 - x0, h = y1 - y0;
      std::vector<const T*> rows(static_cast<std::size_t>(h));
      // Each row pointer starts at column x0 of the whole image, so the region reads its samples
      // in place.
      for (int y = 0; y < h; ++y) rows[y] = &im.at(x0, y0 + y);
      std::vector<double> out[4];
      for (auto& o : out) o.assign(static_cast<std::size_t>(w) * h, -9);
      // The region's origin and the whole image's size are passed along with the region.
      StrialisRegion(rows.data(), w, h, x0, y0, im.W, im.H, tailleV, out[0].data(), out[1].data(),
                     out[2].data(), out[3].data(), workers);
      std::vector<double>* maps[4] = {&f.theta, &f.vx, &f.vy, &f.conf};
      // Only the tile's own pixels are copied, cut to the image; the halo's outputs are dropped.
      for (int y = ty; y < std::min(im.H, ty + th); ++y)
        for (int x = tx; x < std::min(im.W, tx + tw); ++x)
          for (int k = 0; k < 4; ++k)
            (*maps[k])[static_cast<std::size_t>(y) * im.W + x] =
                out[k][static_cast<std::size_t>(y - y0) * w + (x - x0)];
    }
  return f;
}

template <class T>
void ExpectTilesMatchTheWholeImage(double scale) {
  // A single column and a single row are among the images.
  const std::pair<int, int> images[] = {{61, 47}, {1, 9}, {23, 1}};
  // Tiles of 1000 are larger than every image, so the whole image is one tile; tiles of 3 x 5 are
  // smaller than the halo at the larger windows.
  const std::pair<int, int> tiles[] = {{3, 5}, {7, 7}, {16, 11}, {1000, 1000}};
  for (const auto& [W, H] : images) {
    const Image<T> im = Pattern<T>(W, H, scale, static_cast<unsigned>(W * H));
    // Windows of 40 and 1000 exceed half of every image.
    for (int tv : {0, 9, 21, 40, 1000}) {
      const Field whole = field_support::Flat(im, tv);
      for (const auto& [tw, th] : tiles)
        for (int workers : {1, 3}) {
          SCOPED_TRACE(testing::Message() << W << "x" << H << " tv " << tv << ", tiles " << tw
                                          << "x" << th << ", " << workers << " workers");
          field_support::ExpectSameField(Tiled(im, tv, tw, th, workers), whole);
        }
    }
  }
}

TEST(StrialisRegion, TilesWithTheirHaloGiveTheWholeFieldForBytes) {
  ExpectTilesMatchTheWholeImage<unsigned char>(255);
}

TEST(StrialisRegion, TilesWithTheirHaloGiveTheWholeFieldFor16Bit) {
  ExpectTilesMatchTheWholeImage<std::uint16_t>(65535);
}

TEST(StrialisRegion, TilesWithTheirHaloGiveTheWholeFieldForFloats) {
  ExpectTilesMatchTheWholeImage<float>(1);
  ExpectTilesMatchTheWholeImage<float>(-3e4);
}

// Every row quantity the whole image's row form delivers (angle, vector,
// confidence and the smoothed tensor) at each pixel of a field.
struct Rows {
  // This is the row stride of every map in v.
  int W = 0;
  std::vector<double> v[7];
  // Columns x_from..x_to of the row land at x + x_shift in row r.y + y_shift, which turns region
  // coordinates into image coordinates.
  void Take(const StrialisRow& r, int x_from, int x_to, int x_shift, int y_shift) {
    const double* src[7] = {r.theta, r.vx, r.vy, r.conf, r.jxx, r.jyy, r.jxy};
    for (int k = 0; k < 7; ++k)
      for (int x = x_from; x < x_to; ++x)
        v[k][static_cast<std::size_t>(r.y + y_shift) * W + (x + x_shift)] = src[k][x];
  }
};

template <class T>
void ExpectTileRowsMatchTheWholeImage(double scale) {
  const int W = 53, H = 41, tv = 17;
  const Image<T> im = Pattern<T>(W, H, scale, 7u);
  const auto all_rows = im.Rows();
  Rows whole, tiled;
  for (Rows* f : {&whole, &tiled}) {
    f->W = W;
    for (auto& m : f->v) m.assign(static_cast<std::size_t>(W) * H, -9);
  }
  StrialisRowsConcurrent(
      all_rows.data(), W, H, tv, [&](const StrialisRow& r) { whole.Take(r, 0, W, 0, 0); }, 2);
  const int halo = StrialisHalo(W, H, tv);
  const int tw = 10, th = 6;
  for (int ty = 0; ty < H; ty += th)
    for (int tx = 0; tx < W; tx += tw) {
      const int x0 = std::max(0, tx - halo), y0 = std::max(0, ty - halo);
      const int x1 = std::min(W, tx + tw + halo), y1 = std::min(H, ty + th + halo);
      std::vector<const T*> rows(static_cast<std::size_t>(y1 - y0));
      for (int y = y0; y < y1; ++y) rows[y - y0] = &im.at(x0, y);
      // The mutex serializes the callback's writes to tiled across the three workers.
      std::mutex m;
      StrialisRegionConcurrent(
          rows.data(), x1 - x0, y1 - y0, x0, y0, W, H, tv,
          [&](const StrialisRow& r) {
            // r.y counts rows of the region, so adding y0 gives the image row.
            const int y = r.y + y0;
            // Rows outside the tile's own rows are dropped, as are the halo rows above and below.
            if (y < ty || y >= std::min(H, ty + th)) return;
            const std::lock_guard<std::mutex> lock(m);
            // The columns are the tile's own columns, counted from the region's left edge.
            tiled.Take(r, tx - x0, std::min(W, tx + tw) - x0, x0, y0);
          },
          3);
    }
  // Bit patterns are compared, so NaNs match each other and -0 differs from +0.
  for (int k = 0; k < 7; ++k)
    for (std::size_t i = 0; i < whole.v[k].size(); ++i)
      ASSERT_EQ(std::bit_cast<std::uint64_t>(tiled.v[k][i]),
                std::bit_cast<std::uint64_t>(whole.v[k][i]))
          << "quantity " << k << " at " << i % W << ", " << i / W;
}

TEST(StrialisRegion, TileRowsCarryTheWholeImagesTensor) {
  ExpectTileRowsMatchTheWholeImage<unsigned char>(255);
  ExpectTileRowsMatchTheWholeImage<std::uint16_t>(65535);
  ExpectTileRowsMatchTheWholeImage<float>(1);
}

// The window is first cut to half the smaller side: 1000 on 100 x 80 becomes 40, and INT_MAX on
// 4096 x 4096 becomes 2048, which gives radius 512 and halo 1025.
TEST(StrialisRegion, TheHaloIsTwiceTheRadiusPlusOne) {
  EXPECT_EQ(StrialisHalo(100, 80, 32), 17);    // radius 8
  EXPECT_EQ(StrialisHalo(100, 80, 1000), 21);  // 40 (H/2): radius 10
  EXPECT_EQ(StrialisHalo(20, 10, 100), 3);     // radius 1
  EXPECT_EQ(StrialisHalo(1, 50, 32), 1);       // radius 0: one column
  EXPECT_EQ(StrialisHalo(4096, 4096, INT_MAX), 1025);
  // An empty or negative image size yields a halo of 0.
  EXPECT_EQ(StrialisHalo(0, 50, 32), 0);
  EXPECT_EQ(StrialisHalo(50, -1, 32), 0);
}

TEST(StrialisRegion, PartsOutsideTheImageAreRefusedAndEmptyPartsIgnored) {
  const Image<float> im(10, 10, 1.0f);
  const auto rows = im.Rows();
  std::vector<double> out(100, -9);
  struct Case {
    int w, h, x0, y0, W, H;
  };
  // These cases cover regions one past the right or bottom edge, negative origins, images narrower
  // than the region, an empty image, and an origin at INT_MAX, where x0 + w would overflow int.
  const Case outside[] = {{10, 10, 1, 0, 10, 10},    {10, 10, 0, 1, 10, 10}, {5, 5, -1, 0, 10, 10},
                          {5, 5, 0, -1, 10, 10},     {5, 5, 0, 0, 4, 10},    {5, 5, 0, 0, 10, 0},
                          {2, 2, INT_MAX, 0, 10, 10}};
  for (const Case& c : outside)
    EXPECT_THROW(StrialisRegion(rows.data(), c.w, c.h, c.x0, c.y0, c.W, c.H, 8, out.data(), nullptr,
                                nullptr, nullptr),
                 std::invalid_argument)
        << c.w << "x" << c.h << " at " << c.x0 << ", " << c.y0 << " of " << c.W << "x" << c.H;
  // Empty regions of width or height zero return without throwing.
  StrialisRegion(rows.data(), 0, 10, 0, 0, 10, 10, 8, out.data(), nullptr, nullptr, nullptr);
  StrialisRegion(rows.data(), 10, 0, 0, 0, 10, 10, 8, out.data(), nullptr, nullptr, nullptr);
  // A null row array is accepted here as well.
  StrialisRegion(static_cast<const float* const*>(nullptr), 10, 10, 0, 0, 10, 10, 8, out.data(),
                 nullptr, nullptr, nullptr);
  // None of the accepted calls may have written any output.
  for (double v : out) EXPECT_EQ(v, -9);
}

}  // namespace
}  // namespace strialis

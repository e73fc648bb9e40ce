// Grey images of known structure for the analysis tests: stripes at a chosen
// display angle, uniform noise, and four quadrants of stripes.
#pragma once

#include <cmath>
#include <cstdint>

#include "containers/grids.h"

namespace strialis::testing {

// Stripes running along the display angle deg (counter-clockwise from the
// horizontal, up positive) with the given period in pixels.
inline unsigned char StripeLevel(int x, int y, double deg, double period) {
  const double a = deg * 3.141592653589793 / 180;
  // The grey level changes across the stripes only, along (sin a, cos a) in
  // image axes (y down).
  const double phase = (x * std::sin(a) + y * std::cos(a)) / period;
  return static_cast<unsigned char>(
      std::lround(127.5 + 100 * std::sin(2 * 3.141592653589793 * phase)));
}

inline V2UC Stripes(int W, int H, double deg, double period = 8) {
  V2UC im = CreateV2UC(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) im[y][x] = StripeLevel(x, y, deg, period);
  return im;
}

// Uniform noise from a fixed seed.
inline V2UC Noise(int W, int H, std::uint64_t seed = 12345) {
  V2UC im = CreateV2UC(W, H);
  for (auto& row : im)
    for (auto& px : row) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      px = static_cast<unsigned char>(seed >> 56);
    }
  return im;
}

// Quadrants top-left, top-right, bottom-left, bottom-right with stripes at
// the four angles given.
inline V2UC Quadrants(int W, int H, const double (&deg)[4], double period = 8) {
  V2UC im = CreateV2UC(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      im[y][x] = StripeLevel(x, y, deg[(y >= H / 2 ? 2 : 0) + (x >= W / 2 ? 1 : 0)], period);
  return im;
}

}  // namespace strialis::testing

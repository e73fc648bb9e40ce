// Writes the demo's sample image: 512 x 512 grey-level fibres and stripes at
// several orientations, straight and curved, with some noise, as a 24-bit BMP.
// Usage: make_sample OUTPUT.bmp [SIZE]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "containers/grids.h"
#include "imagefiles/bitmap_encoding.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Deterministic noise so that every machine gets the same sample.
struct Lcg {
  std::uint64_t s = 0x5eed;
  double Uniform() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
  double Gauss() {
    const double u = Uniform() + 1e-12, v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * kPi * v);
  }
};

// Grey level of the scene at (x, y) in [0, 1) image units: four regions with
// stripes at 20 and 120 degrees, concentric rings and wavy fibres.
double Scene(double u, double v) {
  const double period = 0.035;
  double phase;
  if (u < 0.5 && v < 0.5) {
    const double a = 20 * kPi / 180;
    phase = (u * std::cos(a) + v * std::sin(a)) / period;
  } else if (u >= 0.5 && v < 0.5) {
    const double a = 120 * kPi / 180;
    phase = (u * std::cos(a) + v * std::sin(a)) / period;
  } else if (u < 0.5) {
    phase = std::hypot(u - 0.25, v - 0.75) / period;
  } else {
    phase = (v + 0.03 * std::sin(u * 4 * kPi * 3)) / period;
  }
  return 0.5 + 0.4 * std::sin(2 * kPi * phase);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.bmp [SIZE]\n", argv[0]);
    return 2;
  }
  const int n = argc > 2 ? std::atoi(argv[2]) : 512;
  if (n < 1 || n > 16384) {
    std::fprintf(stderr, "size must be 1 to 16384\n");
    return 2;
  }
  Lcg rng;
  strialis::V2UC b = strialis::CreateV2UC(n, n), g = b, r = b;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double grey = 255 * Scene((x + 0.5) / n, (y + 0.5) / n) + 12 * rng.Gauss();
      const int level = static_cast<int>(std::lround(std::fmin(255, std::fmax(0, grey))));
      // A faint tint: the plug-in reads the mean of the three samples.
      b[y][x] = static_cast<unsigned char>(level);
      g[y][x] = static_cast<unsigned char>(std::max(0, level - 6));
      r[y][x] = static_cast<unsigned char>(std::min(255, level + 6));
    }
  if (!strialis::V2UCToBmp(b, g, r, std::string(argv[1]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

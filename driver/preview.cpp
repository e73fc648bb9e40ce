// Preview rendering. Only pixels near a ray's line can pass the angular test,
// so each block evaluates the exact test on a thin strip around the line
// instead of on every pixel: the picture is the same, the cost per block is
// proportional to its side instead of its area.
#include "driver/preview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/correct_atan2.h"

namespace strialis {
namespace {

// The angles of the offsets (dx, dy), -h <= dx, dy < h, which every block
// shares: computed once, in bulk, when there are not too many of them.
class RayAngles {
 public:
  static constexpr std::int64_t kMaxTable = std::int64_t{1} << 20;

  explicit RayAngles(int h) : h_(h) {
    const std::int64_t side = 2 * std::int64_t{h};
    if (h < 1 || side * side > kMaxTable) return;
    const std::size_t n = static_cast<std::size_t>(side * side);
    std::vector<double> ys(n), xs(n);
    for (std::size_t i = 0; i < n; ++i) {
      ys[i] = static_cast<double>(h - static_cast<std::int64_t>(i) / side);  // -dy
      xs[i] = static_cast<double>(static_cast<std::int64_t>(i) % side - h);  // dx
    }
    table_.resize(n);
    platform::CorrectAtan2(ys.data(), xs.data(), table_.data(), n);
  }
  double operator()(int dx, int dy) const {
    if (table_.empty())
      return platform::CorrectAtan2(static_cast<double>(-dy), static_cast<double>(dx));
    return table_[static_cast<std::size_t>(dy + h_) * (2 * static_cast<std::size_t>(h_)) +
                  static_cast<std::size_t>(dx + h_)];
  }

 private:
  int h_;
  std::vector<double> table_;
};

// The marking rule, evaluated exactly as the preview defines it; ang is the
// angle of (dx, -dy).
inline bool OnRay(double theta_c, int dx, int dy, double ang) {
  const double dist2 = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
  const double tol = (dx == 0 && dy == 0) ? 0.0 : 1.0 / std::sqrt(dist2);
  return theta_c - tol < ang && ang < theta_c + tol;
}

// A marked offset lies within one pixel of the ray's line: |ang - theta| < 1/r
// gives a perpendicular distance r*|sin(ang - theta)| < 1. Candidates are the
// offsets whose distance, computed from sin and cos of theta, is below this
// bound; the margin dwarfs every rounding error involved.
constexpr double kStrip = 1.01;

void DrawRay(V2UC& out, std::int64_t y0, std::int64_t x0, int h, double theta_c,
             const RayAngles& angles) {
  if (!std::isfinite(theta_c)) return;  // every comparison with it fails
  const double s = std::sin(theta_c);
  const double c = std::cos(theta_c);
  for (int dy = -h; dy < h; ++dy) {
    // Offsets with |dx*s + dy*c| < kStrip.
    int lo = -h;
    int hi = h - 1;
    if (std::fabs(s) > 1e-9) {
      const double a = (-kStrip - dy * c) / s;
      const double b = (kStrip - dy * c) / s;
      const double first = std::floor(std::min(a, b)) - 1;
      const double last = std::ceil(std::max(a, b)) + 1;
      if (last < lo || first > hi) continue;
      lo = static_cast<int>(std::clamp(first, static_cast<double>(lo), static_cast<double>(hi)));
      hi = static_cast<int>(std::clamp(last, static_cast<double>(lo), static_cast<double>(hi)));
    } else if (std::fabs(dy * c) > kStrip + 1.0) {
      continue;  // a horizontal ray only reaches the rows next to the centre
    }
    unsigned char* row = out[static_cast<std::size_t>(y0 + dy)].data();
    for (int dx = lo; dx <= hi; ++dx)
      if (OnRay(theta_c, dx, dy, angles(dx, dy))) row[x0 + dx] = 255;
  }
}

void Darken(V2UC& im) {
  for (VUC& row : im)
    for (unsigned char& v : row) v = static_cast<unsigned char>(v >> 1);
}

// Darkens im, then draws the ray of every block centre (ys[i], xs[j]) with the
// angle angle_at(i, j).
template <typename AngleAt>
void Render(V2UC& im, int Taille, AngleAt angle_at) {
  const PreviewCentres c = PreviewBlockCentres(GetW(im), GetH(im), Taille);
  Darken(im);
  if (c.ys.empty()) return;
  const RayAngles angles(Taille / 2);
  for (std::size_t i = 0; i < c.ys.size(); ++i)
    for (std::size_t j = 0; j < c.xs.size(); ++j)
      DrawRay(im, c.ys[i], c.xs[j], Taille / 2, angle_at(i, j, c), angles);
}

}  // namespace

PreviewCentres PreviewBlockCentres(int W, int H, int Taille) {
  PreviewCentres c;
  const int h = Taille / 2;
  if (h < 1) return c;  // no block step is defined below one pixel
  // 64-bit steps: with a huge half-size, h + 2h would overflow an int.
  for (std::int64_t y0 = h; y0 < static_cast<std::int64_t>(H) - h; y0 += 2 * std::int64_t{h})
    c.ys.push_back(static_cast<int>(y0));
  for (std::int64_t x0 = h; x0 < static_cast<std::int64_t>(W) - h; x0 += 2 * std::int64_t{h})
    c.xs.push_back(static_cast<int>(x0));
  if (c.ys.empty() || c.xs.empty()) c = PreviewCentres();
  return c;
}

V2UC OrientationPreview(const V2UC& Im, const V2D& theta, int Taille) {
  V2UC out = Im;
  Render(out, Taille, [&](std::size_t i, std::size_t j, const PreviewCentres& c) {
    return theta[static_cast<std::size_t>(c.ys[i])][static_cast<std::size_t>(c.xs[j])];
  });
  return out;
}

void DrawOrientationPreview(V2UC& Im, int Taille,
                            const std::function<double(int i, int j)>& angle_at) {
  Render(Im, Taille, [&](std::size_t i, std::size_t j, const PreviewCentres&) {
    return angle_at(static_cast<int>(i), static_cast<int>(j));
  });
}

}  // namespace strialis

// Slice previews and histogram discs.
#include "analyse/volume_pictures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "analyse/text_files.h"
#include "codecs/image_limits.h"
#include "toolkit/lut.h"

namespace strialis::analyse {
namespace {

// A 5 x 7 pixel font for the labels: each glyph seven rows of five bits,
// the leftmost pixel the highest bit.
struct Glyph {
  char c;
  unsigned char rows[7];
};
// DrawText searches this table in order for each character, and a character it does not list is
// drawn as a blank.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},
    {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},
    {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}},
    {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}},
    {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}},
    {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}},
    {'+', {0x00, 0x04, 0x04, 0x1f, 0x04, 0x04, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'x', {0x00, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x0f, 0x01, 0x0e}},
};
constexpr int kScale = 2;  // screen pixels per font pixel
// Each character steps 12 pixels to the right: its five font columns plus one blank column, each
// scaled by kScale.
constexpr int kAdvance = 6 * kScale;

// Pixels of 24-bit bitmaps are blue, green, red.
void SetPixel(platform::Bitmap& b, int x, int y, const std::array<unsigned char, 3>& rgb) {
  // Writes outside the bitmap are dropped, so text and axes that run past an edge are clipped
  // rather than rejected.
  if (x < 0 || y < 0 || x >= b.Width() || y >= b.Height()) return;
  unsigned char* p = b.Row(y) + static_cast<std::size_t>(x) * 3;
  // The colour is stored in reverse order: rgb[2] (blue) goes into the first byte.
  p[0] = rgb[2];
  p[1] = rgb[1];
  p[2] = rgb[0];
}

// text with its top-left corner at (x, y); characters without a glyph leave a space.
void DrawText(platform::Bitmap& b, int x, int y, const std::string& text,
              const std::array<unsigned char, 3>& rgb) {
  for (char ch : text) {
    // The whole table is scanned without stopping at the first match, so a character listed twice
    // would be drawn twice.
    for (const Glyph& g : kGlyphs) {
      if (g.c != ch) continue;
      for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
          if (g.rows[r] & (0x10 >> c))
            for (int sy = 0; sy < kScale; ++sy)
              for (int sx = 0; sx < kScale; ++sx)
                SetPixel(b, x + c * kScale + sx, y + r * kScale + sy, rgb);
    }
    // The pen advances even when no glyph matched, which leaves the space described above.
    x += kAdvance;
  }
}

void Fill(platform::Bitmap& b, unsigned char level) {
  // Every byte of each pixel is set to the same value, so 255 gives white and smaller values give
  // grey.
  for (int y = 0; y < b.Height(); ++y)
    std::fill(b.Row(y), b.Row(y) + static_cast<std::size_t>(b.Width()) * 3, level);
}

unsigned char Byte(double v) {
  // The value is clamped to [0, 1], scaled and rounded: 0.5 gives 127.5, which rounds to 128.
  return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

}  // namespace

std::array<unsigned char, 3> DirectionColour(double vx, double vy, double vz, double coherency) {
  // A coherency that is not finite counts as 0, which makes the colour black.
  const double c = std::isfinite(coherency) ? std::clamp(coherency, 0.0, 1.0) : 0.0;
  auto channel = [&](double v) -> unsigned char {
    // Example: vx = -0.6, vy = 0.8, vz = 0 and coherency 0.5 give {77, 102, 0}, since 0.3 x 255 =
    // 76.5 rounds to 77 and 0.4 x 255 = 102.
    return std::isfinite(v) ? Byte(std::abs(v) * c) : 0;
  };
  return {channel(vx), channel(vy), channel(vz)};
}

std::array<std::int64_t, 2> SlicePreview::PictureSize(int W, int H, int Z) {
  // The width is W + kGap + W + kGap + Z, computed in 64 bits so that large sizes cannot overflow
  // int. The height is the taller of H (the xy and yz panels) and Z (the xz panel). Example: 100 x
  // 80 x 50 gives 266 x 80.
  return {2 * std::int64_t{W} + Z + 2 * kGap, std::max<std::int64_t>(H, Z)};
}

std::optional<SlicePreview> SlicePreview::Create(int W, int H, int Z) {
  if (W < 1 || H < 1 || Z < 1) return std::nullopt;
  const auto size = PictureSize(W, H, Z);
  // The size is checked against the ceiling before any bitmap is made and before the narrowing
  // casts below.
  if (!platform::ImageSizeAllowed(size[0], size[1], 3)) return std::nullopt;
  auto picture = platform::Bitmap::Create(static_cast<int>(size[0]), static_cast<int>(size[1]),
                                          platform::PixelFormat::kRgb24);
  if (!picture) return std::nullopt;
  // The white background is what stays visible in the gaps and below panels that are shorter than
  // the picture.
  Fill(*picture, 255);
  return SlicePreview(W, H, Z, std::move(*picture));
}

void SlicePreview::Put(int x, int y, const std::array<unsigned char, 3>& rgb) {
  SetPixel(picture_, x, y, rgb);
}

void SlicePreview::AddSlice(const VolumeFieldSlice& s) {
  // Slices with z outside [0, Z) are ignored.
  if (s.z < 0 || s.z >= z_) return;
  auto colour = [&](std::size_t i) {
    return DirectionColour(s.vx[i], s.vy[i], s.vz[i], s.coherency[i]);
  };
  const std::size_t W = static_cast<std::size_t>(w_);
  // Only slice Z / 2 fills the xy panel. Every slice adds one row to xz and one column to yz, so
  // the slices may arrive in any order, and those two panels are complete only after all Z slices
  // have been added.
  if (s.z == z_ / 2)
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) Put(x, y, colour(static_cast<std::size_t>(y) * W + x));
  // Row H / 2 of this slice is row z of the xz panel ...
  const std::size_t middle_row = static_cast<std::size_t>(h_ / 2) * W;
  // The xz panel starts at x = W + kGap, and this slice's z is the row it fills.
  for (int x = 0; x < w_; ++x) Put(w_ + kGap + x, s.z, colour(middle_row + x));
  // ... and column W / 2 is column z of the yz panel.
  for (int y = 0; y < h_; ++y)
    Put(2 * w_ + 2 * kGap + s.z, y, colour(static_cast<std::size_t>(y) * W + w_ / 2));
}

std::optional<platform::Bitmap> DirectionHistogramPicture(const DirectionHistogram& h) {
  // The disc is centred at (240, 240) with a radius of 200 pixels, inside the 620 x 480 picture.
  constexpr int kCentreX = 240, kCentreY = 240, kDisc = 200;  // pixels
  constexpr int kBarX = 500, kBarTop = 40, kBarBottom = 440, kBarWidth = 20;
  constexpr std::array<unsigned char, 3> kInk = {40, 40, 40}, kRim = {120, 120, 120};
  auto picture = platform::Bitmap::Create(kDiscPictureWidth, kDiscPictureHeight,
                                          platform::PixelFormat::kRgb24);
  if (!picture) return std::nullopt;
  Fill(*picture, 255);
  cLUT jet;
  // scale maps a share in [0, 1] to an index from 0 to 255 and reads that entry from the table's
  // red, green and blue channels.
  jet.DefineLUT(4);
  auto scale = [&](double f) {
    const int i = static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * 255));
    return std::array<unsigned char, 3>{jet.TabR.DT[i], jet.TabG.DT[i], jet.TabB.DT[i]};
  };
  // peak is the largest weight over every cell of the grid. Colours are scaled by it, so the
  // fullest cell gets the top of the table.
  double peak = 0;
  for (int r = 0; r < DirectionHistogram::kGrid; ++r)
    for (int c = 0; c < DirectionHistogram::kGrid; ++c) peak = std::max(peak, h.Weight(c, r));
  const double total = h.TotalWeight();

  // The disc, each pixel the colour of the cell its centre falls in.
  constexpr double kUnit = DirectionHistogram::kRadius / kDisc;  // plane units per pixel
  // The loops cover one pixel beyond the disc on each side, and the r^2 test below keeps only the
  // points that fall inside the projection.
  for (int y = kCentreY - kDisc - 1; y <= kCentreY + kDisc + 1; ++y)
    for (int x = kCentreX - kDisc - 1; x <= kCentreX + kDisc + 1; ++x) {
      // Each pixel is sampled at its centre (+0.5) and converted into plane coordinates, with
      // kUnit plane units per pixel.
      const double px = (x + 0.5 - kCentreX) * kUnit, py = (y + 0.5 - kCentreY) * kUnit;
      const double r2 = px * px + py * py;
      const double rim = DirectionHistogram::kRadius * DirectionHistogram::kRadius;
      if (r2 > rim) continue;
      const auto cell = DirectionHistogram::CellOf(px, py);
      // If every weight is zero (peak 0), the whole disc takes the colour for 0.
      SetPixel(*picture, x, y, scale(peak > 0 ? h.Weight(cell[0], cell[1]) / peak : 0.0));
    }
  // The rim, one pixel wide.
  for (int y = kCentreY - kDisc - 2; y <= kCentreY + kDisc + 2; ++y)
    for (int x = kCentreX - kDisc - 2; x <= kCentreX + kDisc + 2; ++x) {
      const double dx = x + 0.5 - kCentreX, dy = y + 0.5 - kCentreY;
      // d is the distance of the pixel centre beyond the disc's edge. Pixels with 0 <= d < 1.5 are
      // painted as the rim.
      const double d = std::sqrt(dx * dx + dy * dy) - kDisc;
      if (d >= 0 && d < 1.5) SetPixel(*picture, x, y, kRim);
    }
  // The axes through the pole (vz = 1), past the rim, with their labels.
  for (int i = -kDisc - 12; i <= kDisc + 12; ++i) {
    SetPixel(*picture, kCentreX + i, kCentreY, kInk);
    SetPixel(*picture, kCentreX, kCentreY + i, kInk);
  }
  // Labels are 14 pixels tall (7 rows x kScale), so starting them at y - 7 centres them on the
  // horizontal axis.
  DrawText(*picture, kCentreX + kDisc + 16, kCentreY - 7, "+x", kInk);
  // Starting one advance to the left of the centre centres the two-character label on the vertical
  // axis.
  DrawText(*picture, kCentreX - kAdvance, kCentreY + kDisc + 16, "+y", kInk);
  // The label starts two advances further left, so that it ends 16 pixels outside the rim.
  DrawText(*picture, kCentreX - kDisc - 16 - 2 * kAdvance, kCentreY - 7, "-x", kInk);
  DrawText(*picture, kCentreX - kAdvance, kCentreY - kDisc - 30, "-y", kInk);

  // The legend: the colour of each share, 0 at the foot, the fullest cell's
  // share of the total weight at the head.
  for (int y = kBarTop; y <= kBarBottom; ++y) {
    // The top of the bar (y = 40) maps to 1 and the foot (y = 440) maps to 0. For example, y = 240
    // gives 200 / 400 = 0.5.
    const auto rgb = scale(static_cast<double>(kBarBottom - y) / (kBarBottom - kBarTop));
    for (int x = kBarX; x < kBarX + kBarWidth; ++x) SetPixel(*picture, x, y, rgb);
  }
  // The top of the legend is labelled with the fullest cell's share of the total weight, the same
  // quantity as the fraction column of the CSV. It is 0 when the total is zero.
  const double top_share = total > 0 ? peak / total : 0.0;
  DrawText(*picture, kBarX + kBarWidth + 6, kBarTop - 7, FormatFixed(top_share, 4), kInk);
  DrawText(*picture, kBarX + kBarWidth + 6, kBarBottom - 7, "0", kInk);
  return picture;
}

}  // namespace strialis::analyse

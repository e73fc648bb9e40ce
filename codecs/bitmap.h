// In-memory bitmaps, the toolkit's stand-in for the system bitmap service: the
// pixel-format tags and their byte orders, the row layout (top to bottom,
// 4-byte aligned strides), the palette of indexed bitmaps and conversions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace strialis::platform {

// Bytes of a pixel in memory order. The 24- and 32-bit layouts start with
// blue, as the system bitmaps do; image code relies on that order.
enum class PixelFormat {
  kIndexed1,  // 8 pixels per byte, most significant bit first; palette
  kIndexed8,  // one index byte; palette
  kRgb24,     // blue, green, red
  kRgb32,     // blue, green, red, unused byte (decoders set it to 255)
  kArgb32,    // blue, green, red, alpha
  kPArgb32,   // blue, green, red each premultiplied by alpha, alpha
};

int BitsPerPixel(PixelFormat format);
bool IsIndexed(PixelFormat format);
// Bytes from one row to the next for a row of width pixels: whole pixels
// rounded up to a multiple of 4 bytes. 64-bit so that any width is safe.
std::int64_t RowStride(std::int64_t width, PixelFormat format);

struct Color {
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
  unsigned char alpha = 255;
  friend bool operator==(const Color&, const Color&) = default;
};
// Entries a file does not define stay opaque black, so an index past a short
// palette reads black rather than memory past the table.
using Palette = std::array<Color, 256>;

// A value type: copying copies the pixels.
class Bitmap {
 public:
  // No pixels; Width() and Height() are 0. Only Create makes usable bitmaps.
  Bitmap() = default;
  // A width x height bitmap with every pixel byte zero and a black palette.
  // None when a side is not positive or the size is past the pixel ceiling
  // (image_limits.h), so every bitmap can be saved and decoded back.
  static std::optional<Bitmap> Create(int width, int height, PixelFormat format);

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelFormat Format() const { return format_; }
  // Stride in bytes, at least Width() x bytes per pixel; the bytes past the
  // last pixel of a row belong to nobody and are not saved.
  int Stride() const { return stride_; }
  // Row 0; row y starts y x Stride() bytes further.
  unsigned char* Scan0() { return pixels_.data(); }
  const unsigned char* Scan0() const { return pixels_.data(); }
  unsigned char* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride_; }
  const unsigned char* Row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * stride_;
  }
  // The 256 entries of an indexed bitmap (present, unused, for the others).
  Palette& Colors() { return palette_; }
  const Palette& Colors() const { return palette_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  PixelFormat format_ = PixelFormat::kRgb24;
  std::vector<unsigned char> pixels_;
  Palette palette_{};
};

// A converted copy. Supported: kIndexed1 to kIndexed8 (same indices and
// palette) and kRgb24 to kPArgb32 (alpha 255, so colours are unchanged), plus
// any format to itself. None for other pairs.
std::optional<Bitmap> Convert(const Bitmap& source, PixelFormat to);

// Entry i becomes opaque grey (i, i, i), for i from 0 to 255.
void SetGreyPalette(Palette& palette);

}  // namespace strialis::platform

// Bitmap storage, row layout and the format conversions the image code needs.
#include "codecs/bitmap.h"

#include <cstring>

#include "codecs/image_limits.h"

namespace strialis::platform {

// Any value outside the six formats falls through the switch and yields 0 bits.
int BitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::kIndexed1:
      return 1;
    case PixelFormat::kIndexed8:
      return 8;
    case PixelFormat::kRgb24:
      return 24;
    case PixelFormat::kRgb32:
    case PixelFormat::kArgb32:
    case PixelFormat::kPArgb32:
      return 32;
  }
  return 0;
}

bool IsIndexed(PixelFormat format) {
  return format == PixelFormat::kIndexed1 || format == PixelFormat::kIndexed8;
}

// Row bits rounded up to whole 32-bit words, in bytes: width 3 at kRgb24 is 72 bits, (72 + 31) /
// 32 = 3 words, so 12 bytes; width 10 at kIndexed1 is 10 bits, so one word, 4 bytes.
std::int64_t RowStride(std::int64_t width, PixelFormat format) {
  const std::int64_t bits = width * BitsPerPixel(format);
  return (bits + 31) / 32 * 4;
}

std::optional<Bitmap> Bitmap::Create(int width, int height, PixelFormat format) {
  // Rounds up, so a kIndexed1 pixel counts as one whole byte for the size check.
  const int bytes_per_pixel = (BitsPerPixel(format) + 7) / 8;
  if (!ImageSizeAllowed(width, height, bytes_per_pixel)) return std::nullopt;
  Bitmap b;
  b.width_ = width;
  b.height_ = height;
  b.format_ = format;
  b.stride_ = static_cast<int>(RowStride(width, format));
  b.pixels_.assign(static_cast<std::size_t>(b.stride_) * static_cast<std::size_t>(height), 0);
  return b;
}

std::optional<Bitmap> Convert(const Bitmap& source, PixelFormat to) {
  // A default bitmap (width 0) gives none even when converted to its own format.
  if (source.Width() < 1) return std::nullopt;
  const PixelFormat from = source.Format();
  if (from == to) return source;
  const bool one_to_eight = from == PixelFormat::kIndexed1 && to == PixelFormat::kIndexed8;
  const bool rgb_to_pargb = from == PixelFormat::kRgb24 && to == PixelFormat::kPArgb32;
  if (!one_to_eight && !rgb_to_pargb) return std::nullopt;
  std::optional<Bitmap> out = Bitmap::Create(source.Width(), source.Height(), to);
  if (!out) return std::nullopt;
  // Indexed targets keep the source's palette; for kPArgb32 the table is copied but unused.
  out->Colors() = source.Colors();
  const int w = source.Width();
  for (int y = 0; y < source.Height(); ++y) {
    const unsigned char* s = source.Row(y);
    unsigned char* d = out->Row(y);
    if (one_to_eight) {
      // Pixel x sits in byte x / 8, most significant bit first: x = 10 reads byte 1 shifted right
      // by 7 - 2 = 5, masked to one bit.
      for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
    } else {
      // Alpha 255 makes premultiplied and straight colours the same bytes.
      for (int x = 0; x < w; ++x) {
        // Same blue, green, red order in both layouts, so the three bytes copy unchanged.
        std::memcpy(d + 4 * x, s + 3 * x, 3);
        d[4 * x + 3] = 255;
      }
    }
  }
  return out;
}

void SetGreyPalette(Palette& palette) {
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<unsigned char>(i);
    palette[static_cast<std::size_t>(i)] = Color{v, v, v, 255};
  }
}

}  // namespace strialis::platform

// Pixels in the format a file stores them, for decoders that keep 16-bit and
// float samples instead of reducing them to the 8-bit layouts of bitmap.h:
// the pixel-format tags and a decoded image under one of them.
//
// Which stored layouts each decoder gives: the tables in imaging.h.
#pragma once

#include <vector>

namespace strialis::platform {

// Pixel-format tags, with their bytes in memory order. Samples wider than a
// byte are in host byte order.
enum class StoredFormat {
  kUnsupported,  // a layout with no tag; the page cannot be copied
  kIndexed8,     // one index byte
  kGray8,        // one byte
  kGray16,       // one uint16_t
  kGray32Float,  // one float
  kBgr24,        // blue, green, red
  kRgb24,        // red, green, blue
  kBgr32,        // blue, green, red, unused (255)
  kBgra32,       // blue, green, red, alpha
  kPbgra32,      // blue, green, red premultiplied by alpha, alpha
  kRgba64,       // four uint16_t: red, green, blue, alpha
  kRgb96Float,   // three floats: red, green, blue
};

// Bytes of one pixel of a tag; 0 for kUnsupported.
int StoredBytesPerPixel(StoredFormat format);

// A decoded image or page, or a page for a writer: its tag and its pixels,
// rows without padding (width x StoredBytesPerPixel bytes each).
struct BitmapSource {
  int width = 0;
  int height = 0;
  StoredFormat format = StoredFormat::kUnsupported;
  std::vector<unsigned char> pixels;
};

}  // namespace strialis::platform

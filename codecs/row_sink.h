// The push interface through which decoders hand out a decoded image row by
// row, so a caller can build a whole bitmap or only the plane it needs
// without a full-size intermediate copy.
#pragma once

#include <functional>
#include <optional>

#include "codecs/bitmap.h"

namespace strialis::platform {

// What a decoder announces once the header has passed every check.
struct ImageInfo {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::kRgb24;
  // The palette of an indexed image (256 entries, unused ones black); null
  // for the other formats. Valid during the decode only.
  const Palette* palette = nullptr;
};

struct RowSink {
  // Called once before any row. Returning false stops the decode, which then
  // fails; that is how a sink refuses a size or format it cannot take.
  std::function<bool(const ImageInfo&)> begin;
  // Row y (0 is the top row) in the announced layout, width x bytes per pixel
  // bytes (packed bits for kIndexed1). Every row comes exactly once, in the
  // file's order: a bottom-up file starts with the last row.
  std::function<void(int y, const unsigned char* pixels)> row;
};

// A sink that builds a whole bitmap into out. When the decode fails, out may
// hold a partly filled bitmap: callers use it only after success.
RowSink BitmapSink(std::optional<Bitmap>& out);

}  // namespace strialis::platform

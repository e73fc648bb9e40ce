// Decoding image files into 8-bit planes: a grey plane IM and three colour
// planes IR, IG, IB taken from the bytes of each pixel in memory order (the
// first byte, blue in 24- and 32-bit bitmaps, goes to IR). Grey is the integer
// mean of the three bytes; an 8-bit indexed bitmap gives its index bytes.
#pragma once

#include <optional>
#include <string>

#include "containers/grids.h"
#include "platform/bitmap.h"

namespace strialis {

using Bitmap = platform::Bitmap;

// The decoded image at fnIN (BMP; of a TIFF, the first page), or none when
// the file is missing, not a regular file or cannot be decoded.
std::optional<Bitmap> GetBitmap(const std::string& fnIN);

// Splits a bitmap into planes resized to its W x H (Resize keeps what fits).
// 24-bit and 32-bit RGB/ARGB are split, 8-bit indexed copies its indices into
// all four planes; other formats leave the colour planes as they were and set
// IM to their mean. Always true. See also BmpToV2UC(fnIN, chan).
bool BmpToV2UC(const Bitmap& bmp, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB);
// The same from a file; false, grids untouched, when it cannot be decoded.
bool BmpToV2UC(const std::string& fnIN, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB);
// One plane of the file: chan 0 IB (third byte, red), 1 IG, 2 IR (first byte,
// blue), any other IM. A grid without rows when the file cannot be decoded.
// Only the requested plane is built.
V2UC BmpToV2UC(const std::string& fnIN, int chan);

}  // namespace strialis

// The toolkit's own BMP reader and writer: header validation against the file
// size and the pixel ceiling, uncompressed and RLE pixel data, and the
// 4-byte-padded bottom-up rows the writer produces.
//
// What each source becomes (the reader's layouts, see bitmap.h):
//   8-bit, BI_RGB or RLE8    kIndexed8: the index bytes as stored, the file's
//                            palette attached. Indices past the palette are
//                            kept; the palette's missing entries are black.
//   1-, 2- and 4-bit, RLE4   kRgb24 through the palette. Image code reads the
//                            index byte of an indexed bitmap as its grey
//                            level, so indices 0 to 15 would give an almost
//                            black image; the palette colours keep the picture
//                            (grey = mean of each pixel's palette colour). An
//                            index past the palette reads black.
//   16-bit (555 or masks)    kRgb24, or kArgb32 when an alpha mask is given;
//                            each field scaled to 8 bits.
//   24-bit                   kRgb24, bytes blue, green, red as stored.
//   32-bit BI_RGB            kRgb32, the fourth byte set to 255.
//   32-bit bit fields        kRgb32, or kArgb32 when an alpha mask is given.
// Headers of 12 (OS/2 core), 16 to 64 (OS/2 2.x, truncated forms), 40, 52, 56,
// 108 and 124 bytes are read; bottom-up and top-down rows (RLE bottom-up only).
//
// Damaged data: a header whose sizes do not fit the file or the ceiling, an
// offset past the end, a short uncompressed row or an RLE stream that ends
// before its image is complete fails the whole decode. RLE runs past the end
// of a row are clipped, a delta past the image ends the decode, and pixels
// that RLE skips take index 0.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codecs/bitmap.h"
#include "codecs/byte_source.h"
#include "system/output_file.h"
#include "codecs/row_sink.h"

namespace strialis::platform {

// True when the first bytes are a BMP signature ("BM").
bool LooksLikeBmp(const unsigned char* head, std::size_t n);

// Decodes a BMP, pushing its rows into sink. False on any failure above, or
// when the sink refuses; nothing is printed.
bool DecodeBmpRows(ByteSource& source, const RowSink& sink);
// Decodes a whole BMP into a bitmap; none on failure.
std::optional<Bitmap> DecodeBmp(ByteSource& source);

// Fills the pixel bytes of row y (0 is the top) in the bitmap layout of the
// format being written; the bytes after them are padding and stay zero.
using RowFiller = std::function<void(int y, unsigned char* pixels)>;

// Writes a width x height BMP row by row: 1-bit and 8-bit indexed with their
// palette (2 or 256 entries), kRgb24 and kRgb32 as BI_RGB, kArgb32 and
// kPArgb32 as 32-bit bit fields with an alpha mask (premultiplied colours are
// divided back by alpha). Rows bottom-up, padded to 4 bytes, 96 dpi. The
// palette is read for the indexed formats only. False when the size is not
// allowed (image_limits.h) or write fails; nothing is written for a refused
// size. Output is identical however the rows are produced, which lets a
// caller stream rows from its own planes instead of building a bitmap.
bool WriteBmp(int width, int height, PixelFormat format, const Palette& palette,
              const RowFiller& fill_row, const ByteWriter& write);
// A bitmap's pixels through WriteBmp.
bool WriteBmp(const Bitmap& bitmap, const ByteWriter& write);
// Encodes into memory; empty on failure.
std::vector<unsigned char> EncodeBmp(const Bitmap& bitmap);

// Saves a bitmap as a BMP file at path.
bool SaveBmp(const Bitmap& bitmap, const std::string& path);

}  // namespace strialis::platform

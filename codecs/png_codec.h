// PNG reading and writing over libpng, with the size checks, metadata limits
// and silent error handling the toolkit needs. Layout rules: imaging.h.
#pragma once

#include <cstddef>
#include <optional>

#include "codecs/bitmap.h"
#include "codecs/byte_source.h"
#include "system/output_file.h"
#include "codecs/row_sink.h"
#include "codecs/stored_pixels.h"

namespace strialis::platform {

// True for the 8-byte PNG signature.
bool LooksLikePng(const unsigned char* head, std::size_t n);
// Decodes a PNG into sink; false on any error, nothing printed.
bool DecodePngRows(ByteSource& source, const RowSink& sink);
// The bits per sample its header gives a PNG (1, 2, 4, 8 or 16); 0 when head
// holds no PNG signature and header.
int PngBitDepth(const unsigned char* head, std::size_t n);
// Decodes a 16-bit PNG at its stored depth: grey and grey + alpha as
// kGray16, RGB and RGBA as kRgba64 (alpha 65535 without an alpha channel;
// tRNS is ignored). None for PNGs of fewer bits, which DecodePngRows reads,
// and on any error.
std::optional<BitmapSource> DecodePng16(ByteSource& source);
// Encodes a bitmap as PNG; false for an empty bitmap or a write error.
bool WritePng(const Bitmap& bitmap, const ByteWriter& write);

}  // namespace strialis::platform

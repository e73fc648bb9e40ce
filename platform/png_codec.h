// PNG reading and writing over libpng, with the size checks, metadata limits
// and silent error handling the toolkit needs. Layout rules: imaging.h.
#pragma once

#include <cstddef>

#include "platform/bitmap.h"
#include "platform/byte_source.h"
#include "platform/output_file.h"
#include "platform/row_sink.h"

namespace strialis::platform {

// True for the 8-byte PNG signature.
bool LooksLikePng(const unsigned char* head, std::size_t n);
// Decodes a PNG into sink; false on any error, nothing printed.
bool DecodePngRows(ByteSource& source, const RowSink& sink);
// Encodes a bitmap as PNG; false for an empty bitmap or a write error.
bool WritePng(const Bitmap& bitmap, const ByteWriter& write);

}  // namespace strialis::platform

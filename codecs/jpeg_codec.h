// JPEG reading over libjpeg-turbo, with size, memory and scan limits and no
// console output. Layout rules: imaging.h.
#pragma once

#include <cstddef>

#include "codecs/byte_source.h"
#include "codecs/row_sink.h"

namespace strialis::platform {

// True for the SOI marker followed by another marker (FF D8 FF).
bool LooksLikeJpeg(const unsigned char* head, std::size_t n);
// Decodes a JPEG into sink; false on any error, a truncated stream included.
bool DecodeJpegRows(ByteSource& source, const RowSink& sink);

}  // namespace strialis::platform

// GIF reading over giflib: the first frame only, on its logical screen, as
// index bytes with their palette. Layout rules: imaging.h.
#pragma once

#include <cstddef>

#include "codecs/byte_source.h"
#include "codecs/row_sink.h"

namespace strialis::platform {

// True for "GIF87a" or "GIF89a".
bool LooksLikeGif(const unsigned char* head, std::size_t n);
// Decodes the first frame into sink; false on any error, nothing printed.
bool DecodeGifRows(ByteSource& source, const RowSink& sink);

}  // namespace strialis::platform

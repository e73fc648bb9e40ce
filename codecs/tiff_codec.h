// TIFF reading (page 0) and writing (one page) over libtiff, silent and with
// the size limits of image_limits.h. Layout rules: imaging.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/bitmap.h"
#include "codecs/byte_source.h"
#include "system/output_file.h"
#include "codecs/row_sink.h"

namespace strialis::platform {

// True for a classic or BigTIFF header in either byte order.
bool LooksLikeTiff(const unsigned char* head, std::size_t n);
// Decodes page 0 into sink; false for a file without pages or on any error.
bool DecodeTiffRows(ByteSource& source, const RowSink& sink);
// Decodes the page whose directory lies at directory (as
// TiffPageReader::PageOffset finds it) by the same rules.
bool DecodeTiffPageRows(ByteSource& source, std::uint64_t directory, const RowSink& sink);
// Encodes a bitmap as a one-page LZW TIFF; false for an empty bitmap or a
// write error.
bool WriteTiff(const Bitmap& bitmap, const ByteWriter& write);

}  // namespace strialis::platform

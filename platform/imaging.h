// The imaging service of the platform layer: recognises an encoded image,
// decodes it with the matching codec into the bitmap layouts of bitmap.h, and
// saves bitmaps. Callers never see a codec library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/bitmap.h"
#include "platform/byte_source.h"
#include "platform/row_sink.h"

namespace strialis::platform {

enum class ImageFileFormat { kUnknown, kBmp, kPng, kJpeg, kGif, kTiff };

// The format named by the first bytes of an encoded image (its signature).
ImageFileFormat SniffImageFormat(const unsigned char* head, std::size_t n);

// Decodes an encoded image of any supported format, pushing its rows into
// sink. False when the format is unknown or the data cannot be decoded.
bool DecodeImageRows(ByteSource& source, const RowSink& sink);
// The same from a file: a path that is missing or is not a regular file
// (folder, FIFO, device) fails without blocking.
bool DecodeImageFileRows(const std::string& path, const RowSink& sink);
// Whole-bitmap forms; none on failure.
std::optional<Bitmap> DecodeImage(ByteSource& source);
std::optional<Bitmap> DecodeImageFile(const std::string& path);

// Saves a bitmap at path (replacing any file) in the given encoding. False for
// an empty bitmap, an unsupported format or a write error; a failed save
// leaves no partial file.
bool SaveImage(const Bitmap& bitmap, const std::string& path, ImageFileFormat format);

}  // namespace strialis::platform

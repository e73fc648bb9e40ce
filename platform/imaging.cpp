// Format recognition and dispatch to the codecs.
#include "platform/imaging.h"

#include <exception>

#include "platform/bmp_codec.h"
#include "platform/files.h"

namespace strialis::platform {

// Only the BMP signature is recognised here; any other head, including those of the other listed
// formats, yields kUnknown.
ImageFileFormat SniffImageFormat(const unsigned char* head, std::size_t n) {
  if (LooksLikeBmp(head, n)) return ImageFileFormat::kBmp;
  return ImageFileFormat::kUnknown;
}

bool DecodeImageRows(ByteSource& source, const RowSink& sink) {
  // The head is read at offset 0 into a zeroed 16-byte buffer; a shorter source passes only the
  // bytes it actually gave, and an empty or failed read refuses before any codec is tried.
  unsigned char head[16] = {};
  const std::int64_t got = source.ReadSomeAt(head, sizeof head, 0);
  if (got <= 0) return false;
  switch (SniffImageFormat(head, static_cast<std::size_t>(got))) {
    case ImageFileFormat::kBmp:
      return DecodeBmpRows(source, sink);
    default:
      return false;
  }
}

bool DecodeImageFileRows(const std::string& path, const RowSink& sink) {
  File file = OpenForReading(path);
  if (!file.IsOpen()) return false;
  ByteSource source = ByteSource::FromFile(file);
  return DecodeImageRows(source, sink);
}

std::optional<Bitmap> DecodeImage(ByteSource& source) {
  std::optional<Bitmap> out;
  try {
    // Exceptions thrown by the codec or the sink become nullopt here, unlike in DecodeImageRows,
    // so the whole-bitmap forms fail only by returning none.
    if (!DecodeImageRows(source, BitmapSink(out))) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

std::optional<Bitmap> DecodeImageFile(const std::string& path) {
  File file = OpenForReading(path);
  if (!file.IsOpen()) return std::nullopt;
  ByteSource source = ByteSource::FromFile(file);
  return DecodeImage(source);
}

bool SaveImage(const Bitmap& bitmap, const std::string& path, ImageFileFormat format) {
  switch (format) {
    case ImageFileFormat::kBmp:
      return SaveBmp(bitmap, path);
    default:
      return false;
  }
}

}  // namespace strialis::platform

// Format recognition and dispatch to the codecs.
#include "codecs/imaging.h"

#include <exception>

#include "codecs/bmp_codec.h"
#include "system/files.h"
#include "codecs/gif_codec.h"
#include "codecs/image_limits.h"
#include "codecs/jpeg_codec.h"
#include "system/output_file.h"
#include "codecs/png_codec.h"
#include "codecs/tiff_codec.h"

namespace strialis::platform {
namespace {

// Only BMP, PNG and TIFF have encoders; any other format returns false.
bool WriteImage(const Bitmap& bitmap, ImageFileFormat format, const ByteWriter& write) {
  switch (format) {
    case ImageFileFormat::kBmp:
      return WriteBmp(bitmap, write);
    case ImageFileFormat::kPng:
      return WritePng(bitmap, write);
    case ImageFileFormat::kTiff:
      return WriteTiff(bitmap, write);
    default:
      return false;
  }
}

// Checked before any byte is written, so a refused size produces no output. The size 1 makes only
// the sides and the pixel count matter.
bool Writable(const Bitmap& bitmap, ImageFileFormat format) {
  const bool encoder = format == ImageFileFormat::kBmp || format == ImageFileFormat::kPng ||
                       format == ImageFileFormat::kTiff;
  return encoder && ImageSizeAllowed(bitmap.Width(), bitmap.Height(), 1);
}

}  // namespace

// Checks run in this order and the first match wins.
ImageFileFormat SniffImageFormat(const unsigned char* head, std::size_t n) {
  if (LooksLikeTiff(head, n)) return ImageFileFormat::kTiff;
  if (LooksLikeBmp(head, n)) return ImageFileFormat::kBmp;
  if (LooksLikePng(head, n)) return ImageFileFormat::kPng;
  if (LooksLikeJpeg(head, n)) return ImageFileFormat::kJpeg;
  if (LooksLikeGif(head, n)) return ImageFileFormat::kGif;
  return ImageFileFormat::kUnknown;
}

bool DecodeImageRows(ByteSource& source, const RowSink& sink) {
  unsigned char head[16] = {};
  // 16 bytes cover every signature tested. A shorter file passes only the bytes read, so the
  // zeroed tail is never looked at.
  const std::int64_t got = source.ReadSomeAt(head, sizeof head, 0);
  // An empty or unreadable source fails before sniffing.
  if (got <= 0) return false;
  switch (SniffImageFormat(head, static_cast<std::size_t>(got))) {
    case ImageFileFormat::kTiff:
      return DecodeTiffRows(source, sink);
    case ImageFileFormat::kBmp:
      return DecodeBmpRows(source, sink);
    case ImageFileFormat::kPng:
      return DecodePngRows(source, sink);
    case ImageFileFormat::kJpeg:
      return DecodeJpegRows(source, sink);
    case ImageFileFormat::kGif:
      return DecodeGifRows(source, sink);
    default:
      return false;
  }
}

bool DecodeImageFileRows(const std::string& path, const RowSink& sink) {
  // file lives until the decode returns, since the ByteSource reads through it.
  File file = OpenForReading(path);
  if (!file.IsOpen()) return false;
  ByteSource source = ByteSource::FromFile(file);
  return DecodeImageRows(source, sink);
}

std::optional<Bitmap> DecodeImage(ByteSource& source) {
  std::optional<Bitmap> out;
  try {
    // Exceptions from decoding or from the sink become nullopt.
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

std::vector<unsigned char> EncodeImage(const Bitmap& bitmap, ImageFileFormat format) {
  std::vector<unsigned char> out;
  try {
    // out is cleared on any failure, so partial encodings are never returned.
    if (!Writable(bitmap, format) || !WriteImage(bitmap, format, MemoryWriter(out))) out.clear();
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

bool SaveImage(const Bitmap& bitmap, const std::string& path, ImageFileFormat format) {
  // Returns before WriteFileWith is called when the format or size is refused.
  if (!Writable(bitmap, format)) return false;
  return WriteFileWith(path,
                       [&](const ByteWriter& write) { return WriteImage(bitmap, format, write); });
}

}  // namespace strialis::platform

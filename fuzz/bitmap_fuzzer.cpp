// Fuzz target for the image decoders and the plane converters above them.
// The last input byte picks the entry point; the bytes before it are the
// encoded image. Besides crashes it checks properties: rows come once each,
// the single-plane loader agrees with the four-plane one, and what we decode
// survives our own encoders.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/bitmap_decoding.h"
#include "codecs/bmp_codec.h"
#include "codecs/byte_source.h"
#include "codecs/gif_codec.h"
#include "codecs/imaging.h"
#include "codecs/jpeg_codec.h"
#include "codecs/png_codec.h"
#include "codecs/row_sink.h"
#include "codecs/tiff_codec.h"

namespace {

using strialis::platform::Bitmap;
using strialis::platform::BitmapSink;
using strialis::platform::ByteSource;
using strialis::platform::ImageFileFormat;
using strialis::platform::ImageInfo;
using strialis::platform::PixelFormat;
using strialis::platform::RowSink;

// Images up to this size are decoded; bigger headers are refused by the sink,
// since allocating a legitimately huge image is no finding.
constexpr std::int64_t kMaxFuzzPixels = std::int64_t{1} << 22;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

bool SmallEnough(const ImageInfo& info) {
  return static_cast<std::int64_t>(info.width) * info.height <= kMaxFuzzPixels;
}

// BitmapSink behind the size guard.
std::optional<Bitmap> DecodeSmall(bool (*decode)(ByteSource&, const RowSink&), ByteSource& src) {
  std::optional<Bitmap> out;
  RowSink inner = BitmapSink(out);
  RowSink sink;
  sink.begin = [&](const ImageInfo& info) { return SmallEnough(info) && inner.begin(info); };
  sink.row = inner.row;
  if (!decode(src, sink)) return std::nullopt;
  return out;
}

bool AnyFormat(ByteSource& src, const RowSink& sink) {
  return strialis::platform::DecodeImageRows(src, sink);
}

// Every row once, after begin, inside the image, all of its bytes readable.
void CheckRowContract(ByteSource& src) {
  int width = -1, height = -1, bytes = 0;
  std::vector<int> seen;
  RowSink sink;
  sink.begin = [&](const ImageInfo& info) {
    Check(width < 0, "begin called twice");
    width = info.width;
    height = info.height;
    bytes = (info.width * strialis::platform::BitsPerPixel(info.format) + 7) / 8;
    Check(width > 0 && height > 0, "empty image announced");
    Check((info.format == PixelFormat::kIndexed8) == (info.palette != nullptr), "palette presence");
    if (!SmallEnough(info)) return false;
    seen.assign(static_cast<std::size_t>(height), 0);
    return true;
  };
  volatile unsigned sum = 0;
  sink.row = [&](int y, const unsigned char* pixels) {
    Check(width > 0, "row before begin");
    Check(y >= 0 && y < height, "row outside the image");
    ++seen[static_cast<std::size_t>(y)];
    for (int i = 0; i < bytes; ++i) sum = sum + pixels[i];
  };
  if (AnyFormat(src, sink))
    for (int n : seen) Check(n == 1, "a row delivered other than once");
}

std::vector<std::uint8_t> Tight(const Bitmap& b) {
  const int bytes = (b.Width() * strialis::platform::BitsPerPixel(b.Format()) + 7) / 8;
  std::vector<std::uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) out.insert(out.end(), b.Row(y), b.Row(y) + bytes);
  return out;
}

// Decoded layouts that our encoders keep as they are.
void CheckReencode(const Bitmap& b, unsigned which) {
  if (static_cast<std::int64_t>(b.Width()) * b.Height() > (1 << 16)) return;
  const ImageFileFormat formats[] = {ImageFileFormat::kBmp, ImageFileFormat::kPng,
                                     ImageFileFormat::kTiff};
  const ImageFileFormat f = formats[which % 3];
  const std::vector<unsigned char> file = strialis::platform::EncodeImage(b, f);
  Check(!file.empty(), "encoding a decoded bitmap failed");
  ByteSource src = ByteSource::FromMemory(file.data(), file.size());
  const std::optional<Bitmap> back = strialis::platform::DecodeImage(src);
  Check(back.has_value(), "our own file does not decode");
  const bool kept = b.Format() == PixelFormat::kRgb24 || b.Format() == PixelFormat::kIndexed8 ||
                    (f == ImageFileFormat::kBmp && b.Format() == PixelFormat::kRgb32);
  if (kept) {
    Check(back->Format() == b.Format(), "layout changed in a round trip");
    Check(Tight(*back) == Tight(b), "pixels changed in a round trip");
  }
}

void CheckPathForms(const std::uint8_t* data, std::size_t n, unsigned chan) {
  static const std::string path =
      std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
      "/strialis-bitmap-fuzz-" + std::to_string(::getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, n, f);
    std::fclose(f);
  } else {
    return;
  }
  strialis::V2UC IM, IR, IG, IB;
  const bool four = strialis::BmpToV2UC(path, IM, IR, IG, IB);
  const strialis::V2UC plane = strialis::BmpToV2UC(path, static_cast<int>(chan));
  const strialis::V2UC* expected[] = {&IB, &IG, &IR, &IM};
  if (four)
    Check(plane == *expected[chan], "single plane differs from the four-plane form");
  else
    Check(plane.empty(), "single plane decoded what the four-plane form refused");
  int w = 0, h = 0;
  const std::unique_ptr<int[]> grey = strialis::BmpToI(path, w, h);
  Check((grey != nullptr) == four, "BmpToI disagrees on decodability");
  std::remove(path.c_str());
}

// A 16-bit PNG at its depth: exactly its size in pixels of its tag.
void CheckPng16(const std::uint8_t* data, std::size_t n, ByteSource& src) {
  if (strialis::platform::PngBitDepth(data, n) != 16) return;
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 |
           std::uint32_t{data[at + 2]} << 8 | data[at + 3];
  };
  // Both fields are full 32-bit values here: their product needs 64 unsigned bits.
  if (std::uint64_t{be32(16)} * be32(20) > static_cast<std::uint64_t>(kMaxFuzzPixels)) return;
  const auto deep = strialis::platform::DecodePng16(src);
  if (!deep) return;
  using strialis::platform::StoredFormat;
  Check(deep->format == StoredFormat::kGray16 || deep->format == StoredFormat::kRgba64,
        "16-bit PNG of another tag");
  Check(deep->pixels.size() ==
            static_cast<std::size_t>(deep->width) * static_cast<std::size_t>(deep->height) *
                static_cast<std::size_t>(strialis::platform::StoredBytesPerPixel(deep->format)),
        "16-bit PNG of the wrong size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[size - 1];
  const std::size_t n = size - 1;
  ByteSource src = ByteSource::FromMemory(data, n);
  switch (selector % 8) {
    case 0: {
      const std::optional<Bitmap> b = DecodeSmall(AnyFormat, src);
      if (b) {
        strialis::V2UC IM, IR, IG, IB;
        strialis::BmpToV2UC(*b, IM, IR, IG, IB);
        strialis::F2DTModel<unsigned char> fm, fr, fg, fb;
        strialis::BmpToF2UC(*b, fm, fr, fg, fb);
        CheckReencode(*b, selector / 8);
      }
      break;
    }
    case 1:
      DecodeSmall(strialis::platform::DecodeBmpRows, src);
      break;
    case 2:
      DecodeSmall(strialis::platform::DecodePngRows, src);
      CheckPng16(data, n, src);
      break;
    case 3:
      DecodeSmall(strialis::platform::DecodeJpegRows, src);
      break;
    case 4:
      DecodeSmall(strialis::platform::DecodeGifRows, src);
      break;
    case 5:
      DecodeSmall(strialis::platform::DecodeTiffRows, src);
      break;
    case 6:
      CheckRowContract(src);
      break;
    default:
      // The path forms allocate whatever the header allows; only images the
      // guard lets through are handed to them.
      if (DecodeSmall(AnyFormat, src)) CheckPathForms(data, n, (selector / 8) % 4);
      break;
  }
  return 0;
}

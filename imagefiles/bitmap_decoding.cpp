// Opening image files and splitting bitmaps into V2UC planes, including the
// single-plane path that decodes a file straight into the one plane asked for.
#include "imagefiles/bitmap_decoding.h"

#include <cstring>
#include <exception>

#include "platform/files.h"
#include "platform/imaging.h"
#include "platform/row_sink.h"

namespace strialis {
namespace {

using platform::PixelFormat;

// Bytes per pixel of the formats the planes are split from, 0 for the others.
int SplitBytes(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRgb24:
      return 3;
    case PixelFormat::kRgb32:
    case PixelFormat::kArgb32:
      return 4;
    default:
      return 0;
  }
}

unsigned char Mean3(unsigned a, unsigned b, unsigned c) {
  return static_cast<unsigned char>((a + b + c) / 3);
}

// One plane row from pixels of Step bytes: byte `byte` of each pixel, or the
// mean of the first three when byte is -1. Step is a constant so the loops
// vectorise; these rows are the whole cost of loading an image.
template <int Step>
void PlaneRowOf(const unsigned char* pixels, int byte, int w, unsigned char* out) {
  if (byte >= 0) {
    for (int x = 0; x < w; ++x) out[x] = pixels[Step * x + byte];
    return;
  }
  for (int x = 0; x < w; ++x) {
    const unsigned char* p = pixels + Step * x;
    out[x] = Mean3(p[0], p[1], p[2]);
  }
}

// Fills one plane row from a row of pixels. chan follows BmpToV2UC: 0 third
// byte, 1 second, 2 first, other values the mean; an indexed row gives its
// index bytes whatever chan is.
void PlaneRow(const unsigned char* pixels, PixelFormat format, int chan, int w,
              unsigned char* out) {
  if (format == PixelFormat::kIndexed8) {
    std::memcpy(out, pixels, static_cast<std::size_t>(w));
    return;
  }
  const int byte = chan >= 0 && chan <= 2 ? 2 - chan : -1;
  if (SplitBytes(format) == 3)
    PlaneRowOf<3>(pixels, byte, w, out);
  else
    PlaneRowOf<4>(pixels, byte, w, out);
}

}  // namespace

std::optional<Bitmap> GetBitmap(const std::string& fnIN) {
  if (!platform::PathExists(fnIN)) return std::nullopt;
  return platform::DecodeImageFile(fnIN);
}

bool BmpToV2UC(const Bitmap& bmp, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB) {
  const int w = bmp.Width();
  const int h = bmp.Height();
  Resize(IM, w, h);
  Resize(IR, w, h);
  Resize(IG, w, h);
  Resize(IB, w, h);
  const PixelFormat format = bmp.Format();
  if (format == PixelFormat::kIndexed8) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = bmp.Row(y);
      for (int x = 0; x < w; ++x) IM[y][x] = IR[y][x] = IG[y][x] = IB[y][x] = row[x];
    }
    return true;
  }
  // Formats that are not split (1-bit, premultiplied) keep the planes' old
  // values; the grey plane is still their mean.
  const int step = SplitBytes(format);
  for (int y = 0; y < h; ++y) {
    if (step != 0) {
      const unsigned char* row = bmp.Row(y);
      for (int x = 0; x < w; ++x) {
        IR[y][x] = row[step * x];
        IG[y][x] = row[step * x + 1];
        IB[y][x] = row[step * x + 2];
      }
    }
    for (int x = 0; x < w; ++x) IM[y][x] = Mean3(IR[y][x], IG[y][x], IB[y][x]);
  }
  return true;
}

bool BmpToV2UC(const std::string& fnIN, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB) {
  try {
    const std::optional<Bitmap> bmp = GetBitmap(fnIN);
    if (!bmp) return false;
    return BmpToV2UC(*bmp, IM, IR, IG, IB);
  } catch (const std::exception&) {
    return false;
  }
}

V2UC BmpToV2UC(const std::string& fnIN, int chan) {
  if (!platform::PathExists(fnIN)) return V2UC();
  V2UC plane;
  PixelFormat format = PixelFormat::kRgb24;
  bool split = false;
  int w = 0;
  platform::RowSink sink;
  sink.begin = [&](const platform::ImageInfo& info) {
    format = info.format;
    w = info.width;
    split = format == PixelFormat::kIndexed8 || SplitBytes(format) != 0;
    // A format that is not split leaves fresh planes at zero, as the
    // four-plane form would.
    plane = split ? V2UC(static_cast<std::size_t>(info.height)) : CreateV2UC(w, info.height);
    return true;
  };
  sink.row = [&](int y, const unsigned char* pixels) {
    if (!split) return;
    VUC& row = plane[static_cast<std::size_t>(y)];
    row.resize(static_cast<std::size_t>(w));
    PlaneRow(pixels, format, chan, w, row.data());
  };
  try {
    if (!platform::DecodeImageFileRows(fnIN, sink)) return V2UC();
  } catch (const std::exception&) {
    return V2UC();
  }
  return plane;
}

}  // namespace strialis

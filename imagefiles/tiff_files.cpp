// TIFF readers and writers over the stored-format decoder and encoder of
// platform/tiff_pages.h. The multi-page 8-bit readers turn each page into the
// bitmap the bitmap service would decode from it and split that.
#include "imagefiles/tiff_files.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imagefiles/bitmap_decoding.h"
#include "platform/bitmap.h"
#include "platform/byte_source.h"
#include "platform/files.h"
#include "platform/image_limits.h"

namespace strialis {
namespace {

using platform::PixelFormat;
using platform::StoredFormat;
using platform::StoredPage;
using platform::TiffPageReader;

platform::File OpenOrThrow(const std::string& fn) {
  platform::File f = platform::OpenForReading(fn);
  if (!f.IsOpen()) throw TiffDecodeError("cannot open " + fn);
  return f;
}

// An open TIFF file and its decoder; the file closes when it goes.
struct OpenedTiff {
  explicit OpenedTiff(const std::string& fn)
      : file(OpenOrThrow(fn)), source(platform::ByteSource::FromFile(file)), reader(source) {}
  platform::File file;
  platform::ByteSource source;
  TiffPageReader reader;
};

// The stored pixels of a page, rows without padding.
std::vector<unsigned char> PagePixels(TiffPageReader& reader, int index, const StoredPage& page) {
  const std::size_t row =
      static_cast<std::size_t>(page.width) * platform::StoredBytesPerPixel(page.format);
  std::vector<unsigned char> pixels(row * static_cast<std::size_t>(page.height));
  reader.CopyPixels(index, pixels.data(), row);
  return pixels;
}

unsigned char Unpremultiply(unsigned c, unsigned a) {
  if (a == 255) return static_cast<unsigned char>(c);
  return static_cast<unsigned char>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
}

std::uint16_t U16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The 8-bit bitmap of a page, as an 8-bit encoding of it decodes: grey and
// indexed pages as indexed bytes (16-bit grey keeps its high byte), colour
// in blue, green, red order, alpha straight, 16-bit colour its high bytes.
// None for float and unsupported pages, which no 8-bit bitmap carries.
std::optional<Bitmap> PageBitmap(TiffPageReader& reader, int index, const StoredPage& page) {
  PixelFormat to = PixelFormat::kIndexed8;
  switch (page.format) {
    case StoredFormat::kIndexed8:
    case StoredFormat::kGray8:
    case StoredFormat::kGray16:
      break;
    case StoredFormat::kBgr24:
    case StoredFormat::kRgb24:
      to = PixelFormat::kRgb24;
      break;
    case StoredFormat::kBgr32:
      to = PixelFormat::kRgb32;
      break;
    case StoredFormat::kBgra32:
    case StoredFormat::kPbgra32:
    case StoredFormat::kRgba64:
      to = PixelFormat::kArgb32;
      break;
    default:
      return std::nullopt;
  }
  if (!reader.PagesFit(page, 1)) throw TiffDecodeError("page past the pixel ceiling");
  const std::vector<unsigned char> pixels = PagePixels(reader, index, page);
  std::optional<Bitmap> bmp = Bitmap::Create(page.width, page.height, to);
  if (!bmp) throw TiffDecodeError("page past the pixel ceiling");
  if (to == PixelFormat::kIndexed8) platform::SetGreyPalette(bmp->Colors());
  const std::size_t w = static_cast<std::size_t>(page.width);
  const int in_bytes = platform::StoredBytesPerPixel(page.format);
  for (int y = 0; y < page.height; ++y) {
    const unsigned char* in = pixels.data() + static_cast<std::size_t>(y) * w * in_bytes;
    unsigned char* out = bmp->Row(y);
    for (std::size_t x = 0; x < w; ++x) {
      const unsigned char* p = in + x * in_bytes;
      switch (page.format) {
        case StoredFormat::kGray16:
          out[x] = static_cast<unsigned char>(U16(p) >> 8);
          break;
        case StoredFormat::kRgb24:
          out[3 * x] = p[2];
          out[3 * x + 1] = p[1];
          out[3 * x + 2] = p[0];
          break;
        case StoredFormat::kPbgra32:
          for (int c = 0; c < 3; ++c) out[4 * x + c] = Unpremultiply(p[c], p[3]);
          out[4 * x + 3] = p[3];
          break;
        case StoredFormat::kRgba64:
          for (int c = 0; c < 3; ++c)
            out[4 * x + c] = static_cast<unsigned char>(U16(p + 4 - 2 * c) >> 8);
          out[4 * x + 3] = static_cast<unsigned char>(U16(p + 6) >> 8);
          break;
        default:
          std::memcpy(out + x * in_bytes, p, static_cast<std::size_t>(in_bytes));
          break;
      }
    }
  }
  return bmp;
}

// Planes of zeros of the page's size, for pages no 8-bit bitmap carries.
void ZeroPlanes(const StoredPage& page, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB) {
  if (!platform::ImageSizeAllowed(page.width, page.height, 1))
    throw TiffDecodeError("page past the pixel ceiling");
  for (V2UC* g : {&IM, &IR, &IG, &IB}) *g = CreateV2UC(page.width, page.height);
}

}  // namespace

int TiffMPGetZ(const std::string& fn) {
  if (!platform::PathExists(fn)) return 0;
  OpenedTiff tiff(fn);
  return tiff.reader.PageCount();
}

int TiffMPToV2UC(const std::string& fn, int& number, V2UC& IM, V2UC& IMR, V2UC& IMG, V2UC& IMB) {
  if (!platform::PathExists(fn)) return 0;
  OpenedTiff tiff(fn);
  const int pages = tiff.reader.PageCount();
  if (pages == 0) return 0;
  number = std::clamp(number, 0, pages - 1);
  const StoredPage page = tiff.reader.Page(number);
  const std::optional<Bitmap> bmp = PageBitmap(tiff.reader, number, page);
  if (bmp)
    BmpToV2UC(*bmp, IM, IMR, IMG, IMB);
  else
    ZeroPlanes(page, IM, IMR, IMG, IMB);
  return page.format == StoredFormat::kGray16 ? -10 : pages;
}

}  // namespace strialis

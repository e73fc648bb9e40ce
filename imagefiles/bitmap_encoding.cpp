// Planes to bitmaps and files: V2UC grids to 24-bit bitmaps and BMP files
// (the file forms stream rows instead of building a bitmap), flat containers
// to 32-bit and indexed bitmaps and BMP, PNG and TIFF files, the composition
// blend, and the V2UC / byte buffer converters.
#include "imagefiles/bitmap_encoding.h"

#include <cstring>
#include <exception>

#include "codecs/bmp_codec.h"
#include "codecs/image_limits.h"
#include "codecs/imaging.h"
#include "system/output_file.h"

namespace strialis {
namespace {

using platform::PixelFormat;

// True when the three grids are W x H with W, H > 0 and every row W long. The
// rows are all checked: a shorter row further down would otherwise be read
// past its end.
bool SameSize(const V2UC& TR, const V2UC& TG, const V2UC& TB) {
  if (TR.empty() || TG.size() != TR.size() || TB.size() != TR.size()) return false;
  const std::size_t w = TR[0].size();
  if (w == 0) return false;
  for (std::size_t y = 0; y < TR.size(); ++y)
    if (TR[y].size() != w || TG[y].size() != w || TB[y].size() != w) return false;
  // The limit is checked at 3 bytes per pixel, the size of the 24-bit bitmap or BMP rows these
  // grids are written into.
  return platform::ImageSizeAllowed(static_cast<std::int64_t>(w),
                                    static_cast<std::int64_t>(TR.size()), 3);
}

// The width comes from r alone, so g and b must be at least as long and out must hold 3 * r.size()
// bytes; SameSize guarantees both. r goes to each pixel's first byte, the byte BmpToV2UC reads
// into IR, so splitting and joining round-trip.
void InterleaveRow(const VUC& r, const VUC& g, const VUC& b, unsigned char* out) {
  const std::size_t w = r.size();
  for (std::size_t x = 0; x < w; ++x) {
    out[3 * x] = r[x];
    out[3 * x + 1] = g[x];
    out[3 * x + 2] = b[x];
  }
}

using UCModel = F2DTModel<unsigned char>;

// DT must be non-null and W x H must pass the limit at 4 bytes per pixel, the 32-bit bitmap
// F2UCToBmp builds from three planes.
bool Positive(const UCModel& m) {
  return m.DT != nullptr && platform::ImageSizeAllowed(m.W, m.H, 4);
}

bool SameSize(const UCModel& TR, const UCModel& TG, const UCModel& TB) {
  return Positive(TR) && Positive(TG) && Positive(TB) && TR.W == TG.W && TR.W == TB.W &&
         TR.H == TG.H && TR.H == TB.H;
}

// Invalid input still gets a bitmap back: a 1x1 one. Its Create result is dereferenced unchecked.
// The indexed one gets the grey palette, like a normal single-plane result.
Bitmap Placeholder(PixelFormat format) {
  Bitmap b = *Bitmap::Create(1, 1, format);
  if (format == PixelFormat::kIndexed8) platform::SetGreyPalette(b.Colors());
  return b;
}

// Both factors are widened before multiplying, so y * w cannot overflow int; for example, y =
// 40000 and w = 60000 gives 2.4e9, above INT_MAX.
std::size_t At(int y, int w) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
}

// The size check comes first because F2UCToBmp would otherwise return its 1x1 placeholder and that
// would be saved as the file. Exceptions from saving become false.
bool SaveThreePlanes(const UCModel& TR, const UCModel& TG, const UCModel& TB, const std::string& fn,
                     platform::ImageFileFormat format) {
  if (!SameSize(TR, TG, TB)) return false;
  try {
    return platform::SaveImage(F2UCToBmp(TR, TG, TB), fn, format);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Bitmap V2UCToBmp(const V2UC& TR, const V2UC& TG, const V2UC& TB) {
  // Mismatched, empty or ragged grids yield a 1x1 24-bit bitmap rather than a failure; only its
  // size tells it apart.
  if (!SameSize(TR, TG, TB)) return *Bitmap::Create(1, 1, PixelFormat::kRgb24);
  const int w = static_cast<int>(TR[0].size());
  const int h = static_cast<int>(TR.size());
  Bitmap bmp = *Bitmap::Create(w, h, PixelFormat::kRgb24);
  for (int y = 0; y < h; ++y) InterleaveRow(TR[y], TG[y], TB[y], bmp.Row(y));
  return bmp;
}

Bitmap V2UCToBmp(const V2UC& TR) {
  return V2UCToBmp(TR, TR, TR);
}

bool V2UCToBmp(const V2UC& TR, const V2UC& TG, const V2UC& TB, const std::string& fnOUT) {
  if (!SameSize(TR, TG, TB)) return false;
  const int w = static_cast<int>(TR[0].size());
  const int h = static_cast<int>(TR.size());
  // The filler is called for one row at a time while the BMP is written, so no whole bitmap is
  // held in memory. It reads the grids by reference during the call.
  const platform::RowFiller fill = [&](int y, unsigned char* row) {
    InterleaveRow(TR[y], TG[y], TB[y], row);
  };
  try {
    return platform::WriteFileWith(fnOUT, [&](const platform::ByteWriter& write) {
      return platform::WriteBmp(w, h, PixelFormat::kRgb24, platform::Palette{}, fill, write);
    });
  } catch (const std::exception&) {
    return false;
  }
}

bool V2UCToBmp(const V2UC& TR, const std::string& fnOUT) {
  return V2UCToBmp(TR, TR, TR, fnOUT);
}

Bitmap F2UCToBmp(const UCModel& TR, const UCModel& TG, const UCModel& TB) {
  if (!SameSize(TR, TG, TB)) return Placeholder(PixelFormat::kRgb24);
  // The 24-bit bitmap converted to premultiplied ARGB: alpha 255, so the
  // colour bytes are the planes' values.
  Bitmap b = *Bitmap::Create(TR.W, TR.H, PixelFormat::kPArgb32);
  for (int y = 0; y < TR.H; ++y) {
    unsigned char* row = b.Row(y);
    const std::size_t at = At(y, TR.W);
    for (int x = 0; x < TR.W; ++x) {
      row[4 * x] = TR.DT[at + x];
      row[4 * x + 1] = TG.DT[at + x];
      row[4 * x + 2] = TB.DT[at + x];
      row[4 * x + 3] = 255;
    }
  }
  return b;
}

Bitmap F2UCToBmp(const UCModel& TR) {
  // A single plane becomes 8-bit indexed with a grey palette, so each byte shows as that grey
  // level.
  if (!Positive(TR)) return Placeholder(PixelFormat::kIndexed8);
  Bitmap b = *Bitmap::Create(TR.W, TR.H, PixelFormat::kIndexed8);
  for (int y = 0; y < TR.H; ++y)
    std::memcpy(b.Row(y), TR.DT + At(y, TR.W), static_cast<std::size_t>(TR.W));
  GetBmpGrayScalePalette(b.Colors());
  return b;
}

bool F2UCToBmp(const UCModel& TR, const UCModel& TG, const UCModel& TB, const std::string& fn) {
  return SaveThreePlanes(TR, TG, TB, fn, platform::ImageFileFormat::kBmp);
}

bool F2UCToPng(const UCModel& TR, const UCModel& TG, const UCModel& TB, const std::string& fn) {
  return SaveThreePlanes(TR, TG, TB, fn, platform::ImageFileFormat::kPng);
}

bool F2UCToTif(const UCModel& TR, const UCModel& TG, const UCModel& TB, const std::string& fn) {
  return SaveThreePlanes(TR, TG, TB, fn, platform::ImageFileFormat::kTiff);
}

bool F2UCToBmp(const UCModel& TR, const std::string& fn) {
  if (!Positive(TR)) return false;
  try {
    return platform::SaveImage(F2UCToBmp(TR), fn, platform::ImageFileFormat::kBmp);
  } catch (const std::exception&) {
    return false;
  }
}

platform::Palette& GetBmpGrayScalePalette(platform::Palette& pal) {
  platform::SetGreyPalette(pal);
  return pal;
}

Bitmap F2UCToBmpWithCompose(Bitmap& bmp, const UCModel& TR, const UCModel& TG, const UCModel& TB,
                            unsigned char compose) {
  // The bitmap must be 24-bit and exactly the planes' size; otherwise the 1x1 placeholder comes
  // back and bmp is left unchanged.
  if (!SameSize(TR, TG, TB) || bmp.Format() != PixelFormat::kRgb24 || bmp.Width() != TR.W ||
      bmp.Height() != TR.H)
    return Placeholder(PixelFormat::kRgb24);
  // Each byte b becomes (b * (255 - compose) + plane * compose) / 255, truncated. Example: b =
  // 100, plane = 200, compose = 51 gives keep = 204 and (20400 + 10200) / 255 = 120. Compose 0
  // keeps bmp, 255 gives the plane. bmp itself is overwritten with the blend before the
  // premultiplied copy is returned.
  const unsigned keep = 255u - compose;
  const UCModel* planes[3] = {&TR, &TG, &TB};
  for (int y = 0; y < bmp.Height(); ++y) {
    unsigned char* row = bmp.Row(y);
    const std::size_t at = At(y, TR.W);
    for (int x = 0; x < TR.W; ++x)
      for (int c = 0; c < 3; ++c) {
        unsigned char& b = row[3 * x + c];
        // The largest sum is 255 * 255, so the unsigned arithmetic cannot overflow and the
        // quotient fits a byte.
        b = static_cast<unsigned char>((b * keep + planes[c]->DT[at + x] * compose) / 255u);
      }
  }
  return *platform::Convert(bmp, PixelFormat::kPArgb32);
}

// The result is row-major, w * h bytes. An empty grid, an empty first row or any row of another
// length gives null.
std::unique_ptr<unsigned char[]> V2UCToUC(const V2UC& TR) {
  if (TR.empty() || TR[0].empty()) return nullptr;
  const std::size_t w = TR[0].size();
  for (const VUC& row : TR)
    if (row.size() != w) return nullptr;
  auto out = std::make_unique<unsigned char[]>(w * TR.size());
  for (std::size_t y = 0; y < TR.size(); ++y) std::memcpy(out.get() + y * w, TR[y].data(), w);
  return out;
}

V2UC UCToV2UC(const unsigned char* T, int W, int H) {
  // T must hold at least W * H bytes; each row copies its W bytes starting at y * W.
  if (T == nullptr || W <= 0 || H <= 0) return V2UC();
  V2UC g(static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) g[y].assign(T + At(y, W), T + At(y, W) + W);
  return g;
}

}  // namespace strialis

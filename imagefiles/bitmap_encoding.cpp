// V2UC planes to 24-bit bitmaps and BMP files. The file forms stream rows
// from the planes into the file instead of building a bitmap first.
#include "imagefiles/bitmap_encoding.h"

#include <exception>

#include "platform/bmp_codec.h"
#include "platform/image_limits.h"
#include "platform/output_file.h"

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
  return platform::ImageSizeAllowed(static_cast<std::int64_t>(w),
                                    static_cast<std::int64_t>(TR.size()), 3);
}

void InterleaveRow(const VUC& r, const VUC& g, const VUC& b, unsigned char* out) {
  const std::size_t w = r.size();
  for (std::size_t x = 0; x < w; ++x) {
    out[3 * x] = r[x];
    out[3 * x + 1] = g[x];
    out[3 * x + 2] = b[x];
  }
}

}  // namespace

Bitmap V2UCToBmp(const V2UC& TR, const V2UC& TG, const V2UC& TB) {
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

}  // namespace strialis

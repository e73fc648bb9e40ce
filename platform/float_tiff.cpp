// Float TIFF writing over libtiff. libtiff's own messages are silenced: a
// failed write is reported by the result alone, as everywhere in the toolkit.
#include "platform/float_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "platform/image_limits.h"

namespace strialis::platform {
namespace {

int Silent(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

TIFF* AsTiff(void* p) {
  return static_cast<TIFF*>(p);
}

TIFF* OpenSilently(const std::string& path, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// Strips of about 64 KiB: small enough that a reader taking one row band
// never loads a whole page, few enough that the offset tables stay short.
std::uint32_t StackRowsPerStrip(int width, int height) {
  const std::int64_t rows = std::max<std::int64_t>(1, 65536 / (std::int64_t{width} * 4));
  return static_cast<std::uint32_t>(std::min<std::int64_t>(rows, height));
}

// An upper bound on the bytes of a stack: the pixels, and per page its
// directory, its two strip tables (8 bytes an entry in a BigTIFF) and its
// resolution rationals.
std::uint64_t StackBytesBound(const FloatStackLayout& l) {
  const std::uint64_t rps = StackRowsPerStrip(l.width, l.height);
  const std::uint64_t strips = (static_cast<std::uint64_t>(l.height) + rps - 1) / rps;
  const std::uint64_t page_pixels =
      static_cast<std::uint64_t>(l.width) * static_cast<std::uint64_t>(l.height) * 4;
  const std::uint64_t page_overhead = 1024 + 16 * strips;
  return static_cast<std::uint64_t>(l.pages) * (page_pixels + page_overhead) +
         l.description.size() + 64;
}

}  // namespace

FloatTiffWriter::~FloatTiffWriter() {
  if (tif_ != nullptr) TIFFClose(AsTiff(tif_));
}

bool FloatTiffWriter::Open(const std::string& path, int W, int H) {
  if (tif_ != nullptr || !ImageSizeAllowed(W, H, 4)) return false;
  // Classic TIFF holds up to 4 GiB, more than the pixel ceiling's 1 GiB of floats.
  TIFF* tif = OpenSilently(path, "w");
  if (tif == nullptr) return false;
  tif_ = tif;
  width_ = W;
  height_ = H;
  rows_ = 0;
  ok_ = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(W)) &&
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(H)) &&
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32) &&
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) &&
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  return ok_;
}

bool FloatTiffWriter::WriteRow(const float* row) {
  if (!ok_ || rows_ >= height_) return ok_ = false;
  // libtiff's scanline call takes a non-const buffer and may swap it in place
  // on big-endian hosts, so it gets a copy.
  row_.assign(row, row + width_);
  ok_ = TIFFWriteScanline(AsTiff(tif_), row_.data(), static_cast<uint32_t>(rows_), 0) == 1;
  ++rows_;
  return ok_;
}

bool FloatTiffWriter::Close() {
  if (tif_ == nullptr) return false;
  TIFF* tif = AsTiff(tif_);
  tif_ = nullptr;
  const bool complete = ok_ && rows_ == height_ && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  ok_ = false;
  return complete;
}

FloatTiffStackWriter::~FloatTiffStackWriter() {
  if (tif_ != nullptr) TIFFClose(AsTiff(tif_));
}

bool FloatTiffStackWriter::Open(const std::string& path, const FloatStackLayout& layout) {
  const auto usable = [](double r) { return std::isfinite(r) && r > 0; };
  if (tif_ != nullptr || !ImageSizeAllowed(layout.width, layout.height, 4) || layout.pages < 1 ||
      !usable(layout.x_resolution) || !usable(layout.y_resolution))
    return false;
  layout_ = layout;
  bigtiff_ = StackBytesBound(layout_) > layout_.classic_max_bytes;
  TIFF* tif = OpenSilently(path, bigtiff_ ? "w8" : "w");
  if (tif == nullptr) return false;
  tif_ = tif;
  written_ = 0;
  row_.resize(static_cast<std::size_t>(layout_.width));
  ok_ = StartPage();
  return ok_;
}

bool FloatTiffStackWriter::StartPage() {
  TIFF* tif = AsTiff(tif_);
  const bool many = layout_.pages > 1;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout_.width)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout_.height)) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32) &&
            TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         StackRowsPerStrip(layout_.width, layout_.height)) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE) &&
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, layout_.x_resolution) &&
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, layout_.y_resolution);
  if (ok && many)
    ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
         TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(std::min(written_, 65535)),
                      static_cast<uint16_t>(std::min(layout_.pages, 65535)));
  if (ok && written_ == 0 && !layout_.description.empty())
    ok = TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, layout_.description.c_str());
  return ok;
}

bool FloatTiffStackWriter::WritePage(const float* values) {
  if (!ok_ || written_ >= layout_.pages) return ok_ = false;
  TIFF* tif = AsTiff(tif_);
  const std::size_t W = row_.size();
  for (int y = 0; y < layout_.height && ok_; ++y) {
    // A copy, as in FloatTiffWriter: libtiff may swap the buffer in place.
    const float* from = values + static_cast<std::size_t>(y) * W;
    row_.assign(from, from + W);
    ok_ = TIFFWriteScanline(tif, row_.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  // Each directory goes out with its page, so nothing accumulates in memory.
  ok_ = ok_ && TIFFWriteDirectory(tif) == 1;
  ++written_;
  if (ok_ && written_ < layout_.pages) ok_ = StartPage();
  return ok_;
}

bool FloatTiffStackWriter::Close() {
  if (tif_ == nullptr) return false;
  TIFF* tif = AsTiff(tif_);
  tif_ = nullptr;
  const bool complete = ok_ && written_ == layout_.pages;
  TIFFClose(tif);
  ok_ = false;
  return complete;
}

}  // namespace strialis::platform

// Float TIFF writing over libtiff. libtiff's own messages are silenced: a
// failed write is reported by the result alone, as everywhere in the toolkit.
#include "platform/float_tiff.h"

#include <tiffio.h>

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

}  // namespace

FloatTiffWriter::~FloatTiffWriter() {
  if (tif_ != nullptr) TIFFClose(AsTiff(tif_));
}

bool FloatTiffWriter::Open(const std::string& path, int W, int H) {
  if (tif_ != nullptr || !ImageSizeAllowed(W, H, 4)) return false;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  // Classic TIFF holds up to 4 GiB, more than the pixel ceiling's 1 GiB of floats.
  TIFF* tif = TIFFOpenExt(path.c_str(), "w", options);
  TIFFOpenOptionsFree(options);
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

}  // namespace strialis::platform

// libtiff handles for the platform's TIFF code: opened over a ByteSource or a
// growing memory file, with per-handle handlers that swallow every message and
// the allocation ceiling, plus the densest coding a page's compression allows
// (for the file-size checks of image_limits.h). Internal to platform/.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/byte_source.h"

namespace strialis::platform {

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Where a reading handle is in its source; must outlive the handle.
struct TiffInput {
  ByteSource* source = nullptr;
  std::int64_t position = 0;
};

// A writable file in memory; must outlive the handle.
struct TiffMemoryFile {
  std::vector<unsigned char> data;
  std::uint64_t position = 0;
};

// A read-only handle over input; null when the header or, unless
// header_only, the first page cannot be read. A header-only handle also
// opens a file without pages.
TiffPtr OpenTiffReader(TiffInput& input, bool header_only = false);
// A handle that writes a new TIFF into file; null on failure.
TiffPtr OpenTiffWriter(TiffMemoryFile& file);

// The fewest file bytes per pixel that a page of spp samples of bps bits can
// be coded in with the given compression (0: any size is plausible).
double TiffMinBytesPerPixel(std::uint16_t spp, std::uint16_t bps, std::uint16_t compression);

// The directory fields both TIFF decoders sort a page by.
struct TiffSampleFields {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bps = 1;
  std::uint16_t spp = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t compression = COMPRESSION_NONE;
};

// Fills the sample fields of the current page into p (all but its size), with
// libtiff's defaults; without a photometric tag three samples or more are RGB,
// fewer grey. Returns the kind of the first extra sample, -1 when there is none.
inline int ReadSampleFields(TIFF* tif, TiffSampleFields& p) {
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sample_format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
    p.photometric = p.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  std::uint16_t count = 0;
  std::uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &extra) && count > 0 && extra != nullptr)
    return extra[0];
  return -1;
}

// A tile, and so one band of tiles, must stay small.
inline constexpr std::uint64_t kMaxTiffTileBytes = std::uint64_t{64} << 20;

}  // namespace strialis::platform

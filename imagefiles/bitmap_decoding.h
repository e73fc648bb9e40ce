// Decoding image files into 8-bit planes: a grey plane IM and three colour
// planes IR, IG, IB taken from the bytes of each pixel in memory order (the
// first byte, blue in 24- and 32-bit bitmaps, goes to IR). Grey is the integer
// mean of the three bytes; an 8-bit indexed bitmap gives its index bytes and
// its palette is never consulted. Planes go into nested grids (V2UC), flat
// containers (F2DTModel<unsigned char>) or caller-owned buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "containers/grids.h"
#include "containers/models.h"
#include "codecs/bitmap.h"
#include "codecs/byte_source.h"

namespace strialis {

using Bitmap = platform::Bitmap;

// Raised by the path forms of BmpToF2UC when the file exists but cannot be
// decoded; every other function here reports that as false or none.
class ImageDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The decoded image at fnIN (BMP, PNG, JPEG, GIF; of a TIFF, page 0), or none
// when the file is missing, not a regular file or cannot be decoded. The
// layouts each format gives are listed in platform/imaging.h.
std::optional<Bitmap> GetBitmap(const std::string& fnIN);

// Splits a bitmap into planes resized to its W x H (Resize keeps what fits).
// 24-bit and 32-bit RGB/ARGB are split, 8-bit indexed copies its indices into
// all four planes; other formats leave the colour planes as they were and set
// IM to their mean. Always true. See also BmpToF2UC, BmpToI.
bool BmpToV2UC(const Bitmap& bmp, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB);
// The same from a file; false, grids untouched, when it cannot be decoded.
bool BmpToV2UC(const std::string& fnIN, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB);
// One plane of the file: chan 0 IB (third byte, red), 1 IG, 2 IR (first byte,
// blue), any other IM. A grid without rows when the file cannot be decoded.
// Only the requested plane is built; the result equals the four-plane form's.
V2UC BmpToV2UC(const std::string& fnIN, int chan);

// The grey plane of the encoded image in source, exactly as BmpToV2UC(fnIN,
// 3) gives it, as W x H bytes row after row: the reading of the plug-in's
// input. With tiff_directory, the TIFF page whose directory lies there (see
// platform::DecodeTiffPageRows), read as a one-page file of it would be.
// False, grey emptied, when it cannot be decoded.
bool DecodeGreyPlane(platform::ByteSource& source, std::vector<unsigned char>& grey, int& W, int& H,
                     std::uint64_t tiff_directory = 0);

// Splits into containers reallocated at W x H; also splits 32-bit
// premultiplied ARGB. Colour rule: when some pixel's three bytes differ, IM
// is the mean and the result true; when every pixel is grey, IM is a copy of
// IR and the result false. 8-bit indexed: index copy, true. Formats not split
// (1-bit) give zero planes and false.
bool BmpToF2UC(const Bitmap& bmp, F2DTModel<unsigned char>& IM, F2DTModel<unsigned char>& IR,
               F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB);
bool BmpToF2UC(const Bitmap& bmp, F2DTModel<unsigned char>& IM);
// The same from a file: false, containers untouched, for a missing file;
// throws ImageDecodeError for a file that cannot be decoded.
bool BmpToF2UC(const std::string& fnIN, F2DTModel<unsigned char>& IM, F2DTModel<unsigned char>& IR,
               F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB);
bool BmpToF2UC(const std::string& fnIN, F2DTModel<unsigned char>& IM);

// Loads fn into containers: 24- and 32-bit split with IM the mean and isrgb
// true; 8-bit indexed as index copies; 1-bit as 0 and 255. False (isrgb false,
// containers untouched) when the file cannot be decoded.
bool BitmapToF2UC(const std::string& fn, F2DTModel<unsigned char>& IM, F2DTModel<unsigned char>& IR,
                  F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB, bool& isrgb);

// The grey plane as a new W x H buffer (y x W + x), W and H set to the
// bitmap's size. Formats not split (1-bit, premultiplied) give zeros.
std::unique_ptr<int[]> BmpToI(const Bitmap& bmp, int& W, int& H);
// The same from a file; null, W and H untouched, when it cannot be decoded.
std::unique_ptr<int[]> BmpToI(const std::string& fnIN, int& W, int& H);
std::unique_ptr<unsigned char[]> BmpToUC(const Bitmap& bmp, int& W, int& H);

}  // namespace strialis

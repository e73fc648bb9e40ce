// Encoding 8-bit planes into bitmaps and files, the reverse of
// bitmap_decoding.h: TR goes to the first byte of each pixel (blue in the 24-
// and 32-bit layouts), TG to the second, TB to the third, so planes survive
// a decode and encode unchanged. Also the grey palette and the conversions
// between a V2UC and a flat byte buffer.
#pragma once

#include <memory>
#include <string>

#include "containers/grids.h"
#include "containers/models.h"
#include "codecs/bitmap.h"

namespace strialis {

using Bitmap = platform::Bitmap;

// A 24-bit bitmap of three equal-sized grids; the 1 x 1 black placeholder
// when the sizes differ, a grid is empty or any row is not W long.
Bitmap V2UCToBmp(const V2UC& TR, const V2UC& TG, const V2UC& TB);
// TR as all three planes: grey pixels.
Bitmap V2UCToBmp(const V2UC& TR);
// Writes the planes as a 24-bit BMP at fnOUT whatever its extension,
// replacing any file there. False, touching no file, for the cases that give
// the placeholder above; false, leaving no file, when writing fails. Rows are
// streamed into the file: the result is byte for byte the BMP of the bitmap
// that the in-memory form returns.
bool V2UCToBmp(const V2UC& TR, const V2UC& TG, const V2UC& TB, const std::string& fnOUT);
bool V2UCToBmp(const V2UC& TR, const std::string& fnOUT);

// A 32-bit premultiplied ARGB bitmap (alpha 255) of three containers of equal
// positive size; otherwise the 1 x 1 24-bit placeholder.
Bitmap F2UCToBmp(const F2DTModel<unsigned char>& TR, const F2DTModel<unsigned char>& TG,
                 const F2DTModel<unsigned char>& TB);
// An 8-bit indexed bitmap of TR's values with the grey palette; a 1 x 1
// indexed placeholder when TR's size is not positive.
Bitmap F2UCToBmp(const F2DTModel<unsigned char>& TR);
// The three-plane bitmap saved as BMP, PNG or TIFF at fn (replacing any file).
// False, and no file written, for sizes that would give the placeholder, and
// for any write error.
bool F2UCToBmp(const F2DTModel<unsigned char>& TR, const F2DTModel<unsigned char>& TG,
               const F2DTModel<unsigned char>& TB, const std::string& fn);
bool F2UCToPng(const F2DTModel<unsigned char>& TR, const F2DTModel<unsigned char>& TG,
               const F2DTModel<unsigned char>& TB, const std::string& fn);
bool F2UCToTif(const F2DTModel<unsigned char>& TR, const F2DTModel<unsigned char>& TG,
               const F2DTModel<unsigned char>& TB, const std::string& fn);
// The indexed grey bitmap of TR saved as an 8-bit BMP.
bool F2UCToBmp(const F2DTModel<unsigned char>& TR, const std::string& fn);

// Sets entries 0 to 255 of pal to opaque grey and returns it; the caller sets
// it back on its bitmap.
platform::Palette& GetBmpGrayScalePalette(platform::Palette& pal);

// Blends the planes into a 24-bit bmp in place, each byte b becoming
// (b x (255 - compose) + p x compose) / 255, and returns a 32-bit
// premultiplied copy. Sizes must all match and bmp must be 24-bit, else bmp
// is left alone and the 1 x 1 24-bit placeholder is returned.
Bitmap F2UCToBmpWithCompose(Bitmap& bmp, const F2DTModel<unsigned char>& TR,
                            const F2DTModel<unsigned char>& TG, const F2DTModel<unsigned char>& TB,
                            unsigned char compose);

// The rows of TR one after the other in a new buffer; null when TR has no
// rows, an empty first row, or a row of another length than the first.
std::unique_ptr<unsigned char[]> V2UCToUC(const V2UC& TR);
// A grid of H rows of W with [y][x] = T[y x W + x]; no rows when W or H is
// not positive or T is null.
V2UC UCToV2UC(const unsigned char* T, int W, int H);

}  // namespace strialis

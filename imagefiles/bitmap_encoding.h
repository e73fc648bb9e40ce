// Encoding 8-bit planes into bitmaps and files, the reverse of
// bitmap_decoding.h: TR goes to the first byte of each pixel (blue in the 24-
// and 32-bit layouts), TG to the second, TB to the third.
#pragma once

#include <string>

#include "containers/grids.h"
#include "platform/bitmap.h"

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

}  // namespace strialis

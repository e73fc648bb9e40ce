// Grey pages of image files through the toolkit's loaders. A single image is
// read exactly as the plug-in reads its input, so both give the same field;
// the pages of a multi-page TIFF go through the TIFF page reader.
#include "analyse/image_source.h"

#include <new>

#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/tiff_files.h"
#include "platform/files.h"

namespace strialis::analyse {

int PageCount(const std::string& path) {
  try {
    const int pages = TiffMPGetZ(path);
    return pages > 1 ? pages : 1;
  } catch (const std::exception&) {
    return 1;  // not a TIFF, or a damaged one: reading the image says why
  }
}

V2UC LoadGreyPage(const std::string& path, int page, int pages, std::string& reason) {
  if (!platform::PathExists(path)) {
    reason = "not found";
    return {};
  }
  if (!platform::IsRegularFile(path)) {
    reason = "not a regular file";
    return {};
  }
  V2UC grey;
  if (pages > 1) {
    try {
      int number = page - 1;
      V2UC red, green, blue;
      if (TiffMPToV2UC(path, number, grey, red, green, blue) == 0 || number != page - 1)
        grey.clear();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      grey.clear();
    }
  } else {
    grey = BmpToV2UC(path, 3);
  }
  if (grey.empty() || grey[0].empty()) {
    reason = "cannot be decoded (not a supported image, damaged, or over the size limit)";
    return {};
  }
  return grey;
}

}  // namespace strialis::analyse

// Grey pages of image files through the toolkit's loaders. A single image is
// read exactly as the plug-in reads its input, so both give the same field;
// the pages of a multi-page TIFF go through the TIFF page reader, and pages of
// 16-bit or float samples through the stored-format decoder, stretched to 8
// bits from their own minimum and maximum, as the TIFF import shows them.
#include "analyse/image_source.h"

#include <cstring>
#include <new>

#include "containers/type_conversions.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "imagefiles/tiff_files.h"
#include "platform/byte_source.h"
#include "platform/files.h"
#include "platform/tiff_pages.h"

namespace strialis::analyse {
namespace {

// Page index (0 first) of a multi-page TIFF as an 8-bit grey grid. The
// 8-bit bitmap route keeps a 16-bit page's high byte and has nothing for a
// float page, so those two are read in their stored format and stretched from
// their own range. Float samples are stretched as they are: the import's
// truncation to whole numbers would flatten the common 0-to-1 data.
V2UC GreyTiffPage(const std::string& path, int index) {
  {
    platform::File file = platform::OpenForReading(path);
    if (!file.IsOpen()) return {};
    platform::ByteSource source = platform::ByteSource::FromFile(file);
    platform::TiffPageReader reader(source);
    if (index >= reader.PageCount()) return {};
    const platform::StoredFormat format = reader.Page(index).format;
    F2DTModel<unsigned char> grey;
    if (format == platform::StoredFormat::kGray16) {
      F2DTModel<unsigned char> IR, IG, IB;
      F2DTModel<int> II;
      F2DTModel<float> IF;
      int type = 0;
      if (!BitmapSourceToFDA(reader.Decode(index), grey, IR, IG, IB, II, IF, type)) return {};
      return UCToV2UC(grey.DT, grey.GetW(), grey.GetH());
    }
    if (format == platform::StoredFormat::kGray32Float) {
      const platform::BitmapSource page = reader.Decode(index);
      F2DTModel<float> samples;
      Resize(samples, page.width, page.height);
      std::memcpy(samples.DT, page.pixels.data(),
                  static_cast<std::size_t>(page.width) * page.height * sizeof(float));
      if (!F2FtoF2UC(samples, grey)) return {};
      return UCToV2UC(grey.DT, grey.GetW(), grey.GetH());
    }
  }
  int number = index;
  V2UC grey, red, green, blue;
  if (TiffMPToV2UC(path, number, grey, red, green, blue) == 0 || number != index) return {};
  return grey;
}

}  // namespace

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
      grey = GreyTiffPage(path, page - 1);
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

// Grey pages of image files through the toolkit's loaders.
#include "analyse/image_source.h"

#include "imagefiles/bitmap_decoding.h"
#include "platform/files.h"

namespace strialis::analyse {

int PageCount(const std::string&) { return 1; }

V2UC LoadGreyPage(const std::string& path, int page, int pages, std::string& reason) {
  if (!platform::PathExists(path)) {
    reason = "not found";
    return {};
  }
  if (!platform::IsRegularFile(path)) {
    reason = "not a regular file";
    return {};
  }
  (void)pages;
  V2UC grey;
  if (page == 1) grey = BmpToV2UC(path, 3);
  if (grey.empty() || grey[0].empty()) {
    reason = "cannot be decoded (not a supported image, damaged, or over the size limit)";
    return {};
  }
  return grey;
}

}  // namespace strialis::analyse

// Pixel ceiling and file-size plausibility checks shared by all decoders.
#include "codecs/image_limits.h"

namespace strialis::platform {

bool ImageSizeAllowed(std::int64_t width, std::int64_t height, int bytes_per_pixel) {
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return false;
  if (bytes_per_pixel < 1 || bytes_per_pixel > 16) return false;
  // Both sides are at most 2^16 here, so the product cannot overflow.
  return width * height <= kMaxImagePixels;
}

bool DecodedSizeAllowed(std::int64_t width, std::int64_t height, int bytes_per_pixel,
                        std::int64_t file_bytes, double min_file_bytes_per_pixel) {
  if (!ImageSizeAllowed(width, height, bytes_per_pixel)) return false;
  if (file_bytes < 0) return false;
  if (!(min_file_bytes_per_pixel > 0)) return true;  // 0, negative or NaN: ceiling only
  const double needed = static_cast<double>(width * height) * min_file_bytes_per_pixel;
  return static_cast<double>(file_bytes) >= needed;
}

}  // namespace strialis::platform

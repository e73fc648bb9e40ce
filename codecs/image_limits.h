// The one ceiling on what a decoder may allocate, and the check that a file is
// big enough to hold what its header declares. Every decoder asks here before
// it allocates pixels, so a hostile header cannot make it reserve gigabytes.
#pragma once

#include <cstdint>

namespace strialis::platform {

// At most 2^28 pixels (16384 x 16384). A run of the plug-in keeps 20 to 40
// bytes per pixel in grids and maps, so a ceiling-sized image still fits in
// 24 GiB; bigger images are refused rather than run out of memory halfway.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;
// No side longer than 65536. Nested grids spend one heap block per row, so a
// 1 x 2^28 image would cost ~56 bytes per pixel per grid; capping the sides
// keeps that overhead negligible.
inline constexpr std::int64_t kMaxImageSide = std::int64_t{1} << 16;

// True when a width x height image of bytes_per_pixel (1 to 16) is within the
// ceiling: both sides positive and at most kMaxImageSide, at most
// kMaxImagePixels pixels. 64-bit arithmetic throughout, so any int64 is safe.
bool ImageSizeAllowed(std::int64_t width, std::int64_t height, int bytes_per_pixel);

// ImageSizeAllowed, and also: a file of file_bytes can hold the pixels, that
// is file_bytes >= width x height x min_file_bytes_per_pixel. Pass the densest
// coding the format allows (3 for raw 24-bit rows, bits/8 for packed rows, the
// best compression ratio for compressed formats, 0 when a tiny stream can
// legitimately fill any image: then only the ceiling applies).
bool DecodedSizeAllowed(std::int64_t width, std::int64_t height, int bytes_per_pixel,
                        std::int64_t file_bytes, double min_file_bytes_per_pixel);

}  // namespace strialis::platform

// The bitmap-building row sink.
#include "codecs/row_sink.h"

#include <cstring>

namespace strialis::platform {

// Builds a sink that holds out by reference, so out must outlive every call: begin creates the
// bitmap and copies any palette, refusing when creation fails; row copies (width × bits per pixel
// + 7) / 8 bytes into row y.
RowSink BitmapSink(std::optional<Bitmap>& out) {
  RowSink sink;
  sink.begin = [&out](const ImageInfo& info) {
    out = Bitmap::Create(info.width, info.height, info.format);
    if (!out) return false;
    if (info.palette != nullptr) out->Colors() = *info.palette;
    return true;
  };
  sink.row = [&out](int y, const unsigned char* pixels) {
    const std::int64_t bytes =
        (static_cast<std::int64_t>(out->Width()) * BitsPerPixel(out->Format()) + 7) / 8;
    std::memcpy(out->Row(y), pixels, static_cast<std::size_t>(bytes));
  };
  return sink;
}

}  // namespace strialis::platform

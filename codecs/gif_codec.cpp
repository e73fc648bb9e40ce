// giflib glue: input from a ByteSource, the records before the first image
// skipped (the transparency of a graphic control block kept), the first frame
// placed on its logical screen over the background index.
#include "codecs/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "codecs/image_limits.h"

namespace strialis::platform {
namespace {

// An LZW code of at most 12 bits stands for at most 4096 pixels.
constexpr double kMinBytesPerPixel = 1.0 / 4096;

struct Input {
  ByteSource* source = nullptr;
  std::int64_t position = 0;
};

int ReadGif(GifFileType* gif, GifByteType* buf, int n) {
  auto* in = static_cast<Input*>(gif->UserData);
  if (n <= 0) return 0;
  const std::int64_t got = in->source->ReadSomeAt(buf, static_cast<std::size_t>(n), in->position);
  if (got <= 0) return 0;
  in->position += got;
  return static_cast<int>(got);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// Reads records up to the first image descriptor; the transparent index of
// the last graphic control block before it, or -1.
bool SkipToFirstImage(GifFileType* gif, int& transparent) {
  transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        return DGifGetImageDesc(gif) != GIF_ERROR;
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
          transparent = (block[1] & 1) != 0 ? block[4] : -1;
        while (block != nullptr)
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        break;
      }
      default:  // the trailer before any image, or garbage
        return false;
    }
  }
}

bool Decode(GifFileType* gif, std::int64_t file_size, const RowSink& sink) {
  int transparent = -1;
  if (!SkipToFirstImage(gif, transparent)) return false;
  const GifImageDesc& frame = gif->Image;
  if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0) return false;
  // The screen is the image; a frame reaching past it widens it rather than
  // being cut.
  const int w = std::max(gif->SWidth, frame.Left + frame.Width);
  const int h = std::max(gif->SHeight, frame.Top + frame.Height);
  if (!DecodedSizeAllowed(w, h, 1, file_size, kMinBytesPerPixel)) return false;

  Palette palette{};
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map != nullptr && map->Colors != nullptr)
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
      palette[static_cast<std::size_t>(i)] =
          Color{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue, 255};
  if (transparent >= 0) palette[static_cast<std::size_t>(transparent)].alpha = 0;

  if (!sink.begin(ImageInfo{w, h, PixelFormat::kIndexed8, &palette})) return false;

  const auto background = static_cast<unsigned char>(gif->SBackGroundColor);
  const std::size_t fw = static_cast<std::size_t>(frame.Width);
  std::vector<unsigned char> pixels(fw * static_cast<std::size_t>(frame.Height));
  if (fw > 0) {
    // Interlaced frames store rows 0, 8, 16...; 4, 12...; 2, 6...; 1, 3...
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = frame.Interlace ? kStart[pass] : 0;
      const int step = frame.Interlace ? kStep[pass] : 1;
      for (int y = start; y < frame.Height; y += step)
        if (DGifGetLine(gif, pixels.data() + static_cast<std::size_t>(y) * fw, frame.Width) ==
            GIF_ERROR)
          return false;
    }
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(w), background);
  for (int y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), background);
    const int fy = y - frame.Top;
    if (fy >= 0 && fy < frame.Height && fw > 0)
      std::memcpy(row.data() + frame.Left, pixels.data() + static_cast<std::size_t>(fy) * fw, fw);
    sink.row(y, row.data());
  }
  return true;
}

}  // namespace

bool LooksLikeGif(const unsigned char* head, std::size_t n) {
  return n >= 6 && (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0);
}

bool DecodeGifRows(ByteSource& source, const RowSink& sink) {
  Input input{&source, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, ReadGif, &error));
  if (!gif) return false;
  try {
    return Decode(gif.get(), source.Size(), sink);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace strialis::platform

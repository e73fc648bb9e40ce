// BMP decoding (header checks, uncompressed rows read in chunks, streaming RLE)
// and encoding (bottom-up padded rows written in chunks).
#include "codecs/bmp_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>

#include "codecs/image_limits.h"
#include "numerics/little_endian.h"

namespace strialis::platform {
namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;
constexpr int kInfoHeaderSize = 40;
constexpr int kV4HeaderSize = 108;
// Bigger info headers exist only in theory; fields past V5 mean nothing to us.
constexpr std::uint32_t kMaxInfoHeaderSize = 4096;
// 96 dpi in pixels per metre.
constexpr std::uint32_t kPixelsPerMetre96Dpi = 3780;
// Rows are read and written in blocks of about this many bytes: big enough
// for few system calls, small enough to stay in cache.
constexpr std::int64_t kChunkBytes = std::int64_t{1} << 20;

// One colour field of a bit-field pixel: where it sits and how to widen it.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Field(std::uint32_t m = 0) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = 32 - std::countl_zero(m >> shift);
  }
  unsigned char Extract(std::uint32_t pixel) const {
    if (bits == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<unsigned char>(v >> (bits - 8));
    const std::uint32_t max = (std::uint32_t{1} << bits) - 1;
    return static_cast<unsigned char>((v * 255 + max / 2) / max);
  }
};

struct Header {
  std::int64_t file_size = 0;
  std::int64_t data_offset = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool top_down = false;
  int bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  Palette palette{};
  PixelFormat format = PixelFormat::kRgb24;
  std::int64_t file_stride = 0;
};

bool UsesPalette(int bpp) {
  return bpp <= 8;
}

// Reads and validates everything before the pixel data. False for anything
// the decoder cannot take safely; no pixel memory is reserved here.
bool ReadHeader(ByteSource& src, Header& h) {
  h.file_size = src.Size();
  unsigned char fh[kFileHeaderSize + 4];
  if (!src.ReadAt(fh, sizeof fh, 0) || !LooksLikeBmp(fh, sizeof fh)) return false;
  h.data_offset = ReadLE32(fh + 10);
  const std::uint32_t info_size = ReadLE32(fh + 14);
  const bool core = info_size == kCoreHeaderSize;
  if (!core && (info_size < 16 || info_size > kMaxInfoHeaderSize)) return false;

  // Fields past a short header read as zero.
  unsigned char info[124] = {};
  const std::size_t info_read = std::min<std::size_t>(info_size, sizeof info);
  if (!src.ReadAt(info, info_read, kFileHeaderSize)) return false;
  std::int64_t colours_used = 0;
  if (core) {
    h.width = ReadLE16(info + 4);
    h.height = ReadLE16(info + 6);
    h.bpp = ReadLE16(info + 10);
  } else {
    h.width = ReadLE32Signed(info + 4);
    h.height = ReadLE32Signed(info + 8);
    h.bpp = ReadLE16(info + 14);
    h.compression = ReadLE32(info + 16);
    colours_used = ReadLE32(info + 32);
  }
  if (h.height < 0) {
    h.top_down = true;
    h.height = -h.height;  // 64-bit: INT32_MIN negates safely, then fails the ceiling
  }

  const int bpp = h.bpp;
  switch (h.compression) {
    case kBiRgb:
      if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
      break;
    case kBiRle8:
      if (bpp != 8 || h.top_down) return false;
      break;
    case kBiRle4:
      if (bpp != 4 || h.top_down) return false;
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (bpp != 16 && bpp != 32) return false;
      break;
    default:
      return false;  // JPEG or PNG inside a BMP, OS/2 Huffman: not supported
  }

  // Masks: inside the header from 52 bytes on, else right after it.
  std::int64_t after_masks = kFileHeaderSize + info_size;
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    const int count = h.compression == kBiAlphaBitfields ? 4 : 3;
    if (info_size >= 52) {
      for (int i = 0; i < 3; ++i) h.masks[i] = ReadLE32(info + 40 + 4 * i);
      if (info_size >= 56) h.masks[3] = ReadLE32(info + 52);
    } else {
      unsigned char m[16];
      if (!src.ReadAt(m, static_cast<std::size_t>(4 * count), after_masks)) return false;
      for (int i = 0; i < count; ++i) h.masks[i] = ReadLE32(m + 4 * i);
      after_masks += 4 * count;
    }
    if (bpp == 16)
      for (auto& m : h.masks) m &= 0xFFFF;
  } else if (bpp == 16) {
    h.masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (bpp == 32) {
    h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  }

  if (h.data_offset < after_masks) return false;
  if (h.data_offset >= h.file_size) return false;

  if (UsesPalette(bpp)) {
    const std::int64_t max_colours = std::int64_t{1} << bpp;
    if (colours_used == 0 || colours_used > max_colours) colours_used = max_colours;
    const int entry = core ? 3 : 4;
    // The pixel data's offset bounds the palette: writers that overstate the
    // colour count are common, and nothing past the offset is palette.
    colours_used = std::min<std::int64_t>(colours_used, (h.data_offset - after_masks) / entry);
    unsigned char raw[256 * 4];
    if (!src.ReadAt(raw, static_cast<std::size_t>(colours_used * entry), after_masks)) return false;
    for (std::int64_t i = 0; i < colours_used; ++i) {
      const unsigned char* e = raw + i * entry;
      h.palette[static_cast<std::size_t>(i)] = Color{e[2], e[1], e[0], 255};
    }
  }

  if (bpp == 8) {
    h.format = PixelFormat::kIndexed8;
  } else if ((bpp == 16 || bpp == 32) && h.masks[3] != 0 && h.compression != kBiRgb) {
    h.format = PixelFormat::kArgb32;
  } else if (bpp == 32) {
    h.format = PixelFormat::kRgb32;
  } else {
    h.format = PixelFormat::kRgb24;
  }

  const bool rle = h.compression == kBiRle8 || h.compression == kBiRle4;
  const int out_bytes = BitsPerPixel(h.format) / 8;
  // RLE can fill any image from a few bytes (a delta or an end-of-bitmap), so
  // only the ceiling bounds it; raw rows must all be present.
  if (!DecodedSizeAllowed(h.width, h.height, out_bytes, h.file_size - h.data_offset,
                          rle ? 0.0 : bpp / 8.0))
    return false;
  h.file_stride = (h.width * bpp + 31) / 32 * 4;
  if (!rle) {
    // The last row's padding may be missing; its pixels may not.
    const std::int64_t last_row_bytes = (h.width * bpp + 7) / 8;
    if (h.data_offset + (h.height - 1) * h.file_stride + last_row_bytes > h.file_size) return false;
  }
  return true;
}

// Converts one stored row into the announced layout. Returns the row to hand
// out: the stored bytes themselves when no conversion is needed.
class RowConverter {
 public:
  explicit RowConverter(const Header& h)
      : h_(h),
        red_(h.masks[0]),
        green_(h.masks[1]),
        blue_(h.masks[2]),
        alpha_(h.masks[3]),
        out_(static_cast<std::size_t>(h.width) * (BitsPerPixel(h.format) / 8)) {
    plain32_ = h.bpp == 32 && h.masks[0] == 0x00FF0000 && h.masks[1] == 0x0000FF00 &&
               h.masks[2] == 0x000000FF &&
               (h.format == PixelFormat::kRgb32 || h.masks[3] == 0xFF000000);
  }

  const unsigned char* Convert(const unsigned char* in) {
    const int w = static_cast<int>(h_.width);
    unsigned char* out = out_.data();
    switch (h_.bpp) {
      case 8:
      case 24:
        return in;
      case 1:
      case 2:
      case 4: {
        const int bpp = h_.bpp;
        const int per_byte = 8 / bpp;
        const unsigned mask = (1u << bpp) - 1;
        for (int x = 0; x < w; ++x) {
          const int shift = 8 - bpp * (x % per_byte + 1);
          const Color& c = h_.palette[(in[x / per_byte] >> shift) & mask];
          out[3 * x] = c.blue;
          out[3 * x + 1] = c.green;
          out[3 * x + 2] = c.red;
        }
        return out;
      }
      case 32:
        if (plain32_) {
          std::memcpy(out, in, static_cast<std::size_t>(w) * 4);
          if (h_.format == PixelFormat::kRgb32)
            for (int x = 0; x < w; ++x) out[4 * x + 3] = 255;
          return out;
        }
        [[fallthrough]];
      default: {
        const int step = h_.bpp / 8;
        const int out_step = BitsPerPixel(h_.format) / 8;
        for (int x = 0; x < w; ++x) {
          const unsigned char* p = in + step * x;
          const std::uint32_t v = step == 2 ? ReadLE16(p) : ReadLE32(p);
          unsigned char* o = out + out_step * x;
          o[0] = blue_.Extract(v);
          o[1] = green_.Extract(v);
          o[2] = red_.Extract(v);
          if (out_step == 4) o[3] = h_.format == PixelFormat::kArgb32 ? alpha_.Extract(v) : 255;
        }
        return out;
      }
    }
  }

 private:
  const Header& h_;
  Field red_, green_, blue_, alpha_;
  bool plain32_ = false;
  std::vector<unsigned char> out_;
};

bool DecodeRaw(ByteSource& src, const Header& h, const RowSink& sink) {
  RowConverter converter(h);
  const std::int64_t rows_per_chunk =
      std::clamp<std::int64_t>(kChunkBytes / h.file_stride, 1, h.height);
  // A file's rows come with one read per chunk straight into the buffer the
  // rows are handed out from; bytes already in memory are handed out where
  // they lie. A buffer that stays in cache, reused, costs less here than one
  // read of the whole file: the first touch of fresh memory is the dearest
  // part of reading (a page fault per 4 KiB), dearer than the copy.
  std::vector<unsigned char> chunk(
      src.InMemory() ? 0 : static_cast<std::size_t>(rows_per_chunk * h.file_stride));
  const std::int64_t row_bytes = (h.width * h.bpp + 7) / 8;
  for (std::int64_t first = 0; first < h.height; first += rows_per_chunk) {
    const std::int64_t n = std::min(rows_per_chunk, h.height - first);
    std::int64_t got = 0;
    const unsigned char* rows =
        src.ViewSomeAt(chunk.data(), static_cast<std::size_t>(n * h.file_stride),
                       h.data_offset + first * h.file_stride, got);
    if (rows == nullptr || got < (n - 1) * h.file_stride + row_bytes)
      return false;  // the file shrank
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t file_row = first + i;
      const auto y = static_cast<int>(h.top_down ? file_row : h.height - 1 - file_row);
      sink.row(y, converter.Convert(rows + i * h.file_stride));
    }
  }
  return true;
}

// Sequential reader over the RLE stream with a small buffer.
class StreamReader {
 public:
  StreamReader(ByteSource& src, std::int64_t offset) : src_(src), pos_(offset) {}
  // Next byte, or -1 at the end of the data or on a read error.
  int Next() {
    if (at_ == filled_) {
      const std::int64_t got = src_.ReadSomeAt(buf_.data(), buf_.size(), pos_);
      if (got <= 0) return -1;
      pos_ += got;
      at_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    return buf_[at_++];
  }

 private:
  ByteSource& src_;
  std::int64_t pos_;
  std::array<unsigned char, 64 * 1024> buf_{};
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

// RLE8 and RLE4, bottom-up. Rows are handed out as soon as the stream leaves
// them, so memory stays at one row whatever the image size.
bool DecodeRle(ByteSource& src, const Header& h, const RowSink& sink) {
  const bool four = h.compression == kBiRle4;
  const auto w = static_cast<int>(h.width);
  const auto height = static_cast<int>(h.height);
  std::vector<unsigned char> indices(static_cast<std::size_t>(w), 0);
  std::vector<unsigned char> rgb(four ? static_cast<std::size_t>(w) * 3 : 0);
  int file_row = 0;
  int x = 0;

  const auto emit = [&]() {
    const unsigned char* out = indices.data();
    if (four) {
      for (int i = 0; i < w; ++i) {
        const Color& c = h.palette[indices[static_cast<std::size_t>(i)]];
        rgb[3 * static_cast<std::size_t>(i)] = c.blue;
        rgb[3 * static_cast<std::size_t>(i) + 1] = c.green;
        rgb[3 * static_cast<std::size_t>(i) + 2] = c.red;
      }
      out = rgb.data();
    }
    sink.row(height - 1 - file_row, out);
    std::fill(indices.begin(), indices.end(), 0);
    ++file_row;
    x = 0;
  };
  // Pixels past the row's end are dropped; x stops at w.
  const auto put = [&](unsigned char index) {
    if (x < w) indices[static_cast<std::size_t>(x)] = index;
    if (x < w) ++x;
  };

  StreamReader in(src, h.data_offset);
  while (file_row < height) {
    const int count = in.Next();
    const int value = in.Next();
    if (value < 0) return false;  // ended before the image was complete
    if (count > 0) {
      for (int i = 0; i < count; ++i) {
        if (four)
          put(static_cast<unsigned char>(i % 2 == 0 ? value >> 4 : value & 0x0F));
        else
          put(static_cast<unsigned char>(value));
      }
      continue;
    }
    switch (value) {
      case 0:  // end of line
        emit();
        break;
      case 1:  // end of bitmap: the rest stays index 0
        while (file_row < height) emit();
        break;
      case 2: {  // delta: right dx, down dy
        const int dx = in.Next();
        const int dy = in.Next();
        if (dy < 0) return false;
        const int new_x = std::min(x + dx, w);
        for (int i = 0; i < dy && file_row < height; ++i) emit();
        x = new_x;
        break;
      }
      default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
        const int bytes = four ? (value + 1) / 2 : value;
        for (int i = 0; i < bytes; ++i) {
          const int b = in.Next();
          if (b < 0) return false;
          if (four) {
            put(static_cast<unsigned char>(b >> 4));
            if (2 * i + 1 < value) put(static_cast<unsigned char>(b & 0x0F));
          } else {
            put(static_cast<unsigned char>(b));
          }
        }
        if (bytes % 2 == 1 && in.Next() < 0) return false;
        break;
      }
    }
  }
  return true;
}

// Header and palette of an encoded BMP.
struct Layout {
  int bpp = 24;
  std::uint32_t compression = kBiRgb;
  std::uint32_t info_size = kInfoHeaderSize;
  int palette_entries = 0;
  std::int64_t stride = 0;
  std::int64_t header_bytes = 0;
};

Layout LayoutFor(int width, PixelFormat format) {
  Layout l;
  l.bpp = BitsPerPixel(format);
  if (format == PixelFormat::kIndexed1) l.palette_entries = 2;
  if (format == PixelFormat::kIndexed8) l.palette_entries = 256;
  if (format == PixelFormat::kArgb32 || format == PixelFormat::kPArgb32) {
    l.compression = kBiBitfields;
    l.info_size = kV4HeaderSize;
  }
  l.stride = (static_cast<std::int64_t>(width) * l.bpp + 31) / 32 * 4;
  l.header_bytes = kFileHeaderSize + l.info_size + 4 * l.palette_entries;
  return l;
}

std::vector<unsigned char> HeaderBytes(int width, int height, const Layout& l,
                                       const Palette& palette) {
  std::vector<unsigned char> b(static_cast<std::size_t>(l.header_bytes), 0);
  const std::int64_t image_bytes = l.stride * height;
  b[0] = 'B';
  b[1] = 'M';
  WriteLE32(&b[2], static_cast<std::uint32_t>(l.header_bytes + image_bytes));
  WriteLE32(&b[10], static_cast<std::uint32_t>(l.header_bytes));
  unsigned char* info = &b[kFileHeaderSize];
  WriteLE32(info, l.info_size);
  WriteLE32(info + 4, static_cast<std::uint32_t>(width));
  WriteLE32(info + 8, static_cast<std::uint32_t>(height));  // positive: bottom-up
  WriteLE16(info + 12, 1);
  WriteLE16(info + 14, static_cast<std::uint16_t>(l.bpp));
  WriteLE32(info + 16, l.compression);
  WriteLE32(info + 20, static_cast<std::uint32_t>(image_bytes));
  WriteLE32(info + 24, kPixelsPerMetre96Dpi);
  WriteLE32(info + 28, kPixelsPerMetre96Dpi);
  WriteLE32(info + 32, static_cast<std::uint32_t>(l.palette_entries));
  if (l.info_size == kV4HeaderSize) {
    WriteLE32(info + 40, 0x00FF0000);
    WriteLE32(info + 44, 0x0000FF00);
    WriteLE32(info + 48, 0x000000FF);
    WriteLE32(info + 52, 0xFF000000);
    WriteLE32(info + 56, 0x73524742);  // 'sRGB' colour space
  }
  unsigned char* pal = info + l.info_size;
  for (int i = 0; i < l.palette_entries; ++i) {
    const Color& c = palette[static_cast<std::size_t>(i)];
    pal[4 * i] = c.blue;
    pal[4 * i + 1] = c.green;
    pal[4 * i + 2] = c.red;
  }
  return b;
}

}  // namespace

bool LooksLikeBmp(const unsigned char* head, std::size_t n) {
  return n >= 2 && head[0] == 'B' && head[1] == 'M';
}

bool DecodeBmpRows(ByteSource& source, const RowSink& sink) {
  try {
    Header h;
    if (!ReadHeader(source, h)) return false;
    const ImageInfo info{static_cast<int>(h.width), static_cast<int>(h.height), h.format,
                         h.format == PixelFormat::kIndexed8 ? &h.palette : nullptr};
    if (!sink.begin(info)) return false;
    if (h.compression == kBiRle8 || h.compression == kBiRle4) return DecodeRle(source, h, sink);
    return DecodeRaw(source, h, sink);
  } catch (const std::exception&) {
    return false;  // allocation failures of the decoder or the sink
  }
}

std::optional<Bitmap> DecodeBmp(ByteSource& source) {
  std::optional<Bitmap> out;
  if (!DecodeBmpRows(source, BitmapSink(out))) return std::nullopt;
  return out;
}

bool WriteBmp(int width, int height, PixelFormat format, const Palette& palette,
              const RowFiller& fill_row, const ByteWriter& write) {
  if (!ImageSizeAllowed(width, height, (BitsPerPixel(format) + 7) / 8)) return false;
  const Layout l = LayoutFor(width, format);
  const std::vector<unsigned char> header = HeaderBytes(width, height, l, palette);
  if (!write(header.data(), header.size())) return false;
  const std::int64_t rows_per_chunk = std::clamp<std::int64_t>(kChunkBytes / l.stride, 1, height);
  std::vector<unsigned char> chunk(static_cast<std::size_t>(rows_per_chunk * l.stride), 0);
  const std::int64_t pixel_bytes = (static_cast<std::int64_t>(width) * l.bpp + 7) / 8;
  int y = height - 1;
  while (y >= 0) {
    std::int64_t n = 0;
    for (; n < rows_per_chunk && y >= 0; ++n, --y) {
      unsigned char* row = chunk.data() + n * l.stride;
      fill_row(y, row);
      // Padding is zero in every file, whatever a filler left there.
      std::memset(row + pixel_bytes, 0, static_cast<std::size_t>(l.stride - pixel_bytes));
    }
    if (!write(chunk.data(), static_cast<std::size_t>(n * l.stride))) return false;
  }
  return true;
}

bool WriteBmp(const Bitmap& bitmap, const ByteWriter& write) {
  const PixelFormat format = bitmap.Format();
  const std::int64_t pixel_bytes =
      (static_cast<std::int64_t>(bitmap.Width()) * BitsPerPixel(format) + 7) / 8;
  const RowFiller fill = [&](int y, unsigned char* row) {
    const unsigned char* src = bitmap.Row(y);
    std::memcpy(row, src, static_cast<std::size_t>(pixel_bytes));
    if (format != PixelFormat::kPArgb32) return;
    // Files carry straight alpha; premultiplied colours are divided back.
    for (int x = 0; x < bitmap.Width(); ++x) {
      unsigned char* p = row + 4 * x;
      const int a = p[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c)
        p[c] = a == 0 ? 0 : static_cast<unsigned char>(std::min(255, (p[c] * 255 + a / 2) / a));
    }
  };
  return WriteBmp(bitmap.Width(), bitmap.Height(), format, bitmap.Colors(), fill, write);
}

std::vector<unsigned char> EncodeBmp(const Bitmap& bitmap) {
  std::vector<unsigned char> out;
  if (!WriteBmp(bitmap, MemoryWriter(out))) out.clear();
  return out;
}

bool SaveBmp(const Bitmap& bitmap, const std::string& path) {
  if (!ImageSizeAllowed(bitmap.Width(), bitmap.Height(), 1)) return false;
  return WriteFileWith(path,
                       [&bitmap](const ByteWriter& write) { return WriteBmp(bitmap, write); });
}

}  // namespace strialis::platform

// libpng glue: input from a ByteSource, output to a ByteWriter, errors turned
// into a false result through setjmp/longjmp, warnings dropped.
//
// libpng reports errors by longjmp, which must not skip a C++ destructor: the
// functions calling setjmp keep their mutable state behind a pointer set up
// before setjmp and create no objects with destructors after it.
#include "codecs/png_codec.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "codecs/image_limits.h"

namespace strialis::platform {
namespace {

// Deflate cannot pack more than 1032 bytes into one; a PNG with fewer bytes
// than its raw rows / 1032 is lying about its size.
constexpr double kDeflateMaxRatio = 1032.0;
// Text, profiles and other metadata are never used; a bomb in a compressed
// text chunk must not cost memory.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{1} << 20;
// Passed to png_set_chunk_cache_max in LimitDecoder, so libpng stops storing ancillary chunks
// after this many.
constexpr png_uint_32 kMaxCachedChunks = 128;

// Per-call state for DecodePngRows, reached from libpng callbacks through the io pointer. position
// is the offset of the next byte to read from source. row serves non-interlaced images and image
// with rows serves interlaced ones. palette is handed to the sink only for kIndexed8.
struct ReadState {
  ByteSource* source = nullptr;
  std::int64_t position = 0;
  std::vector<unsigned char> row;
  std::vector<unsigned char> image;  // interlaced images only
  std::vector<png_bytep> rows;
  Palette palette{};
};

// Reads exactly n bytes at position. A short read raises png_error, which OnError turns into a
// longjmp back to Decode's setjmp, so a truncated file fails instead of decoding padding. position
// advances only after a full read.
void ReadData(png_structp png, png_bytep out, std::size_t n) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (!state->source->ReadAt(out, n, state->position)) png_error(png, "truncated");
  state->position += static_cast<std::int64_t>(n);
}

// Returns control to the setjmp of Decode, Decode16 or Encode, which then return false; the
// message is discarded.
[[noreturn]] void OnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Chunks libpng would otherwise parse and keep; we never read them.
constexpr png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
    "tEXt\0tIME\0zTXt";

// Sets up the transforms of the layout rules and returns the output format.
PixelFormat ChooseLayout(png_structp png, png_infop info, ReadState& state) {
  // Depth and colour type are read before any transform is set, so they describe the file as
  // stored.
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Applies to every colour type. The grey tRNS key below is still in file depth, so it is shifted
  // by hand.
  if (depth == 16) png_set_strip_16(png);  // keep the high byte

  switch (type) {
    case PNG_COLOR_TYPE_GRAY: {
      // Low-depth grey is scaled so its top value becomes 255, and the index byte is then the grey
      // level.
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
      SetGreyPalette(state.palette);
      if (has_trns) {
        png_color_16p key = nullptr;
        if (png_get_tRNS(png, info, nullptr, nullptr, &key) != 0 && key != nullptr) {
          unsigned grey = key->gray;
          if (depth == 16) grey >>= 8;
          // Maps the key to the level the expansion produces. For example, a 2-bit key of 2 gives
          // 2 * 255 / 3 = 170, and entry 170 becomes transparent.
          if (depth < 8) grey = grey * 255 / ((1u << depth) - 1);
          state.palette[grey & 0xFF].alpha = 0;
        }
      }
      return PixelFormat::kIndexed8;
    }
    // libpng turns grey + alpha into RGBA, and png_set_bgr then reorders it to blue, green, red,
    // alpha with blue = green = red = grey.
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      png_set_bgr(png);
      return PixelFormat::kArgb32;
    case PNG_COLOR_TYPE_PALETTE: {
      png_colorp plte = nullptr;
      int count = 0;
      // A missing PLTE leaves count at 0, so the palette keeps its initial entries.
      if (png_get_PLTE(png, info, &plte, &count) == 0) count = 0;
      for (int i = 0; i < count && i < 256; ++i)
        state.palette[static_cast<std::size_t>(i)] =
            Color{plte[i].red, plte[i].green, plte[i].blue, 255};
      png_bytep alphas = nullptr;
      int alpha_count = 0;
      // tRNS alphas cover only the first alpha_count entries; the rest keep alpha 255.
      if (has_trns && png_get_tRNS(png, info, &alphas, &alpha_count, nullptr) != 0)
        for (int i = 0; i < alpha_count && i < 256; ++i)
          state.palette[static_cast<std::size_t>(i)].alpha = alphas[i];
      // 8-bit indices pass through unchanged and the filled palette travels with the ImageInfo.
      if (depth == 8) return PixelFormat::kIndexed8;
      // 1/2/4-bit palette images are expanded to colours, so the palette filled above only
      // supplies their colours and alphas.
      png_set_palette_to_rgb(png);
      png_set_bgr(png);
      if (has_trns) {
        png_set_tRNS_to_alpha(png);
        return PixelFormat::kArgb32;
      }
      return PixelFormat::kRgb24;
    }
    case PNG_COLOR_TYPE_RGB:
      png_set_bgr(png);
      if (has_trns) {
        png_set_tRNS_to_alpha(png);
        return PixelFormat::kArgb32;
      }
      return PixelFormat::kRgb24;
    default:  // PNG_COLOR_TYPE_RGB_ALPHA
      png_set_bgr(png);
      return PixelFormat::kArgb32;
  }
}

// What a hostile file may make a decoder allocate or keep: no side past the
// ceiling, bounded chunks, and no unknown chunk kept at all.
void LimitDecoder(png_structp png) {
  // Headers claiming a side longer than kMaxImageSide fail inside png_read_info, before any row
  // memory is taken.
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxImageSide),
                      static_cast<png_uint_32>(kMaxImageSide));
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  // The first call sets "never keep" for every unknown chunk. The second adds the listed known
  // chunks, so libpng does not parse or store them either.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  // Each name takes 5 bytes (4 letters and a NUL). With the literal's closing NUL the array is 15
  // * 5 = 75 bytes, giving a count of 15.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                              static_cast<int>(sizeof kIgnoredChunks / 5));
}

bool Decode(png_structp png, png_infop info, ReadState* state, const RowSink& sink) {
  // A nonzero return means libpng longjmp'd from OnError. Only the pointed-to state was changed,
  // so returning false is enough.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, state, ReadData);
  LimitDecoder(png);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Bits per pixel as stored, taken before ChooseLayout's transforms. For 8-bit RGB that is 24. It
  // becomes the fewest file bytes a pixel can take: 24 / 8 / 1032 ≈ 0.0029, so a 10000 x 10000
  // image needs about 290 KB of file.
  const int source_bits = png_get_bit_depth(png, info) * png_get_channels(png, info);
  const PixelFormat format = ChooseLayout(png, info, *state);
  const int out_bytes = BitsPerPixel(format) / 8;
  if (!DecodedSizeAllowed(width, height, out_bytes, state->source->Size(),
                          source_bits / 8.0 / kDeflateMaxRatio))
    return false;
  // Returns 1 for a plain image and 7 for Adam7. It must come before png_read_update_info so the
  // row size accounts for it.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * out_bytes;
  // Confirms the transforms give exactly the stride the chosen format implies. For example, 8-bit
  // RGB with tRNS must yield 4 bytes per pixel for kArgb32; any mismatch is refused rather than
  // overrunning a row.
  if (png_get_rowbytes(png, info) != row_bytes) return false;

  const ImageInfo image{static_cast<int>(width), static_cast<int>(height), format,
                        format == PixelFormat::kIndexed8 ? &state->palette : nullptr};
  // The sink may refuse the image, for example by its size, before any pixels are read.
  if (!sink.begin(image)) return false;
  if (passes == 1) {
    state->row.resize(row_bytes);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, state->row.data(), nullptr);
      sink.row(static_cast<int>(y), state->row.data());
    }
    return true;
  }
  // Interlaced rows are complete only after the last pass.
  state->image.resize(row_bytes * height);
  state->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = state->image.data() + y * row_bytes;
  png_read_image(png, state->rows.data());
  for (png_uint_32 y = 0; y < height; ++y) sink.row(static_cast<int>(y), state->rows[y]);
  return true;
}

// Per-call state for DecodePng16. out receives the pixels and takes over their memory only once
// Decode16 succeeds.
struct Read16State {
  ByteSource* source = nullptr;
  std::int64_t position = 0;
  BitmapSource out;
  std::vector<png_bytep> rows;
};

void Read16Data(png_structp png, png_bytep out, std::size_t n) {
  auto* state = static_cast<Read16State*>(png_get_io_ptr(png));
  if (!state->source->ReadAt(out, n, state->position)) png_error(png, "truncated");
  state->position += static_cast<std::int64_t>(n);
}

// Every 16-bit PNG becomes one grey sample or four colour samples a pixel,
// in host order, decoded whole into state->out.
bool Decode16(png_structp png, png_infop info, Read16State* state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, state, Read16Data);
  LimitDecoder(png);
  png_read_info(png, info);
  // Only 16-bit files are accepted here; other depths fail without decoding.
  if (png_get_bit_depth(png, info) != 16) return false;
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const int source_bits = 16 * png_get_channels(png, info);
  // Grey and grey + alpha have no colour bit. A palette type has it but cannot be 16-bit.
  const bool grey = (type & PNG_COLOR_MASK_COLOR) == 0;
  const StoredFormat format = grey ? StoredFormat::kGray16 : StoredFormat::kRgba64;
  const int out_bytes = StoredBytesPerPixel(format);
  if (!DecodedSizeAllowed(width, height, out_bytes, state->source->Size(),
                          source_bits / 8.0 / kDeflateMaxRatio))
    return false;
  // PNG samples are big-endian, so swapping on a little-endian host gives host-order uint16_t.
  if (std::endian::native == std::endian::little) png_set_swap(png);
  if (type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_strip_alpha(png);
  // RGB gains an opaque 65535 fourth sample, so every colour pixel has four samples; RGBA alpha is
  // kept as stored.
  if (type == PNG_COLOR_TYPE_RGB) png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * out_bytes;
  if (png_get_rowbytes(png, info) != row_bytes) return false;
  // Allocation failure throws here, which DecodePng16 catches.
  state->out.pixels.resize(row_bytes * height);
  state->rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    state->rows[y] = state->out.pixels.data() + y * row_bytes;
  png_read_image(png, state->rows.data());
  // Size and format are set only after png_read_image returns, so a failed decode never looks
  // complete.
  state->out.width = static_cast<int>(width);
  state->out.height = static_cast<int>(height);
  state->out.format = format;
  return true;
}

struct WriteState {
  const ByteWriter* write = nullptr;
  std::vector<unsigned char> row;
};

// Forwards encoded bytes to the ByteWriter. A false return or an exception becomes png_error,
// which unwinds to Encode's setjmp.
void WriteData(png_structp png, png_bytep data, std::size_t n) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  // No exception may cross libpng's C frames, and png_error must not leave
  // from inside a catch block: the outcome is settled first.
  bool ok = false;
  try {
    ok = (*state->write)(data, n);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(png, "write failed");
}

void FlushData(png_structp) {}

// Compares the red, green and blue of each of the 256 entries with its index; alpha is not
// compared.
bool GreyPalette(const Palette& p) {
  for (int i = 0; i < 256; ++i) {
    const Color& c = p[static_cast<std::size_t>(i)];
    if (c.red != i || c.green != i || c.blue != i) return false;
  }
  return true;
}

// Scans byte 3 of every 4-byte pixel. It is called only for the 32-bit alpha formats and stops at
// the first alpha below 255.
bool Opaque(const Bitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Row(y)[4 * x + 3] != 255) return false;
  return true;
}

// Fills the PNG row of bitmap row y for the chosen color type.
void PngRow(const Bitmap& b, int y, int color_type, unsigned char* out) {
  const unsigned char* in = b.Row(y);
  const int w = b.Width();
  switch (b.Format()) {
    case PixelFormat::kIndexed1:
      // kIndexed1 rows are already packed 8 pixels a byte, as PNG expects; a width of 10 copies 2
      // bytes.
      std::memcpy(out, in, static_cast<std::size_t>((w + 7) / 8));
      return;
    case PixelFormat::kIndexed8:
      std::memcpy(out, in, static_cast<std::size_t>(w));
      return;
    case PixelFormat::kRgb24:
      for (int x = 0; x < w; ++x) {
        // The bitmap stores blue first and PNG wants red first, so bytes 0 and 2 swap.
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
      return;
    default:
      break;
  }
  const bool premultiplied = b.Format() == PixelFormat::kPArgb32;
  // Three output bytes for RGB (kRgb32 and opaque alpha formats), otherwise four. kRgb32's fourth
  // byte is never written.
  const int step = color_type == PNG_COLOR_TYPE_RGB ? 3 : 4;
  for (int x = 0; x < w; ++x) {
    const unsigned char* p = in + 4 * x;
    unsigned char* o = out + step * x;
    const int a = p[3];
    for (int c = 0; c < 3; ++c) {
      int v = p[2 - c];
      // Divides the alpha back out with rounding, capped at 255. For example, v = 100, a = 128
      // gives (25500 + 64) / 128 = 199. With step 3 every pixel is opaque, so no division is
      // needed.
      if (premultiplied && step == 4 && a != 255)
        v = a == 0 ? 0 : std::min(255, (v * 255 + a / 2) / a);
      o[c] = static_cast<unsigned char>(v);
    }
    if (step == 4) o[3] = static_cast<unsigned char>(a);
  }
}

bool Encode(png_structp png, png_infop info, const Bitmap& b, WriteState* state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, state, WriteData, FlushData);
  // kRgb24 and kRgb32 keep these defaults: 8-bit RGB.
  int color_type = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  switch (b.Format()) {
    case PixelFormat::kIndexed1:
      color_type = PNG_COLOR_TYPE_PALETTE;
      depth = 1;
      break;
    case PixelFormat::kIndexed8:
      // A grey palette is written as 8-bit grey with the indices as levels, and no PLTE or tRNS.
      color_type = GreyPalette(b.Colors()) ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
      break;
    case PixelFormat::kArgb32:
    case PixelFormat::kPArgb32:
      color_type = Opaque(b) ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    default:
      break;
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(b.Width()), static_cast<png_uint_32>(b.Height()),
               depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // A 1-bit image writes only the first two palette entries.
    const int count = depth == 1 ? 2 : 256;
    png_color plte[256];
    png_byte alphas[256];
    bool any_alpha = false;
    for (int i = 0; i < count; ++i) {
      const Color& c = b.Colors()[static_cast<std::size_t>(i)];
      plte[i] = png_color{c.red, c.green, c.blue};
      alphas[i] = c.alpha;
      any_alpha = any_alpha || c.alpha != 255;
    }
    png_set_PLTE(png, info, plte, count);
    // tRNS is written only when some entry has alpha below 255, and then it covers all count
    // entries.
    if (any_alpha) png_set_tRNS(png, info, alphas, count, nullptr);
  }
  // 3780 pixels a metre is 96 dots an inch (96 / 0.0254 ≈ 3779.5).
  png_set_pHYs(png, info, 3780, 3780, PNG_RESOLUTION_METER);  // 96 dpi
  png_write_info(png, info);
  const int channels = color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : color_type == PNG_COLOR_TYPE_RGB     ? 3
                                                              : 1;
  // One byte a pixel for grey and palette rows, which is enough for packed 1-bit rows too.
  state->row.resize(static_cast<std::size_t>(b.Width()) * channels);
  for (int y = 0; y < b.Height(); ++y) {
    PngRow(b, y, color_type, state->row.data());
    png_write_row(png, state->row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// The fixed 8-byte PNG signature; shorter input never matches.
bool LooksLikePng(const unsigned char* head, std::size_t n) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return n >= 8 && std::memcmp(head, kSignature, 8) == 0;
}

// Both structures are destroyed on every path after creation, success or failure.
bool DecodePngRows(ByteSource& source, const RowSink& sink) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info != nullptr) {
    // Catches allocation failure of the state and exceptions thrown by the sink's callbacks.
    try {
      auto state = std::make_unique<ReadState>();
      state->source = &source;
      ok = Decode(png, info, state.get(), sink);
    } catch (const std::exception&) {
      ok = false;  // a sink that could not allocate
    }
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  return ok;
}

// After the 8-byte signature come the IHDR length (13) and type, then width at 16, height at 20
// and bit depth at 24. Only the five valid PNG depths are returned; anything else gives 0.
int PngBitDepth(const unsigned char* head, std::size_t n) {
  // The signature, then IHDR: length, type, width, height, bit depth.
  static const unsigned char kIhdr[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  if (n < 25 || !LooksLikePng(head, n) || std::memcmp(head + 8, kIhdr, 8) != 0) return 0;
  const int depth = head[24];
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 ? depth : 0;
}

// Returns the whole image in stored layout, or none if the file is not 16-bit or cannot be
// decoded.
std::optional<BitmapSource> DecodePng16(ByteSource& source) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  std::optional<BitmapSource> out;
  if (info != nullptr) {
    try {
      auto state = std::make_unique<Read16State>();
      state->source = &source;
      if (Decode16(png, info, state.get())) out = std::move(state->out);
    } catch (const std::exception&) {
      out.reset();  // the pixels could not be allocated
    }
  }
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  return out;
}

bool WritePng(const Bitmap& bitmap, const ByteWriter& write) {
  // Size is checked before any libpng structure is created, so an oversized bitmap writes nothing.
  if (!ImageSizeAllowed(bitmap.Width(), bitmap.Height(), 1)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info != nullptr) {
    auto state = std::make_unique<WriteState>();
    state->write = &write;
    // The ByteWriter sees only complete PNG data on success; on failure it may already have
    // received a prefix.
    ok = Encode(png, info, bitmap, state.get());
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return ok;
}

}  // namespace strialis::platform

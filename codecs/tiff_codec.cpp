// The conversion of page 0's samples into the bitmap layouts, and the
// one-page writer; the libtiff handles come from tiff_handle.h. Pages whose samples
// we do not read directly (YCbCr, CMYK, separate planes...) go through
// libtiff's RGBA reader.
#include "codecs/tiff_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "codecs/image_limits.h"
#include "codecs/tiff_handle.h"

namespace strialis::platform {
namespace {

// ---- decoding ----------------------------------------------------------

enum class Kind { kGrey, kGreyAlpha, kPalette, kRgb, kRgba };

// The fields of page 0 plus what ChooseDirect decides: kind picks ConvertRow's branch, format is
// the bitmap layout announced to the sink, and palette holds a grey ramp or the file's colour map
// where one is needed.
struct Page : TiffSampleFields {
  bool associated_alpha = false;
  bool has_alpha = false;
  Kind kind = Kind::kGrey;
  PixelFormat format = PixelFormat::kIndexed8;
  Palette palette{};
};

// The least file bytes a pixel of this page can take, passed to the file-size check of
// DecodedSizeAllowed.
double MinBytesPerPixel(const Page& p) {
  return TiffMinBytesPerPixel(p.spp, p.bps, p.compression);
}

void ReadFields(TIFF* tif, Page& p) {
  const int extra = ReadSampleFields(tif, p);
  // Only an extra sample marked associated or unassociated counts as alpha; one of unspecified
  // kind is skipped like any other extra sample.
  p.has_alpha = extra == EXTRASAMPLE_ASSOCALPHA || extra == EXTRASAMPLE_UNASSALPHA;
  p.associated_alpha = extra == EXTRASAMPLE_ASSOCALPHA;
}

// Whether the page's samples can be read directly, and into which layout.
bool ChooseDirect(TIFF* tif, Page& p) {
  // Only unsigned or unspecified integer samples stay direct; float and signed pages return false
  // and go to libtiff's RGBA reader.
  const bool uint = p.sample_format == SAMPLEFORMAT_UINT || p.sample_format == SAMPLEFORMAT_VOID;
  if (!uint) return false;
  // Separate planes go through the RGBA reader, since ConvertRow expects all samples of a pixel
  // side by side.
  if (p.spp > 1 && p.planar != PLANARCONFIG_CONTIG) return false;
  // 1, 2 and 4 bits are packed several to a byte; 8 and 16 bits take whole bytes.
  const bool low = p.bps == 1 || p.bps == 2 || p.bps == 4;
  const bool wide = p.bps == 8 || p.bps == 16;
  switch (p.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      // Grey of any of these depths becomes kIndexed8 with a 0..255 ramp palette, so ConvertRow's
      // 8-bit grey value is also its index.
      if (p.spp == 1 && (low || wide)) {
        p.kind = Kind::kGrey;
        p.format = PixelFormat::kIndexed8;
        SetGreyPalette(p.palette);
        return true;
      }
      // Grey with alpha needs exactly two whole-byte samples and a marked alpha; it is widened to
      // kArgb32 with the grey in all three colour bytes.
      if (p.spp == 2 && wide && p.has_alpha) {
        p.kind = Kind::kGreyAlpha;
        p.format = PixelFormat::kArgb32;
        return true;
      }
      return false;
    case PHOTOMETRIC_PALETTE: {
      // Only one sample of 1, 2, 4 or 8 bits; 16-bit indices would not fit the 256-entry palette.
      if (p.spp != 1 || !(low || p.bps == 8)) return false;
      std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
      // n is the number of colour map entries, e.g. 16 for 4 bits.
      const int n = 1 << p.bps;
      // Some writers store 8-bit colour maps; every entry below 256 gives them away.
      bool eight = true;
      for (int i = 0; i < n; ++i) eight = eight && r[i] < 256 && g[i] < 256 && b[i] < 256;
      // 16-bit maps keep their high byte: entry 65535 becomes 255, while an 8-bit map's 200 stays
      // 200.
      const int shift = eight ? 0 : 8;
      for (int i = 0; i < n; ++i)
        p.palette[static_cast<std::size_t>(i)] = Color{
            static_cast<unsigned char>(r[i] >> shift), static_cast<unsigned char>(g[i] >> shift),
            static_cast<unsigned char>(b[i] >> shift), 255};
      p.kind = Kind::kPalette;
      // 8-bit indices pass through as kIndexed8 with this palette; lower depths are expanded to
      // kRgb24 colours by ConvertRow.
      p.format = p.bps == 8 ? PixelFormat::kIndexed8 : PixelFormat::kRgb24;
      return true;
    }
    case PHOTOMETRIC_RGB:
      // RGB must have whole-byte samples and not old-style JPEG; other RGB pages go through the
      // RGBA reader.
      if (p.spp < 3 || !wide || p.compression == COMPRESSION_OJPEG) return false;
      // A fourth sample is used only when it is marked as alpha; otherwise samples past the third
      // are skipped.
      if (p.spp >= 4 && p.has_alpha) {
        p.kind = Kind::kRgba;
        p.format = PixelFormat::kArgb32;
      } else {
        p.kind = Kind::kRgb;
        p.format = PixelFormat::kRgb24;
      }
      return true;
    default:
      return false;
  }
}

// Sample number index of a row, counted from its first byte. Packed samples are read from the high
// bits first: for bps 2 and index 5, bit 10 lies in byte 1, shifted right by 8 − 2 − 2 = 4 and
// masked with 3. A bps of 1, 2 or 4 divides 8, so a sample never straddles two bytes.
unsigned RawSample(const unsigned char* row, std::size_t index, int bps) {
  switch (bps) {
    case 8:
      return row[index];
    case 16: {
      std::uint16_t v;  // libtiff hands out 16-bit samples in host order
      std::memcpy(&v, row + 2 * index, 2);
      return v;
    }
    default: {
      const std::size_t bit = index * static_cast<std::size_t>(bps);
      return (row[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1);
    }
  }
}

// A sample widened or narrowed to 8 bits: 16-bit samples keep their high
// byte, 1/2/4-bit samples are scaled so that the largest value is 255.
unsigned To8(unsigned v, int bps) {
  if (bps == 8) return v;
  if (bps == 16) return v >> 8;
  // Example: a 4-bit 7 becomes 7 × 255 / 15 = 119, and 15 becomes 255.
  return v * 255 / ((1u << bps) - 1);
}

// Reverses premultiplication with rounding: c 64 under a 128 gives (16320 + 64) / 128 = 128. Zero
// alpha gives 0, and the min keeps a colour above its alpha from passing 255.
unsigned Unpremultiply(unsigned c, unsigned a) {
  if (a == 255) return c;
  return a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a);
}

// Turns one raw row of p's samples into one row of p.format. Pixel x's samples start at sample x ×
// spp, so extra samples past those used are skipped. Colour bytes are written blue first, the
// order EncodePage reads back.
void ConvertRow(const Page& p, const unsigned char* in, unsigned char* out) {
  const int bps = p.bps;
  const std::size_t spp = p.spp;
  for (std::uint32_t x = 0; x < p.width; ++x) {
    const std::size_t s = x * spp;
    switch (p.kind) {
      case Kind::kGrey: {
        const unsigned g = To8(RawSample(in, s, bps), bps);
        // MINISWHITE stores 0 as white, so the 8-bit value is inverted.
        out[x] = static_cast<unsigned char>(p.photometric == PHOTOMETRIC_MINISWHITE ? 255 - g : g);
        break;
      }
      case Kind::kGreyAlpha: {
        const unsigned a = To8(RawSample(in, s + 1, bps), bps);
        unsigned g = To8(RawSample(in, s, bps), bps);
        if (p.photometric == PHOTOMETRIC_MINISWHITE) g = 255 - g;
        // Inversion comes before unpremultiplying, and both work on the 8-bit values.
        if (p.associated_alpha) g = Unpremultiply(g, a);
        unsigned char* o = out + 4 * x;
        o[0] = o[1] = o[2] = static_cast<unsigned char>(g);
        o[3] = static_cast<unsigned char>(a);
        break;
      }
      case Kind::kPalette: {
        const unsigned i = RawSample(in, s, bps);
        if (p.format == PixelFormat::kIndexed8) {
          out[x] = static_cast<unsigned char>(i);
        } else {
          // i is below 1 << bps, at most 16 here, within the 256-entry palette.
          const Color& c = p.palette[i];
          out[3 * x] = c.blue;
          out[3 * x + 1] = c.green;
          out[3 * x + 2] = c.red;
        }
        break;
      }
      case Kind::kRgb:
      case Kind::kRgba: {
        const bool alpha = p.kind == Kind::kRgba;
        const unsigned a = alpha ? To8(RawSample(in, s + 3, bps), bps) : 255;
        unsigned char* o = out + (alpha ? 4 : 3) * x;
        // c counts red, green, blue as the file stores them; o[2 - c] stores them reversed.
        for (int c = 0; c < 3; ++c) {
          unsigned v = To8(RawSample(in, s + static_cast<std::size_t>(c), bps), bps);
          if (alpha && p.associated_alpha) v = Unpremultiply(v, a);
          o[2 - c] = static_cast<unsigned char>(v);
        }
        if (alpha) o[3] = static_cast<unsigned char>(a);
        break;
      }
    }
  }
}

// Reads one scanline at a time into raw, converts it into out (one output row, sized by
// DecodePage) and hands it to the sink, top row first. A scanline shorter than the packed row
// ConvertRow reads, e.g. (10 × 1 × 1 + 7) / 8 = 2 bytes for ten 1-bit pixels, or larger than the
// tile ceiling, refuses the page.
bool ReadStrips(TIFF* tif, const Page& p, const RowSink& sink, std::vector<unsigned char>& out) {
  const std::uint64_t line = TIFFScanlineSize64(tif);
  const std::uint64_t expected = (std::uint64_t{p.width} * p.spp * p.bps + 7) / 8;
  if (line < expected || line > kMaxTiffTileBytes) return false;
  std::vector<unsigned char> raw(static_cast<std::size_t>(line));
  for (std::uint32_t y = 0; y < p.height; ++y) {
    if (TIFFReadScanline(tif, raw.data(), y, 0) < 0) return false;
    ConvertRow(p, raw.data(), out.data());
    sink.row(static_cast<int>(y), out.data());
  }
  return true;
}

// Reads one band of tile rows at a time, placing each tile's rows side by side in band, then
// converts and sends the band's rows in order.
bool ReadTiles(TIFF* tif, const Page& p, const RowSink& sink, std::vector<unsigned char>& out) {
  std::uint32_t tw = 0, th = 0;
  if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th))
    return false;
  const std::uint64_t pixel_bits = std::uint64_t{p.spp} * p.bps;
  const std::uint64_t tile_row = (tw * pixel_bits + 7) / 8;
  const std::uint64_t tile_bytes = TIFFTileSize64(tif);
  // A tile width that is a multiple of 8 makes tile_row exactly tw × pixel_bits / 8, so tiles join
  // in band without padding bits; TIFFTileSize64 must cover th such rows.
  if (tw == 0 || th == 0 || tw % 8 != 0 || tile_bytes < tile_row * th ||
      tile_bytes > kMaxTiffTileBytes)
    return false;
  // One band of tiles across the page; columns rounded up to whole tiles so
  // that packed samples of a tile start on a byte.
  const std::uint64_t tiles_across = (p.width + tw - 1) / tw;
  const std::uint64_t band_row = tiles_across * tile_row;
  const std::uint64_t band_bytes = band_row * th;
  // A band may reach four times the tile ceiling, 256 MiB.
  if (band_bytes > kMaxTiffTileBytes * 4) return false;
  std::vector<unsigned char> tile(static_cast<std::size_t>(tile_bytes));
  std::vector<unsigned char> band(static_cast<std::size_t>(band_bytes));
  for (std::uint32_t y0 = 0; y0 < p.height; y0 += th) {
    for (std::uint64_t t = 0; t < tiles_across; ++t) {
      // t × tw stays below the width, so it fits the 32-bit column argument.
      if (TIFFReadTile(tif, tile.data(), static_cast<std::uint32_t>(t * tw), y0, 0, 0) < 0)
        return false;
      // The last tile column may reach past the width; ConvertRow reads only width pixels of each
      // band row.
      for (std::uint32_t r = 0; r < th; ++r)
        std::memcpy(band.data() + r * band_row + t * tile_row, tile.data() + r * tile_row,
                    static_cast<std::size_t>(tile_row));
    }
    // The last band may be partial: only rows below the height reach the sink.
    const std::uint32_t rows = std::min(th, p.height - y0);
    for (std::uint32_t r = 0; r < rows; ++r) {
      ConvertRow(p, band.data() + r * band_row, out.data());
      sink.row(static_cast<int>(y0 + r), out.data());
    }
  }
  return true;
}

// Everything libtiff can turn into RGBA: YCbCr, CMYK, LAB, separate planes.
bool ReadThroughRgba(TIFF* tif, Page& p, const RowSink& sink) {
  char message[1024];
  if (!TIFFRGBAImageOK(tif, message)) return false;
  // has_alpha comes from ReadFields, so an extra sample of unspecified kind yields kRgb24.
  p.format = p.has_alpha ? PixelFormat::kArgb32 : PixelFormat::kRgb24;
  if (!sink.begin(
          ImageInfo{static_cast<int>(p.width), static_cast<int>(p.height), p.format, nullptr}))
    return false;
  // One 32-bit value a pixel; DecodePage checks the size at 4 bytes a pixel before calling.
  std::vector<std::uint32_t> raster(std::size_t{p.width} * p.height);
  // ORIENTATION_TOPLEFT makes raster row 0 the top row, and the final 1 stops at the first error.
  if (!TIFFReadRGBAImageOriented(tif, p.width, p.height, raster.data(), ORIENTATION_TOPLEFT, 1))
    return false;
  const int step = p.format == PixelFormat::kArgb32 ? 4 : 3;
  std::vector<unsigned char> out(std::size_t{p.width} * step);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint32_t* in = raster.data() + std::size_t{y} * p.width;
    for (std::uint32_t x = 0; x < p.width; ++x) {
      // TIFFRGBAImage premultiplies whatever alpha the file has.
      const unsigned a = TIFFGetA(in[x]);
      unsigned char* o = out.data() + std::size_t{x} * step;
      o[0] = static_cast<unsigned char>(TIFFGetB(in[x]));
      o[1] = static_cast<unsigned char>(TIFFGetG(in[x]));
      o[2] = static_cast<unsigned char>(TIFFGetR(in[x]));
      // Only the alpha layout is unpremultiplied; kRgb24 drops alpha.
      if (step == 4) {
        for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>(Unpremultiply(o[c], a));
        o[3] = static_cast<unsigned char>(a);
      }
    }
    sink.row(static_cast<int>(y), out.data());
  }
  return true;
}

// Decodes the directory libtiff has loaded: reads its size and sample fields, picks a direct
// layout or the RGBA reader, checks the decoded size against the file, announces the layout to the
// sink and streams the rows. Failures return false.
bool DecodePage(TIFF* tif, std::int64_t file_size, const RowSink& sink) {
  Page p;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height))
    return false;
  ReadFields(tif, p);
  // A page without samples or with zero-bit samples has no layout.
  if (p.spp == 0 || p.bps == 0) return false;
  if (!ChooseDirect(tif, p)) {
    // The RGBA path is checked at 4 bytes a pixel, the size of its raster entries.
    if (!DecodedSizeAllowed(p.width, p.height, 4, file_size, MinBytesPerPixel(p))) return false;
    return ReadThroughRgba(tif, p, sink);
  }
  // The check follows ChooseDirect because the output bytes depend on the chosen format: 1 for
  // kIndexed8, 3 for kRgb24, 4 for kArgb32.
  const int out_bytes = BitsPerPixel(p.format) / 8;
  if (!DecodedSizeAllowed(p.width, p.height, out_bytes, file_size, MinBytesPerPixel(p)))
    return false;
  // Only kIndexed8 carries a palette; it points into p, which lives until every row has been sent.
  const ImageInfo info{static_cast<int>(p.width), static_cast<int>(p.height), p.format,
                       p.format == PixelFormat::kIndexed8 ? &p.palette : nullptr};
  if (!sink.begin(info)) return false;
  std::vector<unsigned char> out(std::size_t{p.width} * out_bytes);
  return TIFFIsTiled(tif) ? ReadTiles(tif, p, sink, out) : ReadStrips(tif, p, sink, out);
}

// ---- encoding ----------------------------------------------------------

bool Opaque(const Bitmap& b) {
  // Reads alpha as byte 3 of each 4-byte pixel; EncodePage calls it only for the two 32-bit
  // formats.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Row(y)[4 * x + 3] != 255) return false;
  return true;
}

// True when entry i is (i, i, i) for all 256 entries, so indices can be written as grey levels.
bool IsGreyPalette(const Palette& p) {
  for (int i = 0; i < 256; ++i) {
    const Color& c = p[static_cast<std::size_t>(i)];
    if (c.red != i || c.green != i || c.blue != i) return false;
  }
  return true;
}

// Writes one page. It defaults to 8-bit RGB; indexed bitmaps become 1- or 8-bit grey or palette
// pages, and 32-bit bitmaps keep a fourth sample only when some pixel is not opaque.
bool EncodePage(TIFF* tif, const Bitmap& b) {
  const PixelFormat f = b.Format();
  std::uint16_t spp = 3, bps = 8, photometric = PHOTOMETRIC_RGB;
  bool alpha = false;
  if (f == PixelFormat::kIndexed1 || f == PixelFormat::kIndexed8) {
    spp = 1;
    bps = f == PixelFormat::kIndexed1 ? 1 : 8;
    // A 1-bit bitmap always gets a palette page.
    photometric =
        bps == 8 && IsGreyPalette(b.Colors()) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
  } else if ((f == PixelFormat::kArgb32 || f == PixelFormat::kPArgb32) && !Opaque(b)) {
    spp = 4;
    alpha = true;
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(b.Width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(b.Height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (alpha) {
    // Premultiplied bitmaps keep their bytes: TIFF has associated alpha.
    const std::uint16_t kind =
        f == PixelFormat::kPArgb32 ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  // map holds red, then green, then blue blocks of n entries; 255 × 257 = 65535 spans the 16-bit
  // range.
  std::vector<std::uint16_t> map;
  if (photometric == PHOTOMETRIC_PALETTE) {
    const std::size_t n = std::size_t{1} << bps;
    map.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
      map[i] = static_cast<std::uint16_t>(b.Colors()[i].red * 257);
      map[n + i] = static_cast<std::uint16_t>(b.Colors()[i].green * 257);
      map[2 * n + i] = static_cast<std::uint16_t>(b.Colors()[i].blue * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  // Set after the fields it depends on: TIFFDefaultStripSize works from the scanline size they
  // give.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

  const std::size_t w = static_cast<std::size_t>(b.Width());
  std::vector<unsigned char> row(w * spp + 1);
  for (int y = 0; y < b.Height(); ++y) {
    const unsigned char* in = b.Row(y);
    if (spp == 1) {
      std::memcpy(row.data(), in, bps == 1 ? (w + 7) / 8 : w);
    } else {
      // Opaque 32-bit bitmaps are read at 4 bytes a pixel but written as three samples.
      const std::size_t step = f == PixelFormat::kRgb24 ? 3 : 4;
      for (std::size_t x = 0; x < w; ++x) {
        const unsigned char* p = in + step * x;
        unsigned char* o = row.data() + spp * x;
        // Bitmap bytes are blue first; the file stores red first.
        o[0] = p[2];
        o[1] = p[1];
        o[2] = p[0];
        if (alpha) o[3] = p[3];
      }
    }
    if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

// Checks only the first four bytes: the byte order mark II or MM, then version 42 (classic) or 43
// (BigTIFF) in that byte order.
bool LooksLikeTiff(const unsigned char* head, std::size_t n) {
  if (n < 4) return false;
  const bool intel =
      head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
  const bool motorola =
      head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return intel || motorola;
}

bool DecodeTiffRows(ByteSource& source, const RowSink& sink) {
  try {
    // input is declared before tif, so the handle, which reads through it, is closed first.
    TiffInput input{&source, 0};
    const TiffPtr tif = OpenTiffReader(input);
    if (!tif) return false;
    // OpenTiffReader without header_only has already loaded page 0's directory.
    return DecodePage(tif.get(), source.Size(), sink);
  } catch (const std::exception&) {
    return false;  // a sink that could not allocate
  }
}

bool DecodeTiffPageRows(ByteSource& source, std::uint64_t directory, const RowSink& sink) {
  try {
    TiffInput input{&source, 0};
    // Header only, so page 0 need not be readable when another page is wanted.
    const TiffPtr tif = OpenTiffReader(input, true);
    if (!tif || !TIFFSetSubDirectory(tif.get(), directory)) return false;
    return DecodePage(tif.get(), source.Size(), sink);
  } catch (const std::exception&) {
    return false;
  }
}

bool WriteTiff(const Bitmap& bitmap, const ByteWriter& write) {
  // Refuses an empty or oversized bitmap before any encoding.
  if (!ImageSizeAllowed(bitmap.Width(), bitmap.Height(), 1)) return false;
  try {
    TiffMemoryFile file;
    TiffPtr tif = OpenTiffWriter(file);
    if (!tif) return false;
    if (!EncodePage(tif.get(), bitmap)) return false;
    tif.reset();  // TIFFClose flushes the last strips and the directory
    // file is declared before tif and outlives it, so data now holds the finished file.
    return write(file.data.data(), file.data.size());
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace strialis::platform

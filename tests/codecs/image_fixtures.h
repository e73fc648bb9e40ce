// Small PNG, JPEG, GIF and TIFF files made with the codec libraries' own
// writers, independently of the toolkit's encoders, and readers that decode
// the toolkit's output with the raw library APIs. Tests describe exactly the
// variant they need (colour type, depth, interlacing, pages...).
#pragma once

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <jpeglib.h>
#include <cstdio>  // jpeglib.h needs FILE

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace strialis::testing {

using Bytes = std::vector<std::uint8_t>;

// ---- PNG ---------------------------------------------------------------

struct PngDescription {
  int width = 1;
  int height = 1;
  // Passed unchanged to png_set_IHDR, so the pair must be a combination libpng accepts, or MakePng
  // returns empty bytes.
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  Bytes trns_alpha;                        // palette images
  const png_color_16* trns_key = nullptr;  // grey or RGB images
  std::vector<Bytes> rows;                 // packed rows as PNG stores them (16-bit big-endian)
  std::vector<std::pair<std::string, std::string>> texts;  // zTXt chunks
};

// Acts as libpng's write callback. It appends each block libpng hands over to the Bytes that
// png_set_write_fn registered as the io pointer.
inline void PngAppend(png_structp png, png_bytep data, std::size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

inline Bytes MakePng(const PngDescription& d) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng longjmps here on any error. The structs are freed and an empty result signals the
  // failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return Bytes();
  }
  png_set_write_fn(png, &out, PngAppend, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(d.width), static_cast<png_uint_32>(d.height),
               d.bit_depth, d.color_type, d.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!d.palette.empty())
    png_set_PLTE(png, info, d.palette.data(), static_cast<int>(d.palette.size()));
  // Writes tRNS either as one alpha per palette entry or as a single grey/RGB key, passing nullptr
  // for whichever part is absent.
  if (!d.trns_alpha.empty() || d.trns_key != nullptr)
    png_set_tRNS(png, info, d.trns_alpha.empty() ? nullptr : d.trns_alpha.data(),
                 static_cast<int>(d.trns_alpha.size()), d.trns_key);
  std::vector<png_text> texts;
  // The png_text entries point into d's strings, which stay alive through png_set_text and the
  // writes below.
  for (const auto& [key, value] : d.texts) {
    png_text t{};
    t.compression = PNG_TEXT_COMPRESSION_zTXt;
    t.key = const_cast<char*>(key.c_str());
    t.text = const_cast<char*>(value.c_str());
    t.text_length = value.size();
    texts.push_back(t);
  }
  if (!texts.empty()) png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (const Bytes& r : d.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  // png_write_image runs the interlace passes itself, so d.rows are given top to bottom even for
  // Adam7. There must be one row per image line.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Decodes a PNG with libpng's simplified API into 8-bit BGRA pixels, the way
// an outside tool would read the toolkit's files.
inline bool ReadPngBgra(const Bytes& file, int& w, int& h, Bytes& bgra) {
  // The simplified API requires the version field to be set before reading. PNG_IMAGE_SIZE with
  // the BGRA format sizes a tightly packed buffer, and the row stride of 0 selects that packing.
  // If the header cannot be read, the function returns false and leaves w and h unchanged.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  image.format = PNG_FORMAT_BGRA;
  bgra.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, bgra.data(), 0, nullptr) != 0;
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  return ok;
}

// ---- JPEG --------------------------------------------------------------

struct JpegDescription {
  int width = 8;
  int height = 8;
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  // Must agree with components. For example, JCS_RGB goes with 3, and JCS_GRAYSCALE with 1.
  J_COLOR_SPACE in_space = JCS_RGB;
  int quality = 95;
  bool progressive = false;
  bool one_scan_per_coefficient = false;  // a valid but very long scan script
  Bytes pixels;                           // interleaved samples, rows top to bottom
};

inline Bytes MakeJpeg(const JpegDescription& d) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = static_cast<JDIMENSION>(d.width);
  c.image_height = static_cast<JDIMENSION>(d.height);
  c.input_components = d.components;
  c.in_color_space = d.in_space;
  // libjpeg derives its default settings from in_color_space, so that field is set first.
  jpeg_set_defaults(&c);
  // TRUE forces baseline-compatible quantisation tables.
  jpeg_set_quality(&c, d.quality, TRUE);
  std::vector<jpeg_scan_info> scans;
  if (d.progressive) jpeg_simple_progression(&c);
  // Builds one DC scan over all components, then one AC scan per coefficient 1 to 63 for each
  // component. With three components that makes 1 + 3 * 63 = 190 scans. This replaces any
  // progression set just above. The scans vector must outlive jpeg_finish_compress, because
  // c.scan_info points into it.
  if (d.one_scan_per_coefficient) {
    jpeg_scan_info dc{};
    dc.comps_in_scan = c.num_components;
    for (int i = 0; i < c.num_components; ++i) dc.component_index[i] = i;
    scans.push_back(dc);
    for (int comp = 0; comp < c.num_components; ++comp)
      for (int k = 1; k < 64; ++k) {
        jpeg_scan_info s{};
        s.comps_in_scan = 1;
        s.component_index[0] = comp;
        s.Ss = k;
        s.Se = k;
        scans.push_back(s);
      }
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = static_cast<std::size_t>(d.width) * d.components;
  // Feeds one row at a time from rows laid end to end. d.pixels must hold height x width x
  // components bytes.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(d.pixels.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buf, buf + size);
  jpeg_destroy_compress(&c);
  // The buffer jpeg_mem_dest filled is released with std::free after its bytes are copied out.
  std::free(buf);
  return out;
}

// Decodes with plain libjpeg into interleaved samples of out_space.
inline Bytes ReadJpeg(const Bytes& file, J_COLOR_SPACE out_space) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&d, TRUE);
  // Set between reading the header and starting decompression. The output dimensions used next are
  // only known after jpeg_start_decompress.
  d.out_color_space = out_space;
  jpeg_start_decompress(&d);
  const std::size_t stride = static_cast<std::size_t>(d.output_width) * d.output_components;
  Bytes out(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.data() + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// ---- GIF ---------------------------------------------------------------

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
  bool interlaced = false;
  std::vector<GifColorType> local_palette;  // empty: none
  Bytes pixels;                             // width x height indices, top row first
  // When zero or more, it is written as a graphic control extension naming this index as
  // transparent. -1 writes none.
  int transparent = -1;
};

struct GifDescription {
  int width = 1;
  int height = 1;
  // The background colour index written into the screen descriptor.
  int background = 0;
  std::vector<GifColorType> palette;  // global; 2, 4, ... 256 entries
  std::vector<GifFrame> frames;
};

// Acts as giflib's output function. Returning n reports every byte as written.
inline int GifAppend(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

inline Bytes MakeGif(const GifDescription& d) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifAppend, &error);
  if (gif == nullptr) return Bytes();
  // true asks giflib for the GIF89a version, which the transparency extension needs.
  EGifSetGifVersion(gif, true);
  auto map_of = [](const std::vector<GifColorType>& p) -> ColorMapObject* {
    return p.empty() ? nullptr : GifMakeMapObject(static_cast<int>(p.size()), p.data());
  };
  ColorMapObject* global = map_of(d.palette);
  EGifPutScreenDesc(gif, d.width, d.height, 8, d.background, global);
  for (const GifFrame& f : d.frames) {
    if (f.transparent >= 0) {
      // The extension bytes are flags with the transparency bit set, a two-byte delay of 0, and
      // the transparent index.
      const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(f.transparent)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    ColorMapObject* local = map_of(f.local_palette);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local);
    // EGifPutLine takes rows in storage order, which interlacing reorders.
    std::vector<int> order;
    if (f.interlaced) {
      // The four interlace passes start at rows 0, 4, 2, 1 and step by 8, 8, 4, 2. For a height of
      // 11 the order is 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < f.height; y += step[pass]) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order)
      EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data() + y * f.width), f.width);
    GifFreeMapObject(local);
  }
  // Closing writes the trailer through GifAppend. The global map is freed only after that.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(global);
  return out;
}

// ---- TIFF --------------------------------------------------------------

struct TiffPage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t spp = 1;
  std::uint16_t bps = 8;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t sample_format = SAMPLEFORMAT_UINT;
  int extra_sample = -1;                // EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA for the last sample
  std::uint32_t tile = 0;               // tile side, 0 for strips
  std::vector<std::uint16_t> colormap;  // 3 x 2^bps entries (red, green, blue)
  bool big_endian = false;              // of the whole file: taken from page 0
  bool bigtiff = false;                 // 64-bit offsets for the whole file: from page 0
  // Packed contiguous samples per row (host byte order for 16-bit); for
  // separate planes, all rows of sample 0, then of sample 1...
  Bytes data;
};

// An uncompressed page in strips of w x h pixels of spp samples of bps bits.
inline TiffPage MakeTiffPage(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bps,
                             std::uint16_t photometric, Bytes data,
                             std::uint16_t sample_format = SAMPLEFORMAT_UINT) {
  // Every field not set here keeps its default: contiguous planes, no compression, strips rather
  // than tiles, and a little-endian classic file.
  TiffPage p;
  p.width = w;
  p.height = h;
  p.spp = spp;
  p.bps = bps;
  p.photometric = photometric;
  p.sample_format = sample_format;
  p.data = std::move(data);
  return p;
}

inline void PutLE16(std::uint8_t* p, unsigned v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The grey level of page z of OnePixelPages.
inline std::uint8_t OnePixelPageLevel(int z) {
  // Wraps z into one byte; for example, page 300 gets level 49.
  return static_cast<std::uint8_t>(z % 251);
}

// A classic little-endian TIFF of n one-pixel grey pages, each directory
// followed by its pixel: the smallest page a stack can hold, so the file has
// as many directories per byte as any.
inline Bytes OnePixelPages(int n) {
  // Little-endian signature, 42, and the first directory at offset 8, right after this header.
  Bytes f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  // Each row gives tag, type and value. The strip offset of 0 is replaced below by the position of
  // that page's own pixel.
  const std::uint16_t tags[][3] = {{TIFFTAG_IMAGEWIDTH, TIFF_SHORT, 1},
                                   {TIFFTAG_IMAGELENGTH, TIFF_SHORT, 1},
                                   {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 8},
                                   {TIFFTAG_COMPRESSION, TIFF_SHORT, COMPRESSION_NONE},
                                   {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, PHOTOMETRIC_MINISBLACK},
                                   {TIFFTAG_STRIPOFFSETS, TIFF_LONG, 0},
                                   {TIFFTAG_ROWSPERSTRIP, TIFF_SHORT, 1},
                                   {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1}};
  constexpr std::size_t kEntries = sizeof tags / sizeof tags[0];
  for (int z = 0; z < n; ++z) {
    const std::size_t at = f.size();
    // A directory is a 2-byte count, 8 entries of 12 bytes and a 4-byte next offset. The first
    // page's directory at 8 puts its pixel at 110, and the next directory at 112.
    const std::size_t pixel = at + 2 + 12 * kEntries + 4;
    f.resize(pixel + 2, 0);  // the pixel and a pad byte: directories start on a word
    PutLE16(&f[at], kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
      unsigned char* e = &f[at + 2 + 12 * i];
      PutLE16(e, tags[i][0]);
      PutLE16(e + 2, tags[i][1]);
      PutLE32(e + 4, 1);
      // A SHORT value fills the first two bytes of the four-byte value field, and a LONG fills all
      // four.
      if (tags[i][1] == TIFF_SHORT)
        PutLE16(e + 8, tags[i][2]);
      else
        PutLE32(e + 8, tags[i][0] == TIFFTAG_STRIPOFFSETS ? static_cast<std::uint32_t>(pixel)
                                                          : tags[i][2]);
    }
    // Links each directory to the next one, after this pixel and its pad byte. The last directory
    // gets 0, which ends the chain.
    PutLE32(&f[pixel - 4], z + 1 < n ? static_cast<std::uint32_t>(pixel + 2) : 0);
    f[pixel] = OnePixelPageLevel(z);
  }
  return f;
}

// Page 0 alone picks the byte order and the classic or BigTIFF form for the whole file, through
// libtiff's b/l and 8 mode letters. It returns false only when the file cannot be opened. Failed
// field or pixel writes are not reported.
inline bool WriteTiffFile(const std::string& path, const std::vector<TiffPage>& pages) {
  const bool big = !pages.empty() && pages[0].big_endian;
  const bool bigtiff = !pages.empty() && pages[0].bigtiff;
  TIFF* tif = TIFFOpen(path.c_str(), bigtiff ? (big ? "wb8" : "wl8") : (big ? "wb" : "wl"));
  if (tif == nullptr) return false;
  for (const TiffPage& p : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    // JPEG pages take RGB rows and store YCbCr when asked for it.
    if (p.compression == COMPRESSION_JPEG && p.photometric == PHOTOMETRIC_YCBCR)
      TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.sample_format);
    if (p.extra_sample >= 0) {
      const std::uint16_t kind = static_cast<std::uint16_t>(p.extra_sample);
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (!p.colormap.empty()) {
      const std::size_t n = p.colormap.size() / 3;
      TIFFSetField(tif, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n,
                   p.colormap.data() + 2 * n);
    }
    // Contiguous rows interleave every sample, while a separate plane holds one. For example, 5
    // RGB pixels at 8 bits make a 15-byte row, and 10 one-bit pixels make 2 bytes.
    const std::size_t samples_per_row = p.planar == PLANARCONFIG_CONTIG ? p.spp : 1;
    const std::size_t row = (p.width * samples_per_row * p.bps + 7) / 8;
    if (pages.size() > 1) TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    const int planes = p.planar == PLANARCONFIG_CONTIG ? 1 : p.spp;
    if (p.tile != 0) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
      const std::size_t tile_row = (p.tile * samples_per_row * p.bps + 7) / 8;
      const std::size_t skip = samples_per_row * p.bps / 8;  // bytes per pixel (8-bit multiples)
      // Each tile is refilled with zeros before copying, so the parts of edge tiles past the image
      // stay zero.
      Bytes tile(tile_row * p.tile);
      for (int s = 0; s < planes; ++s)
        for (std::uint32_t ty = 0; ty < p.height; ty += p.tile)
          for (std::uint32_t tx = 0; tx < p.width; tx += p.tile) {
            std::fill(tile.begin(), tile.end(), 0);
            // at is the byte where this tile's left column begins in a source row. When a pixel is
            // smaller than a byte, skip is 0 and the bit position is converted instead.
            const std::size_t at = skip != 0 ? tx * skip : tx * p.bps / 8;
            for (std::uint32_t r = 0; r < p.tile && ty + r < p.height; ++r) {
              // Plane s starts s x height rows into data.
              const std::size_t from = (s * p.height + ty + r) * row + at;
              // Clamps the copy at the end of the source row. For example, a width of 20 with
              // 16-pixel 8-bit grey tiles copies only 4 bytes for the tile at tx = 16.
              const std::size_t n = std::min(tile_row, row - at);
              std::memcpy(tile.data() + r * tile_row, p.data.data() + from, n);
            }
            TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(s));
          }
    } else {
      // Gives 16 rows per strip for JPEG and 2 otherwise, so pages taller than that span several
      // strips.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.compression == COMPRESSION_JPEG ? 16u : 2u);
      for (int s = 0; s < planes; ++s)
        for (std::uint32_t y = 0; y < p.height; ++y)
          TIFFWriteScanline(tif,
                            const_cast<std::uint8_t*>(p.data.data() + (s * p.height + y) * row), y,
                            static_cast<std::uint16_t>(s));
    }
    // Ends the page. The fields set for the next page go into a fresh directory.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return true;
}

// Reads page 0 of a TIFF with libtiff's RGBA reader: RGBA bytes, top row first.
inline bool ReadTiffRgba(const std::string& path, std::uint32_t& w, std::uint32_t& h, Bytes& rgba,
                         std::uint16_t* photometric = nullptr) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return false;
  // Only page 0 is measured and read, because no other directory is selected.
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (photometric != nullptr) TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
  // TIFFReadRGBAImageOriented packs each pixel into one 32-bit word, and TIFFGetR and the others
  // take the channels apart. The top-left orientation puts the top row first. rgba is filled even
  // when the read fails, so callers must check the returned flag.
  const bool ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1) != 0;
  TIFFClose(tif);
  rgba.clear();
  for (std::uint32_t v : raster)
    rgba.insert(rgba.end(),
                {static_cast<std::uint8_t>(TIFFGetR(v)), static_cast<std::uint8_t>(TIFFGetG(v)),
                 static_cast<std::uint8_t>(TIFFGetB(v)), static_cast<std::uint8_t>(TIFFGetA(v))});
  return ok;
}

}  // namespace strialis::testing

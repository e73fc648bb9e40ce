// Writes the seed corpora of the fuzz targets: small valid files of every
// variant the decoders take, each followed by the selector bytes that steer
// it to the entry points worth starting from.
// Usage: make_fuzz_seeds OUTPUT_FOLDER  (creates OUTPUT_FOLDER/<target> for
// each target)
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "containers/models.h"
#include "fda/fda_format.h"
#include "fda/fda_variants.h"
#include "codecs/bitmap.h"
#include "codecs/imaging.h"
#include "tests/codecs/bmp_fixture.h"
#include "tests/codecs/image_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace strialis::testing;

// Counts every seed file written, including those that RawSeeds and VolumeSeeds write themselves.
// The raw seed names are built from it, and main prints it at the end.
int written = 0;

// Writes one copy of the body per selector, named "<name>-<selector>". The selector is appended as
// the file's last byte, which is where the curves, fda and tiff_pages targets take it from.
void Put(const fs::path& dir, const std::string& name, const Bytes& body,
         std::initializer_list<unsigned> selectors) {
  for (unsigned s : selectors) {
    std::ofstream out(dir / (name + "-" + std::to_string(s)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(body.data()),
              static_cast<std::streamsize>(body.size()));
    out.put(static_cast<char>(s));
    ++written;
  }
}

// If the file cannot be opened, the stream yields nothing and the result is empty.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Gives h rows of w values, each (x + 3y) % n, so rows are shifted copies of the same cycle. For
// example, with n = 2 row 1 starts at 3 % 2 = 1. n must be nonzero.
std::vector<std::vector<std::uint32_t>> Indices(int w, int h, int n) {
  std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[y].push_back(static_cast<std::uint32_t>((x + 3 * y) % n));
  return rows;
}

void BmpSeeds(const fs::path& dir) {
  // Entry i has red i, green 255 - i and blue 9. Each indexed depth takes the first 2^bpp entries.
  std::vector<Rgb> pal;
  for (int i = 0; i < 256; ++i)
    pal.push_back(Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 9});
  // A width of 9 leaves a partly used last byte per row: 9 bits at 1 bpp and 36 bits at 4 bpp.
  for (int bpp : {1, 4, 8}) {
    BmpDescription d;
    d.width = 9;
    d.height = 5;
    d.bpp = static_cast<std::uint16_t>(bpp);
    d.palette.assign(pal.begin(), pal.begin() + (1 << bpp));
    d.data = PackRows(Indices(9, 5, 1 << bpp), bpp);
    Put(dir, "bmp" + std::to_string(bpp), MakeBmp(d), {0, 1, 6, 7});
  }
  // In the BMP format a negative height stores rows top to bottom. The 15 values per row are 5
  // pixels of 3 bytes, packed at 8 bits each.
  BmpDescription d;
  d.width = 5;
  d.height = -3;
  d.data = PackRows(Indices(15, 3, 256), 8);
  Put(dir, "bmp24-topdown", MakeBmp(d), {0, 1, 6, 7});
  d.height = 3;
  // 12 is the size of the BMP core header, so only selector 1 is used for it.
  d.info_size = 12;
  Put(dir, "bmp24-core", MakeBmp(d), {1});
  d = BmpDescription();
  d.width = 4;
  d.height = 2;
  d.bpp = 32;
  // Compression 3 is bit-field masks, and a 108-byte header has room for the fourth (alpha) mask.
  d.compression = 3;
  d.info_size = 108;
  d.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  d.data = PackRows(Indices(4, 2, 1 << 30), 32);
  Put(dir, "bmp32-alpha", MakeBmp(d), {0, 1, 6});
  // A 16 bpp layout with 5-6-5 masks, kept in the 40-byte header.
  d.bpp = 16;
  d.info_size = 40;
  d.masks = {0xF800, 0x07E0, 0x001F};
  d.data = PackRows(Indices(4, 2, 1 << 16), 16);
  Put(dir, "bmp16", MakeBmp(d), {0, 1});
  d = BmpDescription();
  d.width = 6;
  d.height = 4;
  d.bpp = 8;
  // Compression 1 is BMP RLE8. The data is already the encoded stream, so it is assigned directly
  // instead of going through PackRows.
  d.compression = 1;
  d.palette.assign(pal.begin(), pal.begin() + 16);
  d.data = {0x03, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x01,
            0x02, 0x07, 0x0A, 0x09, 0x00, 0x00, 0x00, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x01};
  Put(dir, "bmp-rle8", MakeBmp(d), {0, 1, 6, 7});
  d.width = 5;
  d.height = 3;
  d.bpp = 4;
  // Compression 2 is RLE4 at 4 bpp. It reuses the 16-entry palette set for the RLE8 seed.
  d.compression = 2;
  d.data = {0x05, 0x12, 0x00, 0x00, 0x00, 0x05, 0x34, 0x56, 0x70, 0x00,
            0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01, 0xF0, 0x00, 0x01};
  Put(dir, "bmp-rle4", MakeBmp(d), {0, 1, 6});
}

void PngSeeds(const fs::path& dir) {
  PngDescription d;
  d.width = 7;
  d.height = 4;
  // Rows are height rows of bytes_per_row bytes, each byte being i * 37 + y * 11 wrapped to 8
  // bits. Every caller must pass the byte width of the current colour type and depth.
  auto rows = [&](int bytes_per_row) {
    d.rows.clear();
    for (int y = 0; y < d.height; ++y) {
      Bytes r;
      for (int i = 0; i < bytes_per_row; ++i)
        r.push_back(static_cast<std::uint8_t>(i * 37 + y * 11));
      d.rows.push_back(r);
    }
  };
  // 21 bytes is 7 pixels times 3 RGB bytes.
  rows(21);
  Put(dir, "png-rgb", MakePng(d), {0, 2, 6, 7});
  d.interlaced = true;
  Put(dir, "png-rgb-adam7", MakePng(d), {0, 2, 6});
  d.interlaced = false;
  d.color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  // 28 bytes is 7 pixels times 4 bytes. 14 bytes is 7 grey samples of 2 bytes. One byte holds all
  // 7 one-bit pixels.
  rows(28);
  Put(dir, "png-rgba", MakePng(d), {0, 2});
  d.color_type = PNG_COLOR_TYPE_GRAY;
  d.bit_depth = 16;
  rows(14);
  Put(dir, "png-grey16", MakePng(d), {0, 2, 7});
  d.bit_depth = 1;
  rows(1);
  Put(dir, "png-grey1", MakePng(d), {0, 2});
  d.color_type = PNG_COLOR_TYPE_PALETTE;
  d.bit_depth = 4;
  d.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  d.trns_alpha = {0, 128};
  // 7 pixels at 4 bits take 28 bits, so each row is 4 bytes.
  rows(4);
  // The mask 0x33 keeps each nibble in 0..3, so every index falls inside the 4-entry palette. The
  // two tRNS values cover palette entries 0 and 1.
  for (auto& r : d.rows)
    for (auto& v : r) v &= 0x33;
  Put(dir, "png-palette4", MakePng(d), {0, 2, 6});
  d.bit_depth = 8;
  rows(7);
  // At 8 bits each byte is one index, so & 3 keeps it in 0..3.
  for (auto& r : d.rows)
    for (auto& v : r) v &= 3;
  Put(dir, "png-palette8", MakePng(d), {0, 2, 7});
}

void JpegSeeds(const fs::path& dir) {
  JpegDescription d;
  d.width = 16;
  d.height = 9;
  // 432 bytes of RGB for 16 x 9 pixels, with i * 7 wrapping at 256.
  for (int i = 0; i < 16 * 9 * 3; ++i) d.pixels.push_back(static_cast<std::uint8_t>(i * 7));
  d.quality = 50;
  Put(dir, "jpeg-colour", MakeJpeg(d), {0, 3, 6, 7});
  d.progressive = true;
  Put(dir, "jpeg-progressive", MakeJpeg(d), {0, 3});
  d.progressive = false;
  d.components = 1;
  d.in_space = JCS_GRAYSCALE;
  // Shrinking to one byte per pixel keeps the first 144 bytes of the colour ramp as the grey
  // image.
  d.pixels.resize(16 * 9);
  Put(dir, "jpeg-grey", MakeJpeg(d), {0, 3, 7});
  d.components = 4;
  d.in_space = JCS_CMYK;
  // Growing to 4 bytes per pixel keeps the 144 grey bytes and fills the remaining 432 bytes with
  // 100.
  d.pixels.resize(16 * 9 * 4, 100);
  Put(dir, "jpeg-cmyk", MakeJpeg(d), {0, 3});
}

void GifSeeds(const fs::path& dir) {
  GifDescription d;
  d.width = 8;
  d.height = 6;
  d.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  GifFrame f;
  f.width = 8;
  f.height = 6;
  // 48 indices, one per pixel of the 8 x 6 frame, cycling 0..3 through the 4-entry global palette.
  for (int i = 0; i < 48; ++i) f.pixels.push_back(static_cast<std::uint8_t>(i % 4));
  d.frames = {f};
  Put(dir, "gif", MakeGif(d), {0, 4, 6, 7});
  d.frames[0].interlaced = true;
  // The transparent value 1 names palette index 1 and is set together with interlaced rows.
  d.frames[0].transparent = 1;
  Put(dir, "gif-interlaced", MakeGif(d), {0, 4});
  GifFrame small;
  small.left = 2;
  small.top = 1;
  small.width = 3;
  small.height = 2;
  small.pixels = {1, 2, 3, 3, 2, 1};
  small.local_palette = d.palette;
  // Two 3 x 2 frames at (2, 1) stay inside the 8 x 6 screen, since 2 + 3 <= 8 and 1 + 2 <= 6. Each
  // frame carries its own copy of the palette.
  d.frames = {small, small};
  Put(dir, "gif-offset", MakeGif(d), {0, 4, 6});
}

void TiffSeeds(const fs::path& dir) {
  // Other seed writers reuse this same temporary name. That works because the helpers run one
  // after another and each removes the file at its end.
  const fs::path tmp =
      fs::temp_directory_path() / ("strialis-seeds-" + std::to_string(::getpid()) + ".tif");
  auto put = [&](const std::string& name, const std::vector<TiffPage>& pages,
                 std::initializer_list<unsigned> selectors) {
    // Writes the pages to the temporary file and seeds its bytes. If the write fails, the seed is
    // skipped.
    if (WriteTiffFile(tmp.string(), pages)) Put(dir, name, ReadFile(tmp), selectors);
  };
  TiffPage grey;
  grey.width = 6;
  grey.height = 5;
  grey.data.resize(30);
  for (int i = 0; i < 30; ++i) grey.data[i] = static_cast<std::uint8_t>(i * 8);
  put("tiff-grey", {grey}, {0, 5, 6, 7});
  TiffPage rgb;
  rgb.width = 6;
  rgb.height = 5;
  rgb.spp = 3;
  rgb.photometric = PHOTOMETRIC_RGB;
  rgb.compression = COMPRESSION_LZW;
  for (int i = 0; i < 90; ++i) rgb.data.push_back(static_cast<std::uint8_t>(i * 3));
  put("tiff-rgb-lzw", {rgb}, {0, 5, 6});
  put("tiff-two-pages", {rgb, grey}, {0, 5});
  // A 20 x 17 page with 16-pixel tiles needs 2 x 2 tiles, so the right and bottom tiles run past
  // the image.
  TiffPage tiled = rgb;
  tiled.width = 20;
  tiled.height = 17;
  tiled.tile = 16;
  tiled.compression = COMPRESSION_ADOBE_DEFLATE;
  tiled.data.assign(20 * 17 * 3, 77);
  put("tiff-tiled", {tiled}, {0, 5});
  TiffPage planes = rgb;
  planes.planar = PLANARCONFIG_SEPARATE;
  put("tiff-planes", {planes}, {0, 5});
  // At 4 bits a 4-pixel row is 2 bytes, so 5 rows take 10 bytes. In TIFF the colour map holds 3 x
  // 2^bps values: here a red ramp of 16 entries, then green and blue filled with 1000.
  TiffPage palette = grey;
  palette.photometric = PHOTOMETRIC_PALETTE;
  palette.bps = 4;
  palette.width = 4;
  palette.data.resize(10);
  for (int i = 0; i < 16; ++i) palette.colormap.push_back(static_cast<std::uint16_t>(i * 4000));
  palette.colormap.resize(48, 1000);
  put("tiff-palette4", {palette}, {0, 5});
  fs::remove(tmp);
}

// Stored-format pages of every kind, single and multi-page; selectors 0 (the
// decoder alone) and 1, 3, 5, 7 (the path readers).
void TiffPagesSeeds(const fs::path& dir) {
  const fs::path tmp =
      fs::temp_directory_path() / ("strialis-seeds-" + std::to_string(::getpid()) + ".tif");
  auto page = [](std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bps,
                 std::uint16_t photometric, std::uint16_t format) {
    // The byte count is w * h * spp * bps / 8. For example, the 12-bit page is 4 * 2 * 1 * 12 / 8
    // = 12 bytes.
    TiffPage p = MakeTiffPage(w, h, spp, bps, photometric,
                              Bytes(std::size_t{w} * h * spp * bps / 8), format);
    for (std::size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<std::uint8_t>(i * 5);
    // Gives byte 3 of every 4-byte sample the same value, 0x40. In little-endian IEEE floats that
    // is the sign-and-exponent byte, so the samples stay finite.
    if (format == SAMPLEFORMAT_IEEEFP)
      for (std::size_t i = 3; i < p.data.size(); i += 4) p.data[i] = 0x40;
    return p;
  };
  auto put = [&](const std::string& name, const std::vector<TiffPage>& pages) {
    // In tiff_pages_fuzzer an even selector stops after the decoder walk. The odd selectors 1, 3,
    // 5 and 7 pass selector / 2 = 0..3 to PathReaders.
    if (WriteTiffFile(tmp.string(), pages)) Put(dir, name, ReadFile(tmp), {0, 1, 3, 5, 7});
  };
  const TiffPage grey16 = page(5, 4, 1, 16, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT);
  const TiffPage floats = page(5, 4, 1, 32, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP);
  TiffPage rgba64 = page(3, 2, 4, 16, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT);
  rgba64.extra_sample = EXTRASAMPLE_UNASSALPHA;
  TiffPage planar = page(6, 3, 3, 8, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT);
  planar.planar = PLANARCONFIG_SEPARATE;
  TiffPage tiled = page(20, 17, 1, 16, PHOTOMETRIC_MINISWHITE, SAMPLEFORMAT_UINT);
  tiled.tile = 16;
  tiled.compression = COMPRESSION_ADOBE_DEFLATE;
  tiled.big_endian = true;
  TiffPage twelve = page(4, 2, 1, 12, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT);
  twelve.compression = COMPRESSION_LZW;
  put("pages-grey16", {grey16, grey16, grey16});
  put("pages-float", {floats, floats});
  put("pages-rgba64", {rgba64});
  put("pages-planar", {planar, planar});
  put("pages-tiled-big-endian", {tiled});
  put("pages-12bit", {twelve});
  // Puts pages of different sizes, depths and sample formats in one file.
  put("pages-mixed", {grey16, floats, planar});
  fs::remove(tmp);
}

// RAW names and bodies: the name, a 0 byte, then the file's bytes.
void RawSeeds(const fs::path& dir) {
  // No selector byte is added, because raw_fuzzer splits the input at the first 0 byte. File names
  // come from the shared counter, so they are unique across all calls.
  auto put = [&](const std::string& name, std::size_t bytes) {
    Bytes input(name.begin(), name.end());
    input.push_back(0);
    for (std::size_t i = 0; i < bytes; ++i) input.push_back(static_cast<std::uint8_t>(i * 3 + 1));
    std::ofstream out(dir / ("raw-" + std::to_string(written)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    ++written;
  };
  // 24 is 4 * 3 * 2 bytes and 96 is four times that. 30 matches neither.
  put("vol-4-3-2.raw", 24);
  put("vol-4-3-2.raw", 96);
  put("vol-4-3-2.raw", 30);
  put("my-scan-2-2-2.raw", 8);
  put("2-2-2.raw", 8);
  put("a-+3-1,0-1e1.raw", 40);
}

// Volumes: a selector byte first (even: RAW with W, H, Z in the next three
// bytes and the type in selector / 2 % 5; odd: a multi-page TIFF), then the
// file.
void VolumeSeeds(const fs::path& dir) {
  auto put = [&](const std::string& name, Bytes input) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    ++written;
  };
  // The first byte is 2 * type, which is always even and so means RAW. W, H and Z are truncated to
  // one byte each.
  auto raw = [&](unsigned type, int W, int H, int Z, std::size_t bytes) {
    Bytes input = {static_cast<std::uint8_t>(2 * type), static_cast<std::uint8_t>(W),
                   static_cast<std::uint8_t>(H), static_cast<std::uint8_t>(Z)};
    for (std::size_t i = 0; i < bytes; ++i) input.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    return input;
  };
  // All three use type byte 0, with bodies of 1, 2 and 4 bytes per each of the 24 voxels.
  put("volume-raw-u8", raw(0, 4, 3, 2, 24));
  put("volume-raw-u16", raw(0, 4, 3, 2, 48));
  put("volume-raw-u32", raw(0, 4, 3, 2, 96));
  // 3 * 3 * 3 = 27 voxels at 4 bytes each is 108 bytes.
  put("volume-raw-f32", raw(4, 3, 3, 3, 108));
  // 5^3 = 125 voxels but only 100 bytes. The next seed has 8 voxels and 24 bytes.
  put("volume-raw-short", raw(2, 5, 5, 5, 100));
  put("volume-raw-odd", raw(0, 2, 2, 2, 24));
  const fs::path tmp =
      fs::temp_directory_path() / ("strialis-seeds-" + std::to_string(::getpid()) + ".tif");
  auto page = [](std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bps,
                 std::uint16_t photometric, std::uint16_t format) {
    TiffPage p = MakeTiffPage(w, h, spp, bps, photometric,
                              Bytes(std::size_t{w} * h * spp * bps / 8), format);
    for (std::size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<std::uint8_t>(i * 5);
    return p;
  };
  auto tiff = [&](const std::string& name, const std::vector<TiffPage>& pages) {
    if (!WriteTiffFile(tmp.string(), pages)) return;
    // The odd leading byte 1 marks a multi-page TIFF, with the file's bytes after it.
    Bytes input = {1};
    const Bytes file = ReadFile(tmp);
    input.insert(input.end(), file.begin(), file.end());
    put(name, input);
  };
  const TiffPage grey = page(6, 4, 1, 8, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT);
  const TiffPage grey16 = page(6, 4, 1, 16, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT);
  const TiffPage floats = page(6, 4, 1, 32, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP);
  TiffPage rgb = page(6, 4, 3, 8, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT);
  rgb.compression = COMPRESSION_LZW;
  tiff("volume-tiff-grey", {grey, grey, grey});
  tiff("volume-tiff-grey16", {grey16, grey16});
  tiff("volume-tiff-float", {floats, floats, floats});
  tiff("volume-tiff-rgb-lzw", {rgb, rgb});
  tiff("volume-tiff-mixed", {grey16, floats});
  tiff("volume-tiff-one", {grey16});
  // The leading byte 3 is also odd, so the fixture's pages are read as TIFF.
  Bytes one_pixel = {3};
  const Bytes pages = OnePixelPages(40);
  one_pixel.insert(one_pixel.end(), pages.begin(), pages.end());
  put("volume-tiff-one-pixel-pages", one_pixel);
  fs::remove(tmp);
}

// Fills every byte of each row up to Stride, then encodes the bitmap with the toolkit's own
// encoder. The tag is the pixel format's integer value. Only selector 0 is written.
void EncoderSeeds(const fs::path& dir) {
  using strialis::platform::Bitmap;
  using strialis::platform::ImageFileFormat;
  using strialis::platform::PixelFormat;
  for (PixelFormat f : {PixelFormat::kIndexed8, PixelFormat::kRgb24, PixelFormat::kArgb32}) {
    Bitmap b = *Bitmap::Create(5, 3, f);
    for (int y = 0; y < 3; ++y)
      for (int i = 0; i < b.Stride(); ++i) b.Row(y)[i] = static_cast<unsigned char>(i * 13 + y);
    const std::string tag = std::to_string(static_cast<int>(f));
    Put(dir, "ours-bmp-" + tag, strialis::platform::EncodeImage(b, ImageFileFormat::kBmp), {0});
    Put(dir, "ours-png-" + tag, strialis::platform::EncodeImage(b, ImageFileFormat::kPng), {0});
    Put(dir, "ours-tiff-" + tag, strialis::platform::EncodeImage(b, ImageFileFormat::kTiff), {0});
  }
}

// Each value becomes 4 little-endian bytes. For example, 200 gives C8 00 00 00.
Bytes Ints(std::initializer_list<std::int32_t> v) {
  Bytes b;
  for (std::int32_t x : v)
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(x) >> (8 * i)));
  return b;
}

void FdaSeeds(const fs::path& dir) {
  const std::initializer_list<unsigned> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  // Header and body by hand for every code: element sizes 1, 4, 4, 8, 16.
  struct Code {
    int code;
    int element;
    bool volume;
  } codes[] = {{200, 1, false}, {201, 4, false}, {202, 4, false}, {203, 8, false}, {204, 16, false},
               {210, 3, false}, {300, 1, true},  {301, 4, true},  {302, 4, true},  {303, 8, true},
               {304, 16, true}, {310, 3, true},  {100, 1, false}};
  // The header is the code followed by the sizes: 3 x 2, 3 x 2 x 2 for volumes, or 5 for code 100.
  // The body is size product times element bytes; for example, code 204 is 6 * 16 = 96 bytes after
  // a 12-byte header. Each seed gets all 14 selectors, so every loader in fda_fuzzer meets every
  // code.
  for (const Code& c : codes) {
    Bytes b = c.volume        ? Ints({c.code, 3, 2, 2})
              : c.code == 100 ? Ints({100, 5})
                              : Ints({c.code, 3, 2});
    const int count = c.volume ? 12 : c.code == 100 ? 5 : 6;
    for (int i = 0; i < count * c.element; ++i) b.push_back(static_cast<std::uint8_t>(i * 29 + 1));
    Put(dir, "fda-" + std::to_string(c.code), b, all);
  }
  // The toolkit's own writer, for the exact bytes it produces.
  const fs::path tmp =
      fs::temp_directory_path() / ("strialis-seeds-" + std::to_string(::getpid()) + ".fda");
  strialis::F2DTModel<double> m(4, 3);
  // The 12 values run from -1 to 1.75 in steps of 0.25. Selectors 3 and 9 send them to
  // Load2<double> and GetTypeFastDAtA.
  for (int i = 0; i < 12; ++i) m.DT[i] = i * 0.25 - 1;
  if (strialis::SaveF2DT(m, tmp.string())) Put(dir, "fda-saved-203", ReadFile(tmp), {3, 9});
  fs::remove(tmp);
}

// Text fixtures of every curve and instrument layout; the selector byte picks
// the reader that understands the file.
void CurvesSeeds(const fs::path& dir) {
  // curves_fuzzer takes selector % 16 as the reader and selector / 16 % 8 as the column. For
  // example, 4 + 16 gives column 1, which is odd, so the "DATA" marker and columns 1 and 2 are
  // used. Plain 4 reads with an empty marker. 11 + 16 gives the "MASK" marker. 8 + 16 gives column
  // 1 for the third thermogravimetry layout.
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  Put(dir, "cur",
      text("NEWTITRE\r\nTitle\r\nNEWLEGENDXCENTER\r\nx\r\nNEW\r\n2\r\n0\r\n0\r\n0\r\n"
           "255\r\n0,5 1\r\n1.5 2.25\r\nNEWTEXT\r\n6\r\n1\r\n2\r\n3\r\n4\r\n5\r\n"
           "1 2\r\nlabel\r\n3.5\r\n"),
      {0, 1, 2});
  Put(dir, "arw", text("\"SampleName\"\r\nx\r\n\"S1\";12\r\n0,5;1\r\n2\t3\r\n7\r\n"), {3});
  Put(dir, "columns", text("head\nDATA\n1;2;3\n4;x;6\n"), {4, 4 + 16, 5, 5 + 32});
  Put(dir, "tg1", text("#SAMPLE MASS;12,5\n##Temp.;T\n0;30;0;99,5;0;0;0;-0,01\n"), {6});
  Put(dir, "tg2", text("Masse initiale (mg) : 10.25\nIndex\n1\t25\t0\t10.2\t-0.02\n"), {7});
  Put(dir, "tg3", text("#SAMPLE:  pellet   4.5\n##Time;A\n0;99\n60;97\n"), {8 + 16});
  Put(dir, "asc",
      text("Sampling Rate:\t2\nTotal Data Points:\t3\nX Axis Multiplier:\t1\n"
           "Y Axis Multiplier:\t10\n1\n2\n4\n"),
      {9});
  Put(dir, "chromeleon", text("Time\tStep\tValue\n0,1\tx\t5\n"), {10});
  Put(dir, "mask", text("MASK\n1;2\n3;x;4\n"), {11, 11 + 16});
  Put(dir, "tpd", text("TCD Concentration - TPD NH3 50/500\nT\n10 1,5\n20\t2,5\n"), {12});
  Put(dir, "pva", text("CH1, CH2\n1,2\n3,4\n"), {13});
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2 before anything is created.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path root(argv[1]);
  const fs::path bitmap = root / "bitmap", fda = root / "fda";
  fs::create_directories(bitmap);
  fs::create_directories(fda);
  fs::create_directories(root / "tiff_pages");
  fs::create_directories(root / "raw");
  fs::create_directories(root / "volume");
  // Raw seed names use the running count, so they depend on this order: they start after however
  // many TIFF page seeds were written first.
  TiffPagesSeeds(root / "tiff_pages");
  RawSeeds(root / "raw");
  VolumeSeeds(root / "volume");
  BmpSeeds(bitmap);
  PngSeeds(bitmap);
  JpegSeeds(bitmap);
  GifSeeds(bitmap);
  TiffSeeds(bitmap);
  EncoderSeeds(bitmap);
  FdaSeeds(fda);
  const fs::path curves = root / "curves";
  fs::create_directories(curves);
  CurvesSeeds(curves);
  std::printf("wrote %d seeds under %s\n", written, root.string().c_str());
  return 0;
}

// Stored-format TIFF pages: classifying a page's tags into a pixel-format tag,
// reading its samples (strips or tiles, chunky or planar) into one packed
// chunky buffer and converting that into the tag's layout; and the
// multi-page writer.
#include "codecs/tiff_pages.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

#include "codecs/image_limits.h"
#include "codecs/tiff_codec.h"
#include "codecs/tiff_handle.h"

namespace strialis::platform {
namespace {

// kUnspecified covers an extra sample of any other kind, and RGB with four or more samples but no
// extra-sample tag.
enum class Alpha { kNone, kAssociated, kUnassociated, kUnspecified };

// Everything read from one page's directory.
struct Layout : TiffSampleFields {
  Alpha alpha = Alpha::kNone;
  // Stays kUnsupported when Classify finds no rule; CopyPixels and Decode then fail.
  StoredFormat format = StoredFormat::kUnsupported;
  bool through_rgba = false;  // other colour spaces: libtiff's RGBA reader
  int used = 1;               // leading samples the tag takes
};

void ReadLayout(TIFF* tif, Layout& l) {
  const int extra = ReadSampleFields(tif, l);
  l.alpha = extra == EXTRASAMPLE_ASSOCALPHA                                  ? Alpha::kAssociated
            : extra == EXTRASAMPLE_UNASSALPHA                                ? Alpha::kUnassociated
            : extra >= 0 || (l.photometric == PHOTOMETRIC_RGB && l.spp >= 4) ? Alpha::kUnspecified
                                                                             : Alpha::kNone;
}

// The tag of a page, following the stored-format table in imaging.h.
void Classify(TIFF* tif, Layout& l) {
  // Leaves format as kUnsupported when no rule fits; through_rgba is set only on the last path.
  const bool uint = l.sample_format == SAMPLEFORMAT_UINT || l.sample_format == SAMPLEFORMAT_VOID;
  const bool planar = l.spp > 1 && l.planar == PLANARCONFIG_SEPARATE;
  // Planar samples are gathered byte-wise: packed depths stay chunky only.
  if (planar && l.bps % 8 != 0) return;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      // Grey of 1 to 8 bits is scaled to 8 bits; 9 to 16 bits is kept as kGray16 unscaled; 32-bit
      // float only for MINISBLACK. Extra samples, such as grey's alpha, are not taken.
      if (uint && l.bps >= 1 && l.bps <= 8)
        l.format = StoredFormat::kGray8;
      else if (uint && l.bps <= 16)
        l.format = StoredFormat::kGray16;
      else if (l.sample_format == SAMPLEFORMAT_IEEEFP && l.bps == 32 &&
               l.photometric == PHOTOMETRIC_MINISBLACK)
        l.format = StoredFormat::kGray32Float;
      return;
    case PHOTOMETRIC_PALETTE:
      // Indices stay as stored; no colour map is read here.
      if (uint && l.spp == 1 && (l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8))
        l.format = StoredFormat::kIndexed8;
      return;
    case PHOTOMETRIC_RGB:
      // Float RGB takes the first three samples; any fourth is dropped.
      if (l.sample_format == SAMPLEFORMAT_IEEEFP && l.bps == 32 && l.spp >= 3) {
        l.format = StoredFormat::kRgb96Float;
        l.used = 3;
        return;
      }
      // Non-integer RGB other than 32-bit float, and old-style JPEG, try the RGBA reader below.
      if (!uint || l.spp < 3 || l.compression == COMPRESSION_OJPEG) break;
      if (l.bps == 16) {
        l.format = StoredFormat::kRgba64;
        // Only a fourth sample of some alpha kind is kept; without one ConvertRow writes alpha
        // 65535.
        l.used = l.spp >= 4 && l.alpha != Alpha::kNone ? 4 : 3;
        return;
      }
      // Other integer depths stay kUnsupported instead of trying the RGBA reader.
      if (l.bps != 8) return;
      // Any RGB page of four or more samples has an alpha other than kNone (see ReadLayout), so an
      // unspecified fourth sample gives kBgr32 with alpha 255.
      l.used = l.spp >= 4 ? 4 : 3;
      l.format = l.used == 3                       ? StoredFormat::kRgb24
                 : l.alpha == Alpha::kAssociated   ? StoredFormat::kPbgra32
                 : l.alpha == Alpha::kUnassociated ? StoredFormat::kBgra32
                                                   : StoredFormat::kBgr32;
      return;
    default:
      break;
  }
  char message[1024];
  // Pages libtiff's RGBA reader refuses stay kUnsupported.
  if (!TIFFRGBAImageOK(tif, message)) return;
  l.through_rgba = true;
  // The RGBA reader premultiplies alpha, hence kPbgra32.
  l.format = l.alpha == Alpha::kNone ? StoredFormat::kBgr24 : StoredFormat::kPbgra32;
}

// Sample `index` of a packed row, for bps from 1 to 16. The sample buffer
// ends in slack bytes, so the three-byte window never leaves it.
unsigned Sample(const unsigned char* row, std::size_t index, int bps) {
  if (bps == 8) return row[index];
  if (bps == 16) {
    std::uint16_t v;  // libtiff hands out 16-bit samples in host order
    std::memcpy(&v, row + 2 * index, 2);
    return v;
  }
  // Example for 12 bits, index 1: bit 12 starts in byte 1; the window is shifted right by 24 − 4 −
  // 12 = 8 and masked to 0xFFF. bit % 8 + bps is at most 23 for bps up to 16, so the window always
  // covers the sample.
  const std::size_t bit = index * static_cast<std::size_t>(bps);
  const unsigned char* p = row + bit / 8;
  const unsigned window = (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2];
  return (window >> (24 - bit % 8 - static_cast<unsigned>(bps))) & ((1u << bps) - 1);
}

// The page's samples as packed chunky rows of `per_pixel` samples: all of
// them for chunky files, the `used` leading ones gathered from planar files.
struct Samples {
  std::vector<unsigned char> data;
  // Rounded up to whole bytes, so each row starts on a byte.
  std::size_t row_bytes = 0;
  int per_pixel = 1;
  // Row y starts y × row_bytes into data.
  const unsigned char* Row(std::uint32_t y) const { return data.data() + y * row_bytes; }
};

// Every failure of the page reader leaves as TiffError.
[[noreturn]] void Fail(const char* what) {
  throw TiffError(what);
}

// Places `bytes` bytes of sample s for `count` pixels (planar source, one
// sample per pixel) into chunky rows of per_pixel samples.
void Scatter(const unsigned char* from, std::size_t count, std::size_t bytes, int s, int per_pixel,
             unsigned char* to) {
  // Example: 2-byte samples, s 1, per_pixel 3: pixel x's bytes go to offset (3x + 1) × 2.
  for (std::size_t x = 0; x < count; ++x)
    std::memcpy(to + (x * per_pixel + s) * bytes, from + x * bytes, bytes);
}

// Fills out from strips. Chunky pages read each scanline straight into its row; planar pages read
// one plane per pass, only the per_pixel leading planes, through buf and Scatter.
void ReadStrips(TIFF* tif, const Layout& l, bool planar, Samples& out) {
  const std::uint64_t line = TIFFScanlineSize64(tif);
  const std::uint64_t expected = planar ? std::uint64_t{l.width} * l.bps / 8 : out.row_bytes;
  // The scanline must match exactly, which confirms the row layout ConvertRow expects.
  if (line != expected || line > kMaxTiffTileBytes) Fail("unexpected scanline size");
  // Four slack bytes, as in the sample buffer.
  std::vector<unsigned char> buf(static_cast<std::size_t>(line) + 4);
  const int passes = planar ? out.per_pixel : 1;
  for (int s = 0; s < passes; ++s)
    for (std::uint32_t y = 0; y < l.height; ++y) {
      unsigned char* row = out.data.data() + y * out.row_bytes;
      if (TIFFReadScanline(tif, planar ? buf.data() : row, y, static_cast<std::uint16_t>(s)) < 0)
        Fail("damaged strip");
      // Planar bps is a multiple of 8 (Classify refuses others), so a sample is bps / 8 bytes.
      if (planar) Scatter(buf.data(), l.width, l.bps / 8, s, out.per_pixel, row);
    }
}

void ReadTiles(TIFF* tif, const Layout& l, bool planar, Samples& out) {
  std::uint32_t tw = 0, th = 0;
  if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) ||
      tw == 0 || th == 0 || tw % 8 != 0)
    Fail("bad tile size");
  // A planar tile holds one sample a pixel.
  const std::uint64_t pixel_bits = std::uint64_t{planar ? 1u : l.spp} * l.bps;
  const std::uint64_t tile_row = (tw * pixel_bits + 7) / 8;
  const std::uint64_t tile_bytes = TIFFTileSize64(tif);
  if (tile_bytes < tile_row * th || tile_bytes > kMaxTiffTileBytes) Fail("bad tile size");
  std::vector<unsigned char> tile(static_cast<std::size_t>(tile_bytes));
  const int passes = planar ? out.per_pixel : 1;
  for (int s = 0; s < passes; ++s)
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += th)
      for (std::uint32_t x0 = 0; x0 < l.width; x0 += tw) {
        if (TIFFReadTile(tif, tile.data(), x0, y0, 0, static_cast<std::uint16_t>(s)) < 0)
          Fail("damaged tile");
        // Edge tiles are clipped: cols and rows never pass the width or height.
        const std::uint32_t cols = std::min(tw, l.width - x0);
        const std::uint32_t rows = std::min(th, l.height - y0);
        for (std::uint32_t r = 0; r < rows; ++r) {
          unsigned char* row = out.data.data() + (y0 + r) * out.row_bytes;
          const unsigned char* from = tile.data() + r * tile_row;
          if (planar) {
            const std::size_t bytes = l.bps / 8;
            // Places the tile's columns at pixel x0 of the chunky row.
            Scatter(from, cols, bytes, s, out.per_pixel, row + x0 * out.per_pixel * bytes);
          } else {
            // x0 is a multiple of 8 pixels, so packed samples start on a byte.
            const std::size_t at = x0 * pixel_bits / 8;
            // The min cuts the last tile's columns past the row's end.
            std::memcpy(row + at, from, std::min<std::size_t>(tile_row, out.row_bytes - at));
          }
        }
      }
}

// Reads the whole page into one buffer, zero-filled with 4 slack bytes for Sample's window, after
// checking its size against the pixel ceiling.
Samples ReadSamples(TIFF* tif, const Layout& l) {
  const bool planar = l.spp > 1 && l.planar == PLANARCONFIG_SEPARATE;
  Samples out;
  // Planar pages gather only the used planes; chunky ones keep all spp samples a pixel.
  out.per_pixel = planar ? l.used : l.spp;
  out.row_bytes = (std::size_t{l.width} * out.per_pixel * l.bps + 7) / 8;
  const std::uint64_t total = std::uint64_t{out.row_bytes} * l.height;
  // No integer tag reads more than 8 bytes a pixel, float colour 16 with an
  // alpha sample; many extra samples do not make a page worth more.
  const std::uint64_t most = l.format == StoredFormat::kRgb96Float ? 16 : 8;
  if (total > static_cast<std::uint64_t>(kMaxImagePixels) * most) Fail("page too large");
  out.data.assign(static_cast<std::size_t>(total) + 4, 0);
  if (TIFFIsTiled(tif))
    ReadTiles(tif, l, planar, out);
  else
    ReadStrips(tif, l, planar, out);
  return out;
}

// Host byte order, as the stored tags require.
void PutU16(unsigned char* to, unsigned v) {
  const auto w = static_cast<std::uint16_t>(v);
  std::memcpy(to, &w, 2);
}

// Converts one sample row into the page's tag layout. top is the largest sample value, used to
// invert MINISWHITE and to scale packed grey: a 4-bit 15 becomes 255, and an inverted 0 becomes 15
// and then 255.
void ConvertRow(const Layout& l, const unsigned char* in, int per_pixel, unsigned char* out) {
  const int bps = l.bps;
  const unsigned top = bps >= 32 ? 0 : (1u << bps) - 1;
  const bool white = l.photometric == PHOTOMETRIC_MINISWHITE;
  for (std::size_t x = 0; x < l.width; ++x) {
    const std::size_t s = x * static_cast<std::size_t>(per_pixel);
    switch (l.format) {
      case StoredFormat::kIndexed8:
        out[x] = static_cast<unsigned char>(Sample(in, s, bps));
        break;
      case StoredFormat::kGray8: {
        unsigned v = Sample(in, s, bps);
        if (white) v = top - v;
        out[x] = static_cast<unsigned char>(bps == 8 ? v : v * 255 / top);
        break;
      }
      case StoredFormat::kGray16: {
        const unsigned v = Sample(in, s, bps);
        // kGray16 keeps the file's range: a 12-bit page stays within 0..4095.
        PutU16(out + 2 * x, white ? top - v : v);
        break;
      }
      case StoredFormat::kGray32Float:
        std::memcpy(out + 4 * x, in + 4 * s, 4);  // host order, as libtiff swaps
        break;
      case StoredFormat::kRgb96Float:
        std::memcpy(out + 12 * x, in + 4 * s, 12);
        break;
      case StoredFormat::kRgb24:
        // kRgb24 keeps the file's red, green, blue order.
        std::memcpy(out + 3 * x, in + s, 3);
        break;
      case StoredFormat::kBgr32:
      case StoredFormat::kBgra32:
      case StoredFormat::kPbgra32: {
        unsigned char* o = out + 4 * x;
        // The 32-bit tags store blue first.
        o[0] = in[s + 2];
        o[1] = in[s + 1];
        o[2] = in[s];
        o[3] = l.format == StoredFormat::kBgr32 ? 255 : in[s + 3];
        break;
      }
      case StoredFormat::kRgba64:
        for (int c = 0; c < 3; ++c) PutU16(out + 8 * x + 2 * c, Sample(in, s + c, 16));
        // Without a used alpha sample the pixel is opaque at 65535.
        PutU16(out + 8 * x + 6, l.used == 4 ? Sample(in, s + 3, 16) : 65535);
        break;
      default:
        break;
    }
  }
}

// Converts through libtiff's RGBA raster, top row first, writing blue first into each row at the
// given stride.
void CopyThroughRgba(TIFF* tif, const Layout& l, unsigned char* dst, std::size_t stride) {
  // One 32-bit value a pixel; PagesFit has already bounded the page.
  std::vector<std::uint32_t> raster(std::size_t{l.width} * l.height);
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.data(), ORIENTATION_TOPLEFT, 1))
    Fail("damaged page");
  const bool alpha = l.format == StoredFormat::kPbgra32;
  for (std::uint32_t y = 0; y < l.height; ++y) {
    const std::uint32_t* in = raster.data() + std::size_t{y} * l.width;
    unsigned char* o = dst + y * stride;
    for (std::uint32_t x = 0; x < l.width; ++x, o += alpha ? 4 : 3) {
      o[0] = static_cast<unsigned char>(TIFFGetB(in[x]));
      o[1] = static_cast<unsigned char>(TIFFGetG(in[x]));
      o[2] = static_cast<unsigned char>(TIFFGetR(in[x]));
      if (alpha) o[3] = static_cast<unsigned char>(TIFFGetA(in[x]));  // premultiplied by libtiff
    }
  }
}

}  // namespace

int StoredBytesPerPixel(StoredFormat format) {
  switch (format) {
    case StoredFormat::kIndexed8:
    case StoredFormat::kGray8:
      return 1;
    case StoredFormat::kGray16:
      return 2;
    case StoredFormat::kBgr24:
    case StoredFormat::kRgb24:
      return 3;
    case StoredFormat::kGray32Float:
    case StoredFormat::kBgr32:
    case StoredFormat::kBgra32:
    case StoredFormat::kPbgra32:
      return 4;
    case StoredFormat::kRgba64:
      return 8;
    case StoredFormat::kRgb96Float:
      return 12;
    default:
      return 0;
  }
}

namespace {

// The page chain read straight from the file: each directory's entry count
// and link, through a small window so that the many tiny directories of a
// long stack cost one read per few dozen of them.
class ChainWalker {
 public:
  explicit ChainWalker(ByteSource& source) : source_(source) {}

  // The offsets of the pages from the first directory on; see the
  // constructor's comment in tiff_pages.h for where the walk stops.
  std::vector<std::uint64_t> Walk() {
    std::vector<std::uint64_t> pages;
    // Large enough for the 8-byte classic or 16-byte BigTIFF header.
    unsigned char head[16] = {};
    if (!Read(head, 8, 0)) return pages;
    // MM means big-endian fields, so Field reverses bytes.
    swap_ = head[0] == 'M';
    // Version 43 marks BigTIFF: 8-byte offsets and counts, 20-byte entries.
    big_ = Field(head + 2, 2) == 43;
    if (big_ && !Read(head, 16, 0)) return pages;
    // The first directory offset follows the version.
    std::uint64_t next = big_ ? Field(head + 8, 8) : Field(head + 4, 4);
    std::unordered_set<std::uint64_t> seen;
    const int count_bytes = big_ ? 8 : 2, link_bytes = big_ ? 8 : 4, entry = big_ ? 20 : 12;
    // Stops at a zero link, at kMaxTiffPages pages, at a directory or link that cannot be read,
    // and at a loop.
    while (next != 0 && pages.size() < static_cast<std::size_t>(kMaxTiffPages)) {
      unsigned char field[8];
      // Offsets near INT64_MAX would overflow the signed position.
      if (next > static_cast<std::uint64_t>(INT64_MAX) - 8 ||
          !Read(field, count_bytes, static_cast<std::int64_t>(next)))
        break;
      const std::uint64_t entries = Field(field, count_bytes);
      if (entries > 0xFFFF) break;  // libtiff's own limit on a directory
      // Example: a classic directory at 8 with 10 entries has its link at 8 + 2 + 10 × 12 = 130.
      const std::uint64_t link = next + count_bytes + entries * entry;
      if (link > static_cast<std::uint64_t>(INT64_MAX) - 8 ||
          !Read(field, link_bytes, static_cast<std::int64_t>(link)))
        break;
      // A page counts only once its link has been read.
      pages.push_back(next);
      seen.insert(next);
      next = Field(field, link_bytes);
      if (seen.count(next) != 0) break;  // a loop: the page before it is the last
    }
    return pages;
  }

 private:
  static constexpr std::size_t kWindow = 4096;

  // Serves n bytes from the window when it holds them all; otherwise refills it from at onward
  // with up to 4096 bytes, and fails when fewer than n bytes come.
  bool Read(unsigned char* out, int n, std::int64_t at) {
    if (at < start_ || at + n > start_ + static_cast<std::int64_t>(length_)) {
      const std::int64_t got = source_.ReadSomeAt(window_, kWindow, at);
      start_ = at;
      length_ = got < 0 ? 0 : static_cast<std::size_t>(got);
      // A failed refill leaves length_ at 0, so the next Read refills again.
      if (static_cast<std::int64_t>(length_) < n) return false;
    }
    std::memcpy(out, window_ + (at - start_), static_cast<std::size_t>(n));
    return true;
  }

  // Assembles n bytes little-endian, or big-endian when swap_: with swap_ the bytes 00 2B give 43.
  std::uint64_t Field(const unsigned char* p, int n) const {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t{p[swap_ ? n - 1 - i : i]} << (8 * i);
    return v;
  }

  ByteSource& source_;
  unsigned char window_[kWindow];
  std::int64_t start_ = 0;
  std::size_t length_ = 0;
  bool swap_ = false;
  bool big_ = false;
};

}  // namespace

struct TiffPageReader::State {
  // Declared before tif, so the handle closes before what it reads through.
  TiffInput input;
  TiffPtr tif;
  std::vector<std::uint64_t> offsets;  // of each page's directory
  std::int64_t file_size = 0;
  int current = -1;  // the directory libtiff has loaded
  Layout layout;

  // Checks the signature before libtiff sees the file; throws TiffError when it is not a TIFF or
  // libtiff cannot read the header.
  void Open(ByteSource& source) {
    unsigned char head[8] = {};
    const std::int64_t got = source.ReadSomeAt(head, sizeof head, 0);
    if (got < 8 || !LooksLikeTiff(head, static_cast<std::size_t>(got)))
      throw TiffError("not a TIFF");
    input = TiffInput{&source, 0};
    file_size = source.Size();
    // Header only: a file whose first page is damaged still opens, and its
    // pages are counted; the damage shows when that page is read.
    tif = OpenTiffReader(input, true);
    if (!tif) throw TiffError("unreadable TIFF header");
  }

  void Select(int index) {
    if (index < 0 || index >= static_cast<int>(offsets.size())) Fail("no such page");
    if (index == current) return;
    // Each page is read at its own offset: TIFFSetDirectory would walk the
    // chain from the start every time.
    current = -1;
    if (!TIFFSetSubDirectory(tif.get(), offsets[static_cast<std::size_t>(index)]))
      Fail("damaged page directory");
    Layout l;
    // Width and height must fit in an int, since they are handed out as int.
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &l.height) || l.width == 0 || l.height == 0 ||
        l.width > INT32_MAX || l.height > INT32_MAX)
      Fail("page without a size");
    ReadLayout(tif.get(), l);
    if (l.spp == 0 || l.bps == 0) Fail("page without samples");
    Classify(tif.get(), l);
    // layout is replaced only after every check has passed.
    layout = l;
    current = index;
  }
};

// The chain is walked through the walker's own window, apart from libtiff's handle.
TiffPageReader::TiffPageReader(ByteSource& source) : state_(std::make_unique<State>()) {
  state_->Open(source);
  state_->offsets = ChainWalker(source).Walk();
}

TiffPageReader::TiffPageReader(ByteSource& source, std::uint64_t directory_offset)
    : state_(std::make_unique<State>()) {
  state_->Open(source);
  // One page, the given directory; its offset is checked only when the page is read.
  state_->offsets.assign(1, directory_offset);
}

TiffPageReader::~TiffPageReader() = default;

int TiffPageReader::PageCount() const {
  return static_cast<int>(state_->offsets.size());
}

std::uint64_t TiffPageReader::PageOffset(int index) const {
  if (index < 0 || index >= PageCount()) Fail("no such page");
  return state_->offsets[static_cast<std::size_t>(index)];
}

StoredPage TiffPageReader::Page(int index) {
  state_->Select(index);
  const Layout& l = state_->layout;
  // Subsampled YCbCr stores a fraction of its samples (half for 4:2:0); a
  // quarter leaves room for every subsampling.
  const double subsampling = l.photometric == PHOTOMETRIC_YCBCR ? 4 : 1;
  // Example: 8-bit YCbCr under JPEG gives 1 / 4096 / 4 bytes a pixel.
  return StoredPage{static_cast<int>(l.width), static_cast<int>(l.height), l.format,
                    TiffMinBytesPerPixel(l.spp, l.bps, l.compression) / subsampling};
}

// Whether pages pages of this shape fit the pixel ceiling and a file of this size.
bool TiffPageReader::PagesFit(const StoredPage& page, std::int64_t pages) const {
  const int bytes = StoredBytesPerPixel(page.format);
  if (pages < 1 || bytes == 0 || !ImageSizeAllowed(page.width, page.height, bytes)) return false;
  const std::int64_t per_page = std::int64_t{page.width} * page.height;
  // The division keeps per_page × pages below from overflowing and caps the total pixels.
  if (pages > kMaxImagePixels / per_page) return false;
  // The whole volume's coded size against the file, as one "pixel".
  return DecodedSizeAllowed(1, 1, bytes, state_->file_size,
                            static_cast<double>(per_page * pages) * page.min_file_bytes_per_pixel);
}

void TiffPageReader::CopyPixels(int index, unsigned char* dst, std::size_t stride) {
  // Page selects the directory and fills layout, which the rest reads.
  const StoredPage page = Page(index);
  const Layout& l = state_->layout;
  const int bytes = StoredBytesPerPixel(l.format);
  if (bytes == 0) Fail("unsupported pixel format");
  if (stride < std::size_t{l.width} * static_cast<std::size_t>(bytes)) Fail("stride too small");
  if (!PagesFit(page, 1)) Fail("page larger than the file or the pixel ceiling");
  TIFF* tif = state_->tif.get();
  // Only allocation failures become TiffError here; TiffError from Fail passes through.
  try {
    if (l.through_rgba) {
      CopyThroughRgba(tif, l, dst, stride);
      return;
    }
    const Samples samples = ReadSamples(tif, l);
    for (std::uint32_t y = 0; y < l.height; ++y)
      ConvertRow(l, samples.Row(y), samples.per_pixel, dst + y * stride);
  } catch (const std::bad_alloc&) {
    Fail("out of memory");
  }
}

// Allocates rows without padding and fills them through CopyPixels, which finds the page already
// selected.
BitmapSource TiffPageReader::Decode(int index) {
  BitmapSource out;
  const StoredPage page = Page(index);
  const std::size_t row = static_cast<std::size_t>(page.width) *
                          static_cast<std::size_t>(StoredBytesPerPixel(page.format));
  if (row == 0) Fail("unsupported pixel format");
  if (!PagesFit(page, 1)) Fail("page larger than the file or the pixel ceiling");
  try {
    out.pixels.resize(row * static_cast<std::size_t>(page.height));
  } catch (const std::bad_alloc&) {
    Fail("out of memory");
  }
  CopyPixels(index, out.pixels.data(), row);
  out.width = page.width;
  out.height = page.height;
  out.format = page.format;
  return out;
}

namespace {

// Writes one kGray8, kGray16 or kRgb24 page as LZW, with page numbers when there are several.
bool EncodeStoredPage(TIFF* tif, const BitmapSource& p, int index, int pages) {
  const bool rgb = p.format == StoredFormat::kRgb24;
  const std::uint16_t bps = p.format == StoredFormat::kGray16 ? 16 : 8;
  const std::uint16_t spp = rgb ? 3 : 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(p.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(p.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (pages > 1) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    // Page numbers are 16-bit fields, so larger values are clamped to 65535.
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(std::min(index, 65535)),
                 static_cast<std::uint16_t>(std::min(pages, 65535)));
  }
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  // Row bytes are width × samples × bits / 8, e.g. 100 × 3 × 8 / 8 = 300 for kRgb24.
  const std::size_t row = std::size_t{static_cast<unsigned>(p.width)} * spp * bps / 8;
  std::vector<unsigned char> line(row);  // libtiff may scramble the buffer it is given
  for (int y = 0; y < p.height; ++y) {
    std::memcpy(line.data(), p.pixels.data() + row * static_cast<std::size_t>(y), row);
    if (TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
  }
  return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

// Builds the whole file in memory from page(0) to page(pages − 1), in that order, and hands it to
// write only when every page was taken; otherwise nothing is written.
bool WriteStoredTiff(int pages, const std::function<BitmapSource(int)>& page,
                     const ByteWriter& write) {
  if (pages < 1) return false;
  try {
    TiffMemoryFile file;
    TiffPtr tif = OpenTiffWriter(file);
    if (!tif) return false;
    for (int z = 0; z < pages; ++z) {
      const BitmapSource p = page(z);
      // Only these three tags can be written.
      const bool taken = p.format == StoredFormat::kGray8 || p.format == StoredFormat::kGray16 ||
                         p.format == StoredFormat::kRgb24;
      const std::size_t bytes = static_cast<std::size_t>(StoredBytesPerPixel(p.format));
      // The pixel buffer must hold exactly the unpadded rows.
      if (!taken || !ImageSizeAllowed(p.width, p.height, static_cast<int>(bytes)) ||
          p.pixels.size() != bytes * static_cast<std::size_t>(p.width) * p.height ||
          !EncodeStoredPage(tif.get(), p, z, pages))
        return false;
    }
    tif.reset();  // TIFFClose flushes the last strips and the directory
    return write(file.data.data(), file.data.size());
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace strialis::platform

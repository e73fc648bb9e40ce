// TIFF readers and writers over the stored-format decoder and encoder of
// platform/tiff_pages.h. The multi-page 8-bit readers turn each page into the
// bitmap the bitmap service would decode from it and split that.
#include "imagefiles/tiff_files.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "containers/type_conversions.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "codecs/bitmap.h"
#include "codecs/byte_source.h"
#include "system/files.h"
#include "codecs/image_limits.h"
#include "system/output_file.h"

namespace strialis {
namespace {

using platform::PixelFormat;
using platform::StoredFormat;
using platform::StoredPage;
using platform::TiffPageReader;

// Throws TiffDecodeError naming the file when it cannot be opened, so every reader built on
// OpenedTiff fails before it creates a byte source or decoder.
platform::File OpenOrThrow(const std::string& fn) {
  platform::File f = platform::OpenForReading(fn);
  if (!f.IsOpen()) throw TiffDecodeError("cannot open " + fn);
  return f;
}

// An open TIFF file and its decoder; the file closes when it goes.
struct OpenedTiff {
  // Members are initialised in the order they are declared: file, then source reading through
  // file, then reader parsing through source. Reordering the declarations would build the reader
  // from a source that does not exist yet.
  explicit OpenedTiff(const std::string& fn)
      : file(OpenOrThrow(fn)), source(platform::ByteSource::FromFile(file)), reader(source) {}
  platform::File file;
  platform::ByteSource source;
  TiffPageReader reader;
};

// Turns a premultiplied channel back into a straight one. It rounds c x 255 / a to the nearest
// integer and caps it at 255, and alpha 0 gives 0. For example, c = 64 and a = 128 gives (16320 +
// 64) / 128 = 128.
unsigned char Unpremultiply(unsigned c, unsigned a) {
  if (a == 255) return static_cast<unsigned char>(c);
  return static_cast<unsigned char>(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
}

// Reads two bytes in host order through memcpy, so p needs no alignment.
std::uint16_t U16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The 8-bit bitmap of a page, as an 8-bit encoding of it decodes: grey and
// indexed pages as indexed bytes (16-bit grey keeps its high byte), colour
// in blue, green, red order, alpha straight, 16-bit colour its high bytes.
// None for float and unsupported pages, which no 8-bit bitmap carries.
std::optional<Bitmap> PageBitmap(TiffPageReader& reader, int index, const StoredPage& page) {
  // Grey, indexed and 16-bit grey pages keep this indexed target. Every other supported tag
  // switches it to a colour layout.
  PixelFormat to = PixelFormat::kIndexed8;
  switch (page.format) {
    case StoredFormat::kIndexed8:
    case StoredFormat::kGray8:
    case StoredFormat::kGray16:
      break;
    case StoredFormat::kBgr24:
    case StoredFormat::kRgb24:
      to = PixelFormat::kRgb24;
      break;
    case StoredFormat::kBgr32:
      to = PixelFormat::kRgb32;
      break;
    case StoredFormat::kBgra32:
    case StoredFormat::kPbgra32:
    case StoredFormat::kRgba64:
      to = PixelFormat::kArgb32;
      break;
    default:
      return std::nullopt;
  }
  // The whole page is decoded before the bitmap is made. Bitmap::Create gives none past the pixel
  // ceiling, which becomes a throw.
  const std::vector<unsigned char> pixels = reader.Decode(index).pixels;
  std::optional<Bitmap> bmp = Bitmap::Create(page.width, page.height, to);
  if (!bmp) throw TiffDecodeError("page past the pixel ceiling");
  // With a grey palette, each index byte reads as the same grey level.
  if (to == PixelFormat::kIndexed8) platform::SetGreyPalette(bmp->Colors());
  const std::size_t w = static_cast<std::size_t>(page.width);
  const int in_bytes = platform::StoredBytesPerPixel(page.format);
  for (int y = 0; y < page.height; ++y) {
    // Decoded rows are packed at width x bytes per pixel, while output rows come from bmp->Row.
    // The two are indexed separately for that reason.
    const unsigned char* in = pixels.data() + static_cast<std::size_t>(y) * w * in_bytes;
    unsigned char* out = bmp->Row(y);
    for (std::size_t x = 0; x < w; ++x) {
      const unsigned char* p = in + x * in_bytes;
      switch (page.format) {
        case StoredFormat::kGray16:
          // Keeps only the high byte: 0x1234 becomes 0x12.
          out[x] = static_cast<unsigned char>(U16(p) >> 8);
          break;
        case StoredFormat::kRgb24:
          // Reverses the three colour bytes, so the bitmap gets blue, green, red.
          out[3 * x] = p[2];
          out[3 * x + 1] = p[1];
          out[3 * x + 2] = p[0];
          break;
        case StoredFormat::kPbgra32:
          // Colour is un-premultiplied and alpha is copied as it is.
          for (int c = 0; c < 3; ++c) out[4 * x + c] = Unpremultiply(p[c], p[3]);
          out[4 * x + 3] = p[3];
          break;
        case StoredFormat::kRgba64:
          // Reads the 16-bit samples at offsets 4, 2 and 0 for c = 0, 1 and 2, which reverses the
          // three colour samples as for kRgb24. Each sample then keeps its high byte.
          for (int c = 0; c < 3; ++c)
            out[4 * x + c] = static_cast<unsigned char>(U16(p + 4 - 2 * c) >> 8);
          out[4 * x + 3] = static_cast<unsigned char>(U16(p + 6) >> 8);
          break;
        default:
          // Indexed, 8-bit grey and the blue-first tags already match the bitmap's layout, so
          // whole pixels are copied.
          std::memcpy(out + x * in_bytes, p, static_cast<std::size_t>(in_bytes));
          break;
      }
    }
  }
  return bmp;
}

// The total a volume of `pages` pages of `page`'s size would take must fit
// the pixel ceiling and the file; checked before anything is allocated.
void CheckVolume(const TiffPageReader& reader, StoredPage page, std::int64_t pages) {
  // An unsupported page is sized as 8-bit grey, so PagesFit still has a format to count the volume
  // by.
  if (page.format == StoredFormat::kUnsupported) page.format = StoredFormat::kGray8;
  if (!reader.PagesFit(page, pages)) throw TiffDecodeError("volume past the pixel ceiling");
}

// Planes of zeros of the page's size, for pages no 8-bit bitmap carries.
void ZeroPlanes(const TiffPageReader& reader, const StoredPage& page, V2UC& IM, V2UC& IR, V2UC& IG,
                V2UC& IB) {
  // Checks one page against the ceiling before CreateV2UC allocates the four planes.
  CheckVolume(reader, page, 1);
  for (V2UC* g : {&IM, &IR, &IG, &IB}) *g = CreateV2UC(page.width, page.height);
}

// The grey plane of a page through its 8-bit bitmap (zeros for pages that
// have none) into out, w x h bytes.
void GreyPage(TiffPageReader& reader, int index, const StoredPage& page, unsigned char* out) {
  // Pages without an 8-bit bitmap become zeros. Otherwise BmpToUC gives the grey plane, and its w
  // x h bytes are copied; out must hold page.width x page.height.
  const std::optional<Bitmap> bmp = PageBitmap(reader, index, page);
  if (!bmp) {
    std::memset(out, 0, static_cast<std::size_t>(page.width) * page.height);
    return;
  }
  int w = 0, h = 0;
  const std::unique_ptr<unsigned char[]> grey = BmpToUC(*bmp, w, h);
  std::memcpy(out, grey.get(), static_cast<std::size_t>(w) * h);
}

// Grey planes of pages first .. first + count - 1, one after the other, into
// a new buffer of T; W and H from page first. Empty when a page has another
// size.
template <typename T>
std::unique_ptr<T[]> GreyPages(TiffPageReader& reader, int first, int count, int& W, int& H) {
  // The ceiling is checked for all count pages before the combined buffer is allocated. A page of
  // another size returns nullptr, and W and H are then left as they were.
  const StoredPage first_page = reader.Page(first);
  CheckVolume(reader, first_page, count);
  const std::size_t plane = static_cast<std::size_t>(first_page.width) * first_page.height;
  auto out = std::make_unique<T[]>(plane * static_cast<std::size_t>(count));
  // One byte scratch plane is reused for every page. std::copy widens its bytes to T (int for
  // TiffMPToI).
  std::vector<unsigned char> grey(plane);
  for (int z = 0; z < count; ++z) {
    const StoredPage page = reader.Page(first + z);
    if (page.width != first_page.width || page.height != first_page.height) return nullptr;
    GreyPage(reader, first + z, page, grey.data());
    std::copy(grey.begin(), grey.end(), out.get() + plane * static_cast<std::size_t>(z));
  }
  W = first_page.width;
  H = first_page.height;
  return out;
}

using UCModel = F2DTModel<unsigned char>;

// Sample i of a page as an unsigned 16-bit value.
unsigned Sample16(const std::vector<unsigned char>& pixels, std::size_t i) {
  // i counts 16-bit samples, not pixels: for an RGBA64 pixel i, its colour samples are 4i, 4i + 1
  // and 4i + 2.
  return U16(pixels.data() + 2 * i);
}

// Reads float sample i, four bytes in host order.
float SampleF(const std::vector<unsigned char>& pixels, std::size_t i) {
  float v;
  std::memcpy(&v, pixels.data() + 4 * i, 4);
  return v;
}

// The other 8-bit planes of integer or float grey levels: copies of IR, the
// min-max stretch.
void StretchedPlanes(const UCModel& from, UCModel& IM, UCModel& IG, UCModel& IB) {
  // Grey levels from a deeper page carry no colour, so all four byte planes are the one stretched
  // plane.
  IM = from;
  IG = from;
  IB = from;
}

// kRgba64 is not included here. Deep colour is handled as a wide page in SortPage.
bool IsColour(StoredFormat f) {
  return f == StoredFormat::kBgr24 || f == StoredFormat::kRgb24 || f == StoredFormat::kBgr32 ||
         f == StoredFormat::kBgra32 || f == StoredFormat::kPbgra32;
}

// The colour and grey bytes of n pixels of a 24- or 32-bit page.
void SplitColour(const platform::BitmapSource& page, std::size_t n, unsigned char* r,
                 unsigned char* g, unsigned char* b, unsigned char* m) {
  // step is the stored bytes per pixel, so 24- and 32-bit pages are walked alike, and any fourth
  // byte is skipped. m is the truncated mean: (10 + 20 + 31) / 3 = 20.
  const std::size_t step = static_cast<std::size_t>(platform::StoredBytesPerPixel(page.format));
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* p = page.pixels.data() + step * i;
    r[i] = p[0];
    g[i] = p[1];
    b[i] = p[2];
    m[i] = static_cast<unsigned char>((p[0] + p[1] + p[2]) / 3);
  }
}

// Fills the four byte planes and sets Type: 200 for grey or indexed, 210 for colour, 201 for
// 16-bit (stretched), 202 for float (stretched). It returns false before anything is resized for
// any other tag. rgba64 decides whether 16-bit colour is accepted as wide.
bool SortPage(const platform::BitmapSource& page, UCModel& IM, UCModel& IR, UCModel& IG,
              UCModel& IB, F2DTModel<int>& II, F2DTModel<float>& IF, int& Type, bool rgba64) {
  const StoredFormat f = page.format;
  const bool grey = f == StoredFormat::kIndexed8 || f == StoredFormat::kGray8;
  const bool wide = f == StoredFormat::kGray16 || (rgba64 && f == StoredFormat::kRgba64);
  if (!grey && !wide && !IsColour(f) && f != StoredFormat::kGray32Float) return false;
  const int w = page.width;
  const int h = page.height;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  // All four byte planes are sized to the page before any branch writes into them.
  for (UCModel* m : {&IM, &IR, &IG, &IB}) Resize(*m, w, h);
  if (grey) {
    for (UCModel* m : {&IM, &IR, &IG, &IB}) std::memcpy(m->DT, page.pixels.data(), n);
    Type = 200;
  } else if (IsColour(f)) {
    SplitColour(page, n, IR.DT, IG.DT, IB.DT, IM.DT);
    Type = 210;
  } else if (wide) {
    Resize(II, w, h);
    // The sum of three 16-bit samples fits an unsigned int, and the division truncates: 1000, 2000
    // and 3001 give 2000.
    for (std::size_t i = 0; i < n; ++i)
      II.DT[i] =
          f == StoredFormat::kGray16
              ? static_cast<int>(Sample16(page.pixels, i))
              : static_cast<int>((Sample16(page.pixels, 4 * i) + Sample16(page.pixels, 4 * i + 1) +
                                  Sample16(page.pixels, 4 * i + 2)) /
                                 3);
    // IR gets the min-max stretch of the integer plane, and the other planes copy it.
    F2ItoF2UC(II, IR);
    StretchedPlanes(IR, IM, IG, IB);
    Type = 201;
  } else {
    Resize(IF, w, h);
    // Float samples are truncated toward zero before the stretch: 2.7 becomes 2 and -1.5 becomes
    // -1.
    for (std::size_t i = 0; i < n; ++i) IF.DT[i] = std::trunc(SampleF(page.pixels, i));
    F2FtoF2UC(IF, IR);
    StretchedPlanes(IR, IM, IG, IB);
    Type = 202;
  }
  return true;
}

// Pages 1 .. Z - 1 must match page 0's size and tag.
platform::BitmapSource SamePage(TiffPageReader& reader, int z, const StoredPage& first) {
  // Also called for page 0, which trivially matches. A later page with another width, height or
  // tag throws, which stops the whole volume.
  const StoredPage page = reader.Page(z);
  if (page.width != first.width || page.height != first.height || page.format != first.format)
    throw TiffDecodeError("pages of different layouts");
  return reader.Decode(z);
}

bool VolumeToFDA(TiffPageReader& reader, F3DTModel<unsigned char>& VUC, F3DTModel<int>& VI,
                 F3DTModel<float>& VF, F3DTModel<unsigned char>& VUCR,
                 F3DTModel<unsigned char>& VUCG, F3DTModel<unsigned char>& VUCB, int& Type) {
  // Volumes accept 8-bit grey or indexed, colour, 16-bit grey and float grey. A 16-bit colour
  // first page returns false.
  const int Z = reader.PageCount();
  const StoredPage first = reader.Page(0);
  const StoredFormat f = first.format;
  const bool grey = f == StoredFormat::kIndexed8 || f == StoredFormat::kGray8;
  if (!grey && !IsColour(f) && f != StoredFormat::kGray16 && f != StoredFormat::kGray32Float)
    return false;
  // The ceiling is checked across all Z pages before any volume is resized.
  CheckVolume(reader, first, Z);
  const int w = first.width;
  const int h = first.height;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  Resize(VUC, w, h, Z);
  // Only the volumes that the first page's tag needs are resized; the others are left as passed
  // in.
  if (IsColour(f))
    for (F3DTModel<unsigned char>* v : {&VUCR, &VUCG, &VUCB}) Resize(*v, w, h, Z);
  if (f == StoredFormat::kGray16) Resize(VI, w, h, Z);
  if (f == StoredFormat::kGray32Float) Resize(VF, w, h, Z);
  for (int z = 0; z < Z; ++z) {
    const platform::BitmapSource page = SamePage(reader, z, first);
    const std::size_t at = n * static_cast<std::size_t>(z);
    if (grey)
      std::memcpy(VUC.DT + at, page.pixels.data(), n);
    else if (IsColour(f))
      SplitColour(page, n, VUCR.DT + at, VUCG.DT + at, VUCB.DT + at, VUC.DT + at);
    else if (f == StoredFormat::kGray16)
      for (std::size_t i = 0; i < n; ++i)
        VI.DT[at + i] = static_cast<int>(Sample16(page.pixels, i));
    else
      std::memcpy(VF.DT + at, page.pixels.data(), 4 * n);
  }
  // VUC gets its bytes from the integer or float volume only after every page has been copied in.
  if (f == StoredFormat::kGray16) F3ItoF3UC(VI, VUC);
  if (f == StoredFormat::kGray32Float) F3FtoF3UC(VF, VUC);
  // 300 is grey, 310 colour, 301 16-bit and 302 float, matching the single-page codes plus 100.
  Type = grey ? 300 : IsColour(f) ? 310 : f == StoredFormat::kGray16 ? 301 : 302;
  return true;
}

// Page 0 of fn when its tag is `wanted`; none for a missing file, a file
// without pages or another tag.
std::optional<platform::BitmapSource> FirstPageOf(const std::string& fn, StoredFormat wanted) {
  // A file that exists but cannot be opened throws from OpenedTiff rather than giving none.
  if (!platform::PathExists(fn)) return std::nullopt;
  OpenedTiff tiff(fn);
  if (tiff.reader.PageCount() == 0 || tiff.reader.Page(0).format != wanted) return std::nullopt;
  return tiff.reader.Decode(0);
}

// Encodes the pages and writes fn: false when the encoder refuses them,
// ImageWriteError when the file cannot be written.
bool SavePages(int pages, const std::function<platform::BitmapSource(int)>& page,
               const std::string& fn) {
  // Encoding goes to memory first, so when the encoder refuses the pages, fn is not touched.
  std::vector<unsigned char> bytes;
  if (!platform::WriteStoredTiff(pages, page, platform::MemoryWriter(bytes))) return false;
  const bool written = platform::WriteFileWith(
      fn, [&](const platform::ByteWriter& write) { return write(bytes.data(), bytes.size()); });
  // A failed write throws, so false always means the encoder refused the pages.
  if (!written) throw ImageWriteError("cannot write " + fn);
  return true;
}

// Copies w x h bytes, rows packed.
platform::BitmapSource Gray8Page(const unsigned char* plane, int w, int h) {
  platform::BitmapSource p{w, h, StoredFormat::kGray8, {}};
  p.pixels.assign(plane, plane + static_cast<std::size_t>(w) * h);
  return p;
}

// The low 16 bits of each value, as unsigned samples in host order.
platform::BitmapSource Gray16Page(const int* plane, int w, int h) {
  const std::size_t n = static_cast<std::size_t>(w) * h;
  platform::BitmapSource p{w, h, StoredFormat::kGray16, std::vector<unsigned char>(2 * n)};
  for (std::size_t i = 0; i < n; ++i) {
    // Keeps the low 16 bits as unsigned: 70000 becomes 4464, and -1 becomes 65535.
    const auto v = static_cast<std::uint16_t>(static_cast<unsigned>(plane[i]) & 0xFFFFu);
    std::memcpy(p.pixels.data() + 2 * i, &v, 2);
  }
  return p;
}

template <typename T>
bool Writable(const F2DTModel<T>& I) {
  // Data must exist and W x H must pass the one-channel pixel ceiling.
  return I.DT != nullptr && platform::ImageSizeAllowed(I.W, I.H, 1);
}

template <typename T>
bool Writable(const F3DTModel<T>& I) {
  // Z is also bounded to int, since it becomes SavePages' page count.
  return I.DT != nullptr && I.Z >= 1 && I.Z <= INT32_MAX && platform::ImageSizeAllowed(I.W, I.H, 1);
}

template <typename T>
const T* Plane(const F3DTModel<T>& I, int z) {
  // W x H is multiplied in size_t before z, so the offset of a large plane does not overflow int.
  return I.DT + static_cast<std::size_t>(I.W) * static_cast<std::size_t>(I.H) * z;
}

bool SaveGray16Volume(const F3DTModel<int>& I, const std::string& fn) {
  if (!Writable(I)) return false;
  const int w = I.GetW(), h = I.GetH();
  return SavePages(
      I.GetZ(), [&](int z) { return Gray16Page(Plane(I, z), w, h); }, fn);
}

// W and H of a grid whose rows all have the same positive length; false for
// an empty or ragged grid.
template <typename Grid>
bool EvenGrid(const Grid& g, int W, int H) {
  // True only for exactly H rows of W entries each.
  if (static_cast<int>(g.size()) != H) return false;
  for (const auto& row : g)
    if (static_cast<int>(row.size()) != W) return false;
  return true;
}

}  // namespace

// One page fills the 2D planes, and more than one fills the volumes. Any std::exception, including
// decode errors, the ceiling and std::bad_alloc, becomes false.
bool TiffToFDA(const std::string& fn, UCModel& IM, UCModel& IR, UCModel& IG, UCModel& IB,
               F2DTModel<int>& II, F2DTModel<float>& IF, F3DTModel<unsigned char>& VUC,
               F3DTModel<int>& VI, F3DTModel<float>& VF, F3DTModel<unsigned char>& VUCR,
               F3DTModel<unsigned char>& VUCG, F3DTModel<unsigned char>& VUCB, int& Type) {
  try {
    if (!platform::PathExists(fn)) return false;
    OpenedTiff tiff(fn);
    const int pages = tiff.reader.PageCount();
    if (pages == 0) return false;
    if (pages > 1) return VolumeToFDA(tiff.reader, VUC, VI, VF, VUCR, VUCG, VUCB, Type);
    // An unsupported single page is refused before it is decoded.
    if (tiff.reader.Page(0).format == StoredFormat::kUnsupported) return false;
    // rgba64 is true here, so a 16-bit colour page is reduced to the mean of its three samples and
    // stretched.
    return SortPage(tiff.reader.Decode(0), IM, IR, IG, IB, II, IF, Type, true);
  } catch (const std::exception&) {
    return false;
  }
}

bool BitmapSourceToFDA(const platform::BitmapSource& bitmapSource, UCModel& IM, UCModel& IR,
                       UCModel& IG, UCModel& IB, F2DTModel<int>& II, F2DTModel<float>& IF,
                       int& Type) {
  // The buffer length must equal bytes per pixel x width x height before SortPage reads it. For
  // example, a 10 x 4 page of 2-byte pixels needs exactly 80 bytes. rgba64 is false below, so
  // 16-bit colour is refused.
  const std::size_t bytes =
      static_cast<std::size_t>(platform::StoredBytesPerPixel(bitmapSource.format));
  if (!platform::ImageSizeAllowed(bitmapSource.width, bitmapSource.height, 1) ||
      bitmapSource.pixels.size() !=
          bytes * static_cast<std::size_t>(bitmapSource.width) * bitmapSource.height)
    return false;
  return SortPage(bitmapSource, IM, IR, IG, IB, II, IF, Type, false);
}

// 0 for a missing file. A file that cannot be opened or parsed throws.
int TiffMPGetZ(const std::string& fn) {
  if (!platform::PathExists(fn)) return 0;
  OpenedTiff tiff(fn);
  return tiff.reader.PageCount();
}

// With no pages, W and H come from a default StoredPage, and the result is still true.
bool TiffMPGetWHZ(const std::string& fn, int& W, int& H, int& Z) {
  if (!platform::PathExists(fn)) return false;
  OpenedTiff tiff(fn);
  Z = tiff.reader.PageCount();
  const StoredPage first = Z > 0 ? tiff.reader.Page(0) : StoredPage{};
  W = first.width;
  H = first.height;
  return true;
}

int TiffMPToV2UC(const std::string& fn, int& number, V2UC& IM, V2UC& IMR, V2UC& IMG, V2UC& IMB) {
  if (!platform::PathExists(fn)) return 0;
  OpenedTiff tiff(fn);
  const int pages = tiff.reader.PageCount();
  if (pages == 0) return 0;
  // number is clamped into range and written back: 7 on a three-page file becomes 2, and a
  // negative number becomes 0.
  number = std::clamp(number, 0, pages - 1);
  const StoredPage page = tiff.reader.Page(number);
  const std::optional<Bitmap> bmp = PageBitmap(tiff.reader, number, page);
  if (bmp)
    BmpToV2UC(*bmp, IM, IMR, IMG, IMB);
  else
    ZeroPlanes(tiff.reader, page, IM, IMR, IMG, IMB);
  // A 16-bit grey page returns -10 instead of the page count, even though the planes are filled.
  return page.format == StoredFormat::kGray16 ? -10 : pages;
}

V3UC TiffMPToV3UC(const std::string& fn) {
  if (!platform::PathExists(fn)) return V3UC();
  OpenedTiff tiff(fn);
  const int pages = tiff.reader.PageCount();
  // Files of fewer than two pages give an empty volume.
  if (pages < 2) return V3UC();
  int W = 0, H = 0;
  const std::unique_ptr<unsigned char[]> grey =
      GreyPages<unsigned char>(tiff.reader, 0, pages, W, H);
  if (!grey) return V3UC();
  // One V2UC per page, cut from the contiguous buffer at plane x z.
  V3UC out(static_cast<std::size_t>(pages));
  const std::size_t plane = static_cast<std::size_t>(W) * H;
  for (int z = 0; z < pages; ++z)
    out[z] = UCToV2UC(grey.get() + plane * static_cast<std::size_t>(z), W, H);
  return out;
}

std::unique_ptr<int[]> TiffMPToI(const std::string& fn, int& W, int& H, int& Z) {
  if (!platform::PathExists(fn)) return nullptr;
  OpenedTiff tiff(fn);
  const int pages = tiff.reader.PageCount();
  if (pages < 2) return nullptr;
  std::unique_ptr<int[]> out = GreyPages<int>(tiff.reader, 0, pages, W, H);
  // Z is set only when every page matched in size; otherwise it is left as it was.
  if (out) Z = pages;
  return out;
}

std::unique_ptr<int[]> TiffMPToI(const std::string& fn, int& W, int& H, int& Z, int nbimstart,
                                 int nbim) {
  if (!platform::PathExists(fn)) return nullptr;
  OpenedTiff tiff(fn);
  const int pages = tiff.reader.PageCount();
  Z = pages;
  // The sum is taken in 64 bits, so it cannot overflow. A window past the end slides back: 10
  // pages, start 8 and count 5 give start 5.
  if (static_cast<std::int64_t>(nbimstart) + nbim > pages) nbimstart = pages - nbim;
  // A count above the page count leaves a negative start, which then means the whole file: 10
  // pages and count 12 give start 0 and count 10.
  if (nbimstart < 0) {
    nbimstart = 0;
    nbim = pages;
  }
  // On refusal, Z still holds the file's page count.
  if (nbim <= 0 || nbimstart >= pages) return nullptr;
  std::unique_ptr<int[]> out = GreyPages<int>(tiff.reader, nbimstart, nbim, W, H);
  if (out) Z = nbim;
  return out;
}

// Only float grey volumes of two or more pages are read. A later page of another layout throws
// from SamePage, and this function does not catch it.
bool TiffMPToF3F(const std::string& fn, F3DTModel<float>& I) {
  if (!platform::PathExists(fn)) return false;
  OpenedTiff tiff(fn);
  const int pages = tiff.reader.PageCount();
  if (pages < 2) return false;
  const StoredPage first = tiff.reader.Page(0);
  if (first.format != StoredFormat::kGray32Float) return false;
  CheckVolume(tiff.reader, first, pages);
  Resize(I, first.width, first.height, pages);
  const std::size_t plane = static_cast<std::size_t>(first.width) * first.height;
  for (int z = 0; z < pages; ++z) {
    const platform::BitmapSource page = SamePage(tiff.reader, z, first);
    // Floats are copied as stored, with no stretch.
    std::memcpy(I.DT + plane * static_cast<std::size_t>(z), page.pixels.data(), 4 * plane);
  }
  return true;
}

V2I TiffToV2I(const std::string& fn) {
  const std::optional<platform::BitmapSource> page = FirstPageOf(fn, StoredFormat::kGray16);
  if (!page) return V2I();
  // Only page 0 is read. A missing file or a first page not 16-bit grey gives an empty grid.
  V2I out(static_cast<std::size_t>(page->height), VI(static_cast<std::size_t>(page->width)));
  for (int y = 0; y < page->height; ++y)
    for (int x = 0; x < page->width; ++x)
      out[y][x] =
          static_cast<int>(Sample16(page->pixels, static_cast<std::size_t>(y) * page->width + x));
  return out;
}

V2D TiffToV2D(const std::string& fn) {
  const std::optional<platform::BitmapSource> page = FirstPageOf(fn, StoredFormat::kGray32Float);
  if (!page) return V2D();
  V2D out(static_cast<std::size_t>(page->height), VD(static_cast<std::size_t>(page->width)));
  for (int y = 0; y < page->height; ++y)
    for (int x = 0; x < page->width; ++x) {
      const double v = SampleF(page->pixels, static_cast<std::size_t>(y) * page->width + x);
      // Negatives become 0, and +infinity becomes FLT_MAX. -infinity is already caught as
      // negative, and NaN fails both tests and passes through.
      out[y][x] = v < 0 ? 0.0 : std::isinf(v) ? static_cast<double>(FLT_MAX) : v;
    }
  return out;
}

// A single 8-bit grey page.
bool F2UCToTif(const UCModel& I, const std::string& fn) {
  if (!Writable(I)) return false;
  return SavePages(
      1, [&](int) { return Gray8Page(I.DT, I.W, I.H); }, fn);
}

// A single 16-bit page keeping the low 16 bits of each int.
bool F2IToTif(const F2DTModel<int>& I, const std::string& fn) {
  if (!Writable(I)) return false;
  return SavePages(
      1, [&](int) { return Gray16Page(I.DT, I.W, I.H); }, fn);
}

// The float image goes through F2FtoF2I, then the same 16-bit writing.
bool F2FToTif(const F2DTModel<float>& I, const std::string& fn) {
  if (!Writable(I)) return false;
  F2DTModel<int> ints;
  F2FtoF2I(I, ints);
  return F2IToTif(ints, fn);
}

bool V2IToTiff16bits(const V2I& I, const std::string& fn) {
  const int W = GetW(I), H = GetH(I);
  // The grid must be even, so flat ends up holding exactly W x H values for Gray16Page.
  if (!platform::ImageSizeAllowed(W, H, 1) || !EvenGrid(I, W, H)) return false;
  std::vector<int> flat;
  flat.reserve(static_cast<std::size_t>(W) * H);
  for (const VI& row : I) flat.insert(flat.end(), row.begin(), row.end());
  return SavePages(
      1, [&](int) { return Gray16Page(flat.data(), W, H); }, fn);
}

// One 8-bit grey page per plane, each built when the encoder asks for it.
bool F3UCToTif(const F3DTModel<unsigned char>& I, const std::string& fn) {
  if (!Writable(I)) return false;
  const int w = I.GetW(), h = I.GetH();
  return SavePages(
      I.GetZ(), [&](int z) { return Gray8Page(Plane(I, z), w, h); }, fn);
}

bool F3UCToTif(const F3DTModel<unsigned char>& IR, const F3DTModel<unsigned char>& IG,
               const F3DTModel<unsigned char>& IB, const std::string& fn) {
  // All three volumes must be writable and of the same W, H and Z.
  if (!Writable(IR) || !Writable(IG) || !Writable(IB) || IR.W != IG.W || IR.W != IB.W ||
      IR.H != IG.H || IR.H != IB.H || IR.Z != IG.Z || IR.Z != IB.Z)
    return false;
  const int w = IR.GetW(), h = IR.GetH();
  const std::size_t n = static_cast<std::size_t>(w) * h;
  return SavePages(
      IR.GetZ(),
      [&](int z) {
        // Page z interleaves the three planes' bytes as red, green, blue.
        platform::BitmapSource p{w, h, StoredFormat::kRgb24, std::vector<unsigned char>(3 * n)};
        const unsigned char* planes[] = {Plane(IR, z), Plane(IG, z), Plane(IB, z)};
        for (std::size_t i = 0; i < n; ++i)
          for (int c = 0; c < 3; ++c) p.pixels[3 * i + c] = planes[c][i];
        return p;
      },
      fn);
}

// The low 16 bits of each value, one page per plane.
bool F3IToTif(const F3DTModel<int>& I, const std::string& fn) {
  return SaveGray16Volume(I, fn);
}

// The float volume goes through F3FtoF3I before the 16-bit writing.
bool F3FToTif(const F3DTModel<float>& I, const std::string& fn) {
  if (!Writable(I)) return false;
  F3DTModel<int> ints;
  F3FtoF3I(I, ints);
  return SaveGray16Volume(ints, fn);
}

bool V3UCToTiffMP(const V3UC& I, const std::string& fn) {
  const int W = GetW(I), H = GetH(I), Z = GetZ(I);
  // Throws std::invalid_argument instead of returning false. The ceiling is checked for three
  // channels, because pages are written as 24-bit colour.
  if (Z < 1 || !platform::ImageSizeAllowed(W, H, 3))
    throw std::invalid_argument("V3UCToTiffMP: empty volume");
  for (const V2UC& plane : I)
    if (!EvenGrid(plane, W, H)) throw std::invalid_argument("V3UCToTiffMP: planes of other sizes");
  const std::size_t n = static_cast<std::size_t>(W) * H;
  return SavePages(
      Z,
      [&](int z) {
        platform::BitmapSource p{W, H, StoredFormat::kRgb24, std::vector<unsigned char>(3 * n)};
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            unsigned char* o = p.pixels.data() + 3 * (static_cast<std::size_t>(y) * W + x);
            // The grey byte is repeated into all three samples of the pixel.
            o[0] = o[1] = o[2] = I[z][y][x];
          }
        return p;
      },
      fn);
}

}  // namespace strialis

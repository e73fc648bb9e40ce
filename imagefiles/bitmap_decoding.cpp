// Opening image files and splitting bitmaps into planes: V2UC grids (with the
// single-plane path that decodes a file straight into the one plane asked
// for), flat containers with the colour rule, and grey buffers.
#include "imagefiles/bitmap_decoding.h"

#include <array>
#include <cstring>
#include <exception>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "codecs/imaging.h"
#include "codecs/row_sink.h"
#include "numerics/cpu_paths.h"
#include "system/files.h"

namespace strialis {
namespace {

using platform::PixelFormat;

// Bytes per pixel of the formats the planes are split from, 0 for the others.
int SplitBytes(PixelFormat format) {
  switch (format) {
    case PixelFormat::kRgb24:
      return 3;
    case PixelFormat::kRgb32:
    case PixelFormat::kArgb32:
      return 4;
    default:
      return 0;
  }
}

unsigned char Mean3(unsigned a, unsigned b, unsigned c) {
  return static_cast<unsigned char>((a + b + c) / 3);
}

void Mean3Row(const unsigned char* pixels, int w, unsigned char* out) {
  for (int x = 0; x < w; ++x) {
    const unsigned char* p = pixels + 3 * x;
    out[x] = Mean3(p[0], p[1], p[2]);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The byte shuffles that gather byte `byte` of 16 three-byte pixels out of
// the 48 bytes' block `block` (a zero where the byte lies in another block).
constexpr std::array<std::array<std::array<char, 16>, 3>, 3> MakeGatherMasks() {
  std::array<std::array<std::array<char, 16>, 3>, 3> m{};
  for (int byte = 0; byte < 3; ++byte)
    for (int block = 0; block < 3; ++block)
      for (int p = 0; p < 16; ++p) {
        const int k = 3 * p + byte;
        m[byte][block][p] = static_cast<char>(k / 16 == block ? k % 16 : 0x80);
      }
  return m;
}
constexpr auto kGatherMasks = MakeGatherMasks();

// The grey row of 24-bit pixels, 16 at a time: the loop that loading the
// plug-in's usual input spends its time in, which the byte-by-byte form runs
// at about one pixel per nanosecond. The same integers: a sum s <= 765
// divided by 3 is (s * 0xAAAB) >> 17 exactly for every s below 2^16.
__attribute__((target("ssse3"))) void Mean3RowSsse3(const unsigned char* pixels, int w,
                                                    unsigned char* out) {
  __m128i masks[3][3];
  for (int byte = 0; byte < 3; ++byte)
    for (int block = 0; block < 3; ++block)
      masks[byte][block] =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGatherMasks[byte][block].data()));
  const __m128i zero = _mm_setzero_si128();
  const __m128i third = _mm_set1_epi16(static_cast<short>(0xAAAB));
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const unsigned char* p = pixels + 3 * x;
    const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
    __m128i lo = zero, hi = zero;
    for (int byte = 0; byte < 3; ++byte) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], masks[byte][0]),
                                                  _mm_shuffle_epi8(in[1], masks[byte][1])),
                                     _mm_shuffle_epi8(in[2], masks[byte][2]));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, third), 1);
    hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, third), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
  Mean3Row(pixels + 3 * x, w - x, out + x);
}
#endif

using Mean3RowFn = void (*)(const unsigned char*, int, unsigned char*);
Mean3RowFn PickMean3Row() {
#if defined(__x86_64__) || defined(__i386__)
  if (platform::CpuRuns(platform::CpuFeature::kSsse3)) return Mean3RowSsse3;
#endif
  return Mean3Row;
}

// One plane row from pixels of Step bytes: byte `byte` of each pixel, or the
// mean of the first three when byte is -1. Step is a compile-time constant:
// these loops are the whole per-pixel cost of loading an image.
template <int Step>
void PlaneRowOf(const unsigned char* pixels, int byte, int w, unsigned char* out) {
  if (byte >= 0) {
    for (int x = 0; x < w; ++x) out[x] = pixels[Step * x + byte];
    return;
  }
  if constexpr (Step == 3) {
    static const Mean3RowFn mean = PickMean3Row();
    mean(pixels, w, out);
    return;
  }
  for (int x = 0; x < w; ++x) {
    const unsigned char* p = pixels + Step * x;
    out[x] = Mean3(p[0], p[1], p[2]);
  }
}

// Fills one plane row from a row of pixels. chan follows BmpToV2UC: 0 third
// byte, 1 second, 2 first, other values the mean; an indexed row gives its
// index bytes whatever chan is.
void PlaneRow(const unsigned char* pixels, PixelFormat format, int chan, int w,
              unsigned char* out) {
  if (format == PixelFormat::kIndexed8) {
    std::memcpy(out, pixels, static_cast<std::size_t>(w));
    return;
  }
  const int byte = chan >= 0 && chan <= 2 ? 2 - chan : -1;
  if (SplitBytes(format) == 3)
    PlaneRowOf<3>(pixels, byte, w, out);
  else
    PlaneRowOf<4>(pixels, byte, w, out);
}

// Flat planes of w x h: the colour planes split from the pixel bytes, or the
// index copied into all three for 8-bit indexed. False for the formats that
// are not split, whose planes are left as they are.
bool SplitFlat(const Bitmap& bmp, unsigned char* r, unsigned char* g, unsigned char* b) {
  const int w = bmp.Width();
  const PixelFormat format = bmp.Format();
  const int step = format == PixelFormat::kPArgb32 ? 4 : SplitBytes(format);
  if (step == 0 && format != PixelFormat::kIndexed8) return false;
  for (int y = 0; y < bmp.Height(); ++y) {
    const unsigned char* row = bmp.Row(y);
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      if (step == 0) {
        r[at + x] = g[at + x] = b[at + x] = row[x];
      } else {
        r[at + x] = row[step * x];
        g[at + x] = row[step * x + 1];
        b[at + x] = row[step * x + 2];
      }
    }
  }
  return true;
}

std::size_t PixelCount(const Bitmap& bmp) {
  return static_cast<std::size_t>(bmp.Width()) * static_cast<std::size_t>(bmp.Height());
}

// The grey plane of BmpToI and BmpToUC into out (zeros for formats that are
// not split).
template <typename T>
void GreyPlane(const Bitmap& bmp, T* out) {
  const PixelFormat format = bmp.Format();
  const int w = bmp.Width();
  for (int y = 0; y < bmp.Height(); ++y) {
    const unsigned char* row = bmp.Row(y);
    T* o = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    if (format == PixelFormat::kIndexed8) {
      for (int x = 0; x < w; ++x) o[x] = row[x];
    } else if (const int step = SplitBytes(format); step != 0) {
      for (int x = 0; x < w; ++x) o[x] = Mean3(row[step * x], row[step * x + 1], row[step * x + 2]);
    } else {
      for (int x = 0; x < w; ++x) o[x] = 0;
    }
  }
}

}  // namespace

std::optional<Bitmap> GetBitmap(const std::string& fnIN) {
  if (!platform::PathExists(fnIN)) return std::nullopt;
  return platform::DecodeImageFile(fnIN);
}

bool BmpToV2UC(const Bitmap& bmp, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB) {
  const int w = bmp.Width();
  const int h = bmp.Height();
  Resize(IM, w, h);
  Resize(IR, w, h);
  Resize(IG, w, h);
  Resize(IB, w, h);
  const PixelFormat format = bmp.Format();
  if (format == PixelFormat::kIndexed8) {
    for (int y = 0; y < h; ++y) {
      const unsigned char* row = bmp.Row(y);
      for (int x = 0; x < w; ++x) IM[y][x] = IR[y][x] = IG[y][x] = IB[y][x] = row[x];
    }
    return true;
  }
  // Formats that are not split (1-bit, premultiplied) keep the planes' old
  // values; the grey plane is still their mean.
  const int step = SplitBytes(format);
  for (int y = 0; y < h; ++y) {
    if (step != 0) {
      const unsigned char* row = bmp.Row(y);
      for (int x = 0; x < w; ++x) {
        IR[y][x] = row[step * x];
        IG[y][x] = row[step * x + 1];
        IB[y][x] = row[step * x + 2];
      }
    }
    for (int x = 0; x < w; ++x) IM[y][x] = Mean3(IR[y][x], IG[y][x], IB[y][x]);
  }
  return true;
}

bool BmpToV2UC(const std::string& fnIN, V2UC& IM, V2UC& IR, V2UC& IG, V2UC& IB) {
  try {
    const std::optional<Bitmap> bmp = GetBitmap(fnIN);
    if (!bmp) return false;
    return BmpToV2UC(*bmp, IM, IR, IG, IB);
  } catch (const std::exception&) {
    return false;
  }
}

V2UC BmpToV2UC(const std::string& fnIN, int chan) {
  if (!platform::PathExists(fnIN)) return V2UC();
  V2UC plane;
  PixelFormat format = PixelFormat::kRgb24;
  bool split = false;
  int w = 0;
  platform::RowSink sink;
  sink.begin = [&](const platform::ImageInfo& info) {
    format = info.format;
    w = info.width;
    split = format == PixelFormat::kIndexed8 || SplitBytes(format) != 0;
    // A format that is not split leaves fresh planes at zero, as the
    // four-plane form would.
    plane = split ? V2UC(static_cast<std::size_t>(info.height)) : CreateV2UC(w, info.height);
    return true;
  };
  sink.row = [&](int y, const unsigned char* pixels) {
    if (!split) return;
    VUC& row = plane[static_cast<std::size_t>(y)];
    row.resize(static_cast<std::size_t>(w));
    PlaneRow(pixels, format, chan, w, row.data());
  };
  try {
    if (!platform::DecodeImageFileRows(fnIN, sink)) return V2UC();
  } catch (const std::exception&) {
    return V2UC();
  }
  // Decoders deliver every row; should one ever be missing, it reads as zero
  // rather than leaving a ragged grid behind.
  for (VUC& row : plane) row.resize(static_cast<std::size_t>(w));
  return plane;
}

bool DecodeGreyPlane(platform::ByteSource& source, std::vector<unsigned char>& grey, int& W, int& H,
                     std::uint64_t tiff_directory) {
  grey.clear();
  PixelFormat format = PixelFormat::kRgb24;
  bool split = false;
  int w = 0, h = 0;
  platform::RowSink sink;
  sink.begin = [&](const platform::ImageInfo& info) {
    format = info.format;
    w = info.width;
    h = info.height;
    split = format == PixelFormat::kIndexed8 || SplitBytes(format) != 0;
    // Rows never delivered, and formats that are not split, read as zero, as
    // in BmpToV2UC.
    grey.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    return true;
  };
  sink.row = [&](int y, const unsigned char* pixels) {
    if (split) PlaneRow(pixels, format, 3, w, grey.data() + static_cast<std::size_t>(y) * w);
  };
  bool ok = false;
  try {
    ok = tiff_directory != 0 ? platform::DecodeTiffPageRows(source, tiff_directory, sink)
                             : platform::DecodeImageRows(source, sink);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || grey.empty()) {
    grey.clear();
    return false;
  }
  W = w;
  H = h;
  return true;
}

bool BmpToF2UC(const Bitmap& bmp, F2DTModel<unsigned char>& IM, F2DTModel<unsigned char>& IR,
               F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB) {
  const int w = bmp.Width();
  const int h = bmp.Height();
  Resize(IM, w, h);
  Resize(IR, w, h);
  Resize(IG, w, h);
  Resize(IB, w, h);
  const std::size_t n = PixelCount(bmp);
  if (n == 0) return false;
  if (!SplitFlat(bmp, IR.DT, IG.DT, IB.DT)) {
    // Not split: the planes would hold whatever the allocator left; zeros
    // keep the result deterministic (grey, so the colour rule says false).
    std::memset(IR.DT, 0, n);
    std::memset(IG.DT, 0, n);
    std::memset(IB.DT, 0, n);
    std::memset(IM.DT, 0, n);
    return false;
  }
  if (bmp.Format() == PixelFormat::kIndexed8) {
    std::memcpy(IM.DT, IR.DT, n);
    return true;
  }
  std::size_t first_colour = 0;
  while (first_colour < n && IR.DT[first_colour] == IG.DT[first_colour] &&
         IR.DT[first_colour] == IB.DT[first_colour])
    ++first_colour;
  if (first_colour == n) {
    std::memcpy(IM.DT, IR.DT, n);
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) IM.DT[i] = Mean3(IR.DT[i], IG.DT[i], IB.DT[i]);
  return true;
}

bool BmpToF2UC(const Bitmap& bmp, F2DTModel<unsigned char>& IM) {
  F2DTModel<unsigned char> IR, IG, IB;
  return BmpToF2UC(bmp, IM, IR, IG, IB);
}

bool BmpToF2UC(const std::string& fnIN, F2DTModel<unsigned char>& IM, F2DTModel<unsigned char>& IR,
               F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB) {
  if (!platform::PathExists(fnIN)) return false;
  const std::optional<Bitmap> bmp = platform::DecodeImageFile(fnIN);
  if (!bmp) throw ImageDecodeError("cannot decode image: " + fnIN);
  return BmpToF2UC(*bmp, IM, IR, IG, IB);
}

bool BmpToF2UC(const std::string& fnIN, F2DTModel<unsigned char>& IM) {
  F2DTModel<unsigned char> IR, IG, IB;
  return BmpToF2UC(fnIN, IM, IR, IG, IB);
}

bool BitmapToF2UC(const std::string& fn, F2DTModel<unsigned char>& IM, F2DTModel<unsigned char>& IR,
                  F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB, bool& isrgb) {
  isrgb = false;
  try {
    if (!platform::PathExists(fn)) return false;
    std::optional<Bitmap> bmp = platform::DecodeImageFile(fn);
    if (!bmp) return false;
    const PixelFormat format = bmp->Format();
    const bool one_bit = format == PixelFormat::kIndexed1;
    if (one_bit) {
      bmp = platform::Convert(*bmp, PixelFormat::kIndexed8);
      if (!bmp) return false;
      for (int y = 0; y < bmp->Height(); ++y)
        for (int x = 0; x < bmp->Width(); ++x) bmp->Row(y)[x] = bmp->Row(y)[x] != 0 ? 255 : 0;
    }
    const bool colour = SplitBytes(format) != 0 || format == PixelFormat::kPArgb32;
    if (!colour && bmp->Format() != PixelFormat::kIndexed8) return false;
    const int w = bmp->Width();
    const int h = bmp->Height();
    Resize(IM, w, h);
    Resize(IR, w, h);
    Resize(IG, w, h);
    Resize(IB, w, h);
    SplitFlat(*bmp, IR.DT, IG.DT, IB.DT);
    const std::size_t n = PixelCount(*bmp);
    for (std::size_t i = 0; i < n; ++i)
      IM.DT[i] = colour ? Mean3(IR.DT[i], IG.DT[i], IB.DT[i]) : IR.DT[i];
    isrgb = colour;
    return true;
  } catch (const std::exception&) {
    isrgb = false;
    return false;
  }
}

std::unique_ptr<int[]> BmpToI(const Bitmap& bmp, int& W, int& H) {
  W = bmp.Width();
  H = bmp.Height();
  auto out = std::make_unique<int[]>(PixelCount(bmp));
  GreyPlane(bmp, out.get());
  return out;
}

std::unique_ptr<int[]> BmpToI(const std::string& fnIN, int& W, int& H) {
  try {
    const std::optional<Bitmap> bmp = GetBitmap(fnIN);
    if (!bmp) return nullptr;
    return BmpToI(*bmp, W, H);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<unsigned char[]> BmpToUC(const Bitmap& bmp, int& W, int& H) {
  W = bmp.Width();
  H = bmp.Height();
  auto out = std::make_unique<unsigned char[]>(PixelCount(bmp));
  GreyPlane(bmp, out.get());
  return out;
}

}  // namespace strialis

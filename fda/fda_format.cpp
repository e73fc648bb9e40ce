// The generic FDA writer and readers over C++ streams, and GetTypeFastDAtA.
// Every reader validates the header against the file's size before it touches
// the caller's container, so a refused file leaves the container as it was.
#include "fda/fda_format.h"

#include <cstdint>
#include <type_traits>
#include <vector>

#include "fda/fda_codes.h"
#include "fda/fda_io.h"
#include "numerics/little_endian.h"
#include "system/files.h"

namespace strialis {

namespace {

using fda_detail::StreamSink;
using fda_detail::StreamSource;

// The body of a colour image read as grey: planes into temporaries first, so
// that R changes only once the whole body was read.
bool ReadRgbAsGrey(StreamSource& src, std::int32_t W, std::int32_t H, std::int64_t after_header,
                   F2DTModel<unsigned char>& R) {
  // The colour layout has three one-byte planes, so a 4 x 3 image needs 36 bytes after its 12-byte
  // header; any shorter file is refused before the vectors are allocated.
  std::int64_t count;
  if (!fda_detail::BodyFits(kFdaImageRgb, {W, H}, after_header, count)) return false;
  const auto n = static_cast<std::size_t>(count);
  std::vector<unsigned char> r(n), g(n), b(n);
  if (!fda_detail::ReadRgbPlanes(src, n, r.data(), g.data(), b.data())) return false;
  // Resize follows the read of all three planes, so a short body returns false above with R still
  // as it was.
  Resize(R, W, H);
  fda_detail::GreyMean(r.data(), g.data(), b.data(), n, R.DT);
  return true;
}

}  // namespace

template <FdaImageElement T>
bool SaveF2DT_2(const F2DTModel<T>& R, const std::string& fn) {
  std::int64_t count;
  // INT64_MAX as the byte budget means only a negative dimension or a count beyond int32 is
  // refused here, and that happens before any file is opened.
  if (!fda_detail::BodyFits(FdaImageLayout<T>(), {R.W, R.H}, INT64_MAX, count)) return false;
  // An empty image (W or H zero) writes just its 12-byte header, even with a null DT.
  if (count > 0 && R.DT == nullptr) return false;
  // Not create_new: an existing file is replaced, but one another process has locked is left alone
  // and the save returns false.
  return fda_detail::WriteLocked(fn, false, [&](StreamSink& sink) {
    return fda_detail::WriteInts(sink, {FdaImageLayout<T>().code, R.W, R.H}) &&
           fda_detail::WritePlane(sink, R.DT, static_cast<std::size_t>(count));
  });
}

template <FdaImageElement T>
bool SaveF2DT(const F2DTModel<T>& R, const std::string& fn) {
  try {
    return SaveF2DT_2(R, fn);
  } catch (...) {
    return false;
  }
}

template <FdaImageElement T>
bool LoadF2DT_2(const std::string& fn, F2DTModel<T>& R) {
  return fda_detail::ReadWith(fn, [&](StreamSource& src, std::int64_t size) {
    std::int32_t h[3];
    if (!fda_detail::ReadInts(src, h, 3)) return false;
    // The header is 12 bytes for the one-plane image and also for code 210, which likewise has two
    // dimensions, so this figure serves both branches.
    const std::int64_t after_header = size - FdaImageLayout<T>().HeaderBytes();
    if constexpr (std::is_same_v<T, unsigned char>) {
      // Only the unsigned char reader accepts colour; for any other T, code 210 fails the code
      // check below.
      if (h[0] == kFdaImageRgb.code) return ReadRgbAsGrey(src, h[1], h[2], after_header, R);
    }
    constexpr FdaLayout kLayout = FdaImageLayout<T>();
    if (h[0] != kLayout.code) return false;
    std::int64_t count;
    if (!fda_detail::BodyFits(kLayout, {h[1], h[2]}, after_header, count)) return false;
    // Resize runs only after BodyFits has passed, so a refused header never changes R.
    Resize(R, h[1], h[2]);
    return fda_detail::ReadPlane(src, R.DT, static_cast<std::size_t>(count));
  });
}

template <FdaImageElement T>
bool LoadF2DT(const std::string& fn, F2DTModel<T>& R) {
  try {
    return LoadF2DT_2(fn, R);
  } catch (...) {
    return false;
  }
}

template <FdaVolumeElement T>
bool LoadF3DT_2(const std::string& fn, F3DTModel<T>& R) {
  return fda_detail::ReadWith(fn, [&](StreamSource& src, std::int64_t size) {
    std::int32_t h[4];
    if (!fda_detail::ReadInts(src, h, 4)) return false;
    constexpr FdaLayout kLayout = FdaVolumeLayout<T>();
    if (h[0] != kLayout.code) return false;
    std::int64_t count;
    // The volume header is 16 bytes: a 10 x 10 x 10 float64 volume needs 8000 bytes after it, and
    // a CompX volume needs 16000 for its two planes.
    if (!fda_detail::BodyFits(kLayout, {h[1], h[2], h[3]}, size - kLayout.HeaderBytes(), count))
      return false;
    Resize(R, h[1], h[2], h[3]);
    if constexpr (std::is_same_v<T, CompX>) {
      return fda_detail::ReadComplexPlanes(src, R.DT, static_cast<std::size_t>(count));
    } else {
      return fda_detail::ReadPlane(src, R.DT, static_cast<std::size_t>(count));
    }
  });
}

template <FdaVolumeElement T>
bool LoadF3DT(const std::string& fn, F3DTModel<T>& R) {
  try {
    return LoadF3DT_2(fn, R);
  } catch (...) {
    return false;
  }
}

int GetTypeFastDAtA(const std::string& fn) {
  // Any four bytes are returned, so a caller must still check the code against the known layouts.
  platform::File f = platform::OpenForReading(fn);
  unsigned char b[4];
  if (!f.IsOpen() || !f.ReadExact(b, sizeof b)) return 0;
  return platform::ReadLE32Signed(b);
}

// The templates are defined only in this file, so each element type in use must be instantiated
// here; CompX appears only for volumes, since FdaImageElement excludes it.
#define STRIALIS_FDA_IMAGE(T)                                           \
  template bool SaveF2DT<T>(const F2DTModel<T>&, const std::string&);   \
  template bool SaveF2DT_2<T>(const F2DTModel<T>&, const std::string&); \
  template bool LoadF2DT<T>(const std::string&, F2DTModel<T>&);         \
  template bool LoadF2DT_2<T>(const std::string&, F2DTModel<T>&);
#define STRIALIS_FDA_VOLUME(T)                                  \
  template bool LoadF3DT<T>(const std::string&, F3DTModel<T>&); \
  template bool LoadF3DT_2<T>(const std::string&, F3DTModel<T>&);

STRIALIS_FDA_IMAGE(unsigned char)
STRIALIS_FDA_IMAGE(int)
STRIALIS_FDA_IMAGE(float)
STRIALIS_FDA_IMAGE(double)
STRIALIS_FDA_VOLUME(unsigned char)
STRIALIS_FDA_VOLUME(int)
STRIALIS_FDA_VOLUME(float)
STRIALIS_FDA_VOLUME(double)
STRIALIS_FDA_VOLUME(CompX)

#undef STRIALIS_FDA_IMAGE
#undef STRIALIS_FDA_VOLUME

}  // namespace strialis

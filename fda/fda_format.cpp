// The generic FDA writer and readers over C++ streams, and GetTypeFastDAtA.
// Every reader validates the header against the file's size before it touches
// the caller's container, so a refused file leaves the container as it was.
#include "fda/fda_format.h"

#include <cstdint>
#include <type_traits>
#include <vector>

#include "fda/fda_io.h"
#include "system/files.h"

namespace strialis {

namespace {

using fda_detail::BodyCheck;
using fda_detail::CheckBody;
using fda_detail::StreamSink;
using fda_detail::StreamSource;

constexpr int kRgbImageCode = 210;

using fda_detail::ImageCode;

template <typename T>
constexpr int VolumeCode() {
  if constexpr (std::is_same_v<T, CompX>) return 304;
  return ImageCode<T>() + 100;
}

// The body of a colour image read as grey: planes into temporaries first, so
// that R changes only once the whole body was read.
bool ReadRgbAsGrey(StreamSource& src, std::int32_t W, std::int32_t H, std::int64_t after_header,
                   F2DTModel<unsigned char>& R) {
  std::int64_t count;
  if (CheckBody({W, H}, INT32_MAX, 3, 1, after_header, count) != BodyCheck::kOk) return false;
  const auto n = static_cast<std::size_t>(count);
  std::vector<unsigned char> r(n), g(n), b(n);
  if (!fda_detail::ReadRgbPlanes(src, n, r.data(), g.data(), b.data())) return false;
  Resize(R, W, H);
  fda_detail::GreyMean(r.data(), g.data(), b.data(), n, R.DT);
  return true;
}

}  // namespace

template <FdaImageElement T>
bool SaveF2DT_2(const F2DTModel<T>& R, const std::string& fn) {
  std::int64_t count;
  if (CheckBody({R.W, R.H}, INT32_MAX, 1, sizeof(T), INT64_MAX, count) != BodyCheck::kOk)
    return false;
  if (count > 0 && R.DT == nullptr) return false;
  return fda_detail::WriteLocked(fn, false, [&](StreamSink& sink) {
    return fda_detail::WriteInts(sink, {ImageCode<T>(), R.W, R.H}) &&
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
    const std::int64_t after_header = size - 12;
    if constexpr (std::is_same_v<T, unsigned char>) {
      if (h[0] == kRgbImageCode) return ReadRgbAsGrey(src, h[1], h[2], after_header, R);
    }
    if (h[0] != ImageCode<T>()) return false;
    std::int64_t count;
    if (CheckBody({h[1], h[2]}, INT32_MAX, 1, sizeof(T), after_header, count) != BodyCheck::kOk)
      return false;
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
    if (h[0] != VolumeCode<T>()) return false;
    constexpr bool kComplex = std::is_same_v<T, CompX>;
    std::int64_t count;
    if (CheckBody({h[1], h[2], h[3]}, INT64_MAX, kComplex ? 2 : 1, kComplex ? 8 : sizeof(T),
                  size - 16, count) != BodyCheck::kOk)
      return false;
    Resize(R, h[1], h[2], h[3]);
    if constexpr (kComplex) {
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
  platform::File f = platform::OpenForReading(fn);
  unsigned char b[4];
  if (!f.IsOpen() || !f.ReadExact(b, sizeof b)) return 0;
  return static_cast<std::int32_t>(fda_detail::GetLE32(b));
}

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

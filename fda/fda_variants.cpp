// The 1D, complex and colour FDA files and FileIsAccessible. The _1 and _2
// versions share one body per layout, templated on the byte source or sink,
// so the two versions cannot drift apart in what they read and write.
#include "fda/fda_variants.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "fda/fda_codes.h"
#include "fda/fda_io.h"
#include "system/files.h"

namespace strialis {

namespace {

using fda_detail::BodyFits;
using fda_detail::StreamSink;
using fda_detail::StreamSource;
using UC2 = F2DTModel<unsigned char>;
using UC3 = F3DTModel<unsigned char>;

// Runs a body, turning any error that escapes it into false.
template <typename F>
bool NoThrow(F&& f) {
  // Every exception type is caught here; changes the body made to its output arguments before the
  // throw stay in place.
  try {
    return f();
  } catch (...) {
    return false;
  }
}

// A volume's dimensions as header integers: each must fit an int32.
bool VolumeHeader(std::int64_t W, std::int64_t H, std::int64_t Z, std::int32_t (&dims)[3]) {
  // Each dimension is tested on its own, and dims is written only after all three pass; the
  // product of the three is left to BodyFits, so 70000 x 70000 x 1 passes here.
  for (std::int64_t d : {W, H, Z})
    if (d < 0 || d > INT32_MAX) return false;
  dims[0] = static_cast<std::int32_t>(W);
  dims[1] = static_cast<std::int32_t>(H);
  dims[2] = static_cast<std::int32_t>(Z);
  return true;
}

template <typename Source>
bool ReadComplexImage(Source& src, std::int64_t size, F2DTModel<CompX>& I) {
  std::int32_t h[3];
  if (!fda_detail::ReadInts(src, h, 3) || h[0] != kFdaImageComplex.code) return false;
  std::int64_t count;
  // The file size minus the header is the room left for the body; on success count is the element
  // count, W x H.
  if (!BodyFits(kFdaImageComplex, {h[1], h[2]}, size - kFdaImageComplex.HeaderBytes(), count))
    return false;
  Resize(I, h[1], h[2]);
  return fda_detail::ReadComplexPlanes(src, I.DT, static_cast<std::size_t>(count));
}

template <typename Source>
bool ReadRgbImage(Source& src, std::int64_t size, UC2& IR, UC2& IG, UC2& IB, UC2& I) {
  std::int32_t h[3];
  if (!fda_detail::ReadInts(src, h, 3) || h[0] != kFdaImageRgb.code) return false;
  std::int64_t count;
  if (!BodyFits(kFdaImageRgb, {h[1], h[2]}, size - kFdaImageRgb.HeaderBytes(), count)) return false;
  for (UC2* m : {&IR, &IG, &IB, &I}) Resize(*m, h[1], h[2]);
  const auto n = static_cast<std::size_t>(count);
  if (!fda_detail::ReadRgbPlanes(src, n, IR.DT, IG.DT, IB.DT)) return false;
  fda_detail::GreyMean(IR.DT, IG.DT, IB.DT, n, I.DT);
  return true;
}

// Header and planes of a colour image, once the sizes were checked.
template <typename Sink>
bool WriteRgbImage(Sink& sink, const UC2& IR, const UC2& IG, const UC2& IB, std::size_t n) {
  // IR's W and H stand for all three planes because the callers check that the sizes match first.
  return fda_detail::WriteInts(sink, {kFdaImageRgb.code, IR.W, IR.H}) &&
         fda_detail::WritePlane(sink, IR.DT, n) && fda_detail::WritePlane(sink, IG.DT, n) &&
         fda_detail::WritePlane(sink, IB.DT, n);
}

// Element count of three planes of one size, or -1 when the sizes differ or
// no header can describe them.
std::int64_t RgbImageCount(const UC2& IR, const UC2& IG, const UC2& IB) {
  // All three planes must share IR's size; any difference gives -1 before BodyFits is asked.
  if (IG.W != IR.W || IG.H != IR.H || IB.W != IR.W || IB.H != IR.H) return -1;
  std::int64_t count;
  if (!BodyFits(kFdaImageRgb, {IR.W, IR.H}, INT64_MAX, count)) return -1;
  // A null buffer passes only when there are no elements, so a 0 x 5 image still gets its header
  // written.
  if (count > 0 && (IR.DT == nullptr || IG.DT == nullptr || IB.DT == nullptr)) return -1;
  return count;
}

// Deleter for the unique_ptr in SaveRGBF2UC_1, so the FILE is closed when an exception leaves the
// write.
struct CFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool FileIsAccessible(const std::string& fn) {
  return NoThrow([&] {
    // When another open of the file is seen, the function returns false without opening it.
    if (platform::FileOpenElsewhere(fn)) return false;
    platform::File f = platform::OpenForReading(fn);
    return f.IsOpen();
  });
}

bool SaveFUC(const FDTModel<unsigned char>& I, const std::string& fn) {
  return NoThrow([&] {
    // A negative W is refused, and a null buffer is allowed only when W is 0.
    if (I.W < 0 || (I.W > 0 && I.DT == nullptr)) return false;
    return fda_detail::WriteLocked(fn, /*create_new=*/true, [&](StreamSink& sink) {
      // The header is only two integers, code and W, followed by W bytes.
      return fda_detail::WriteInts(sink, {kFdaBytes.code, I.W}) &&
             fda_detail::WritePlane(sink, I.DT, static_cast<std::size_t>(I.W));
    });
  });
}

FDTModel<unsigned char> LoadFUC(const std::string& fn) {
  // The failure result: one element, 0. It is replaced only by a whole read.
  FDTModel<unsigned char> out;
  // The result of NoThrow is ignored: it is there only to catch, and out already holds the failure
  // value.
  NoThrow([&] {
    // Reading goes into a separate model, so a read that fails midway leaves out at its failure
    // value.
    FDTModel<unsigned char> got;
    const bool ok = fda_detail::ReadWith(fn, [&](StreamSource& src, std::int64_t size) {
      std::int32_t h[2];
      // h[0], the code, is read but never compared.
      if (!fda_detail::ReadInts(src, h, 2)) return false;
      std::int64_t count;
      // BodyFits fails for a W that is negative or larger than the bytes after the header, and
      // nothing is resized then.
      if (!BodyFits(kFdaBytes, {h[1]}, size - kFdaBytes.HeaderBytes(), count)) return false;
      Resize(got, h[1]);
      return fda_detail::ReadPlane(src, got.DT, static_cast<std::size_t>(count));
    });
    if (ok) {
      // Only DT and W move into out, and only after a whole read.
      std::swap(out.DT, got.DT);
      std::swap(out.W, got.W);
    }
    return ok;
  });
  return out;
}

// The _1 functions have no outer function to catch for them, so they catch
// themselves: nothing escapes to the caller.
bool LoadF2CX_1(const std::string& fn, F2DTModel<CompX>& I) {
  return NoThrow([&] {
    // Same body as LoadF2CX_2, reading through a C FILE source instead of a stream.
    return fda_detail::ReadWithCFile(fn, [&](fda_detail::CFileSource& src, std::int64_t size) {
      return ReadComplexImage(src, size, I);
    });
  });
}

bool LoadF2CX_2(const std::string& fn, F2DTModel<CompX>& I) {
  // No catch here: an exception from the read reaches the caller unless it comes through LoadF2CX.
  return fda_detail::ReadWith(
      fn, [&](StreamSource& src, std::int64_t size) { return ReadComplexImage(src, size, I); });
}

bool LoadF2CX(const std::string& fn, F2DTModel<CompX>& I) {
  return NoThrow([&] { return LoadF2CX_2(fn, I); });
}

bool SaveF3CX(const F3DTModel<CompX>& I, const std::string& fn) {
  return NoThrow([&] {
    std::int32_t d[3];
    // Each dimension must fit an int32 before the 64-bit product is formed; 2000 x 2000 x 1000
    // gives 4e9 elements, which fit in count.
    if (!VolumeHeader(I.W, I.H, I.Z, d)) return false;
    std::int64_t count;
    if (!BodyFits(kFdaVolumeComplex, {d[0], d[1], d[2]}, INT64_MAX, count)) return false;
    // A null buffer is refused unless the volume has no elements.
    if (count > 0 && I.DT == nullptr) return false;
    // create_new is false: an existing file of that name is replaced.
    return fda_detail::WriteLocked(fn, false, [&](StreamSink& sink) {
      // The header is code, W, H and Z, followed by count complex elements.
      return fda_detail::WriteInts(sink, {kFdaVolumeComplex.code, d[0], d[1], d[2]}) &&
             fda_detail::WriteComplexPlanes(sink, I.DT, static_cast<std::size_t>(count));
    });
  });
}

bool LoadRGBF2UC_1(const std::string& fn, UC2& IR, UC2& IG, UC2& IB, UC2& I) {
  return NoThrow([&] {
    return fda_detail::ReadWithCFile(fn, [&](fda_detail::CFileSource& src, std::int64_t size) {
      return ReadRgbImage(src, size, IR, IG, IB, I);
    });
  });
}

bool LoadRGBF2UC_2(const std::string& fn, UC2& IR, UC2& IG, UC2& IB, UC2& I) {
  return fda_detail::ReadWith(fn, [&](StreamSource& src, std::int64_t size) {
    return ReadRgbImage(src, size, IR, IG, IB, I);
  });
}

bool LoadRGBF2UC(const std::string& fn, UC2& IR, UC2& IG, UC2& IB, UC2& I) {
  return NoThrow([&] { return LoadRGBF2UC_2(fn, IR, IG, IB, I); });
}

bool SaveRGBF2UC_1(const UC2& IR, const UC2& IG, const UC2& IB, const std::string& fn) {
  return NoThrow([&] {
    // The sizes are checked before the file is created, so mismatched planes leave no file behind.
    const std::int64_t count = RgbImageCount(IR, IG, IB);
    if (count < 0) return false;
    // The unique_ptr closes the file if WriteRgbImage throws.
    std::unique_ptr<std::FILE, CFileCloser> f(platform::CreateNewCFile(fn));
    if (!f) return false;
    fda_detail::CFileSink sink{f.get()};
    const bool ok = WriteRgbImage(sink, IR, IG, IB, static_cast<std::size_t>(count));
    // fclose flushes: its failure means bytes that never reached the file.
    return std::fclose(f.release()) == 0 && ok;
  });
}

bool SaveRGBF2UC_2(const UC2& IR, const UC2& IG, const UC2& IB, const std::string& fn) {
  // The size check comes before WriteLocked, so mismatched planes leave an existing file as it
  // was.
  const std::int64_t count = RgbImageCount(IR, IG, IB);
  if (count < 0) return false;
  return fda_detail::WriteLocked(fn, false, [&](StreamSink& sink) {
    return WriteRgbImage(sink, IR, IG, IB, static_cast<std::size_t>(count));
  });
}

bool SaveRGBF2UC(const UC2& IR, const UC2& IG, const UC2& IB, const std::string& fn) {
  return NoThrow([&] { return SaveRGBF2UC_2(IR, IG, IB, fn); });
}

bool LoadRGBF3UC(const std::string& fn, UC3& IR, UC3& IG, UC3& IB, UC3& I) {
  return NoThrow([&] {
    return fda_detail::ReadWith(fn, [&](StreamSource& src, std::int64_t size) {
      std::int32_t h[4];
      // A volume header is four integers: code, W, H and Z.
      if (!fda_detail::ReadInts(src, h, 4) || h[0] != kFdaVolumeRgb.code) return false;
      std::int64_t count;
      if (!BodyFits(kFdaVolumeRgb, {h[1], h[2], h[3]}, size - kFdaVolumeRgb.HeaderBytes(), count))
        return false;
      // All four volumes are resized only after BodyFits has accepted the three dimensions.
      for (UC3* m : {&IR, &IG, &IB, &I}) Resize(*m, h[1], h[2], h[3]);
      const auto n = static_cast<std::size_t>(count);
      if (!fda_detail::ReadRgbPlanes(src, n, IR.DT, IG.DT, IB.DT)) return false;
      fda_detail::GreyMean(IR.DT, IG.DT, IB.DT, n, I.DT);
      return true;
    });
  });
}

bool SaveRGBF3UC(const UC3& IR, const UC3& IG, const UC3& IB, const std::string& fn) {
  return NoThrow([&] {
    // All three dimensions of all three planes must match IR.
    if (IG.W != IR.W || IG.H != IR.H || IG.Z != IR.Z || IB.W != IR.W || IB.H != IR.H ||
        IB.Z != IR.Z)
      return false;
    std::int32_t d[3];
    if (!VolumeHeader(IR.W, IR.H, IR.Z, d)) return false;
    std::int64_t count;
    if (!BodyFits(kFdaVolumeRgb, {d[0], d[1], d[2]}, INT64_MAX, count)) return false;
    // Null buffers are allowed only when the volume has no elements.
    if (count > 0 && (IR.DT == nullptr || IG.DT == nullptr || IB.DT == nullptr)) return false;
    const auto n = static_cast<std::size_t>(count);
    return fda_detail::WriteLocked(fn, false, [&](StreamSink& sink) {
      return fda_detail::WriteInts(sink, {kFdaVolumeRgb.code, d[0], d[1], d[2]}) &&
             fda_detail::WritePlane(sink, IR.DT, n) && fda_detail::WritePlane(sink, IG.DT, n) &&
             fda_detail::WritePlane(sink, IB.DT, n);
    });
  });
}

}  // namespace strialis

// libtiff client procedures over ByteSource and memory, silent handlers.
#include "codecs/tiff_handle.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "codecs/image_limits.h"

namespace strialis::platform {
namespace {

// The largest single allocation libtiff may make for us.
constexpr tmsize_t kMaxLibtiffAlloc = static_cast<tmsize_t>(kMaxImagePixels * 4);

int Silent(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // handled: libtiff prints nothing
}

// Messages raised where no handle exists yet go to the process-wide handlers.
void SilenceGlobalHandlers() {
  // call_once makes the process-wide change happen once even when several threads open files
  // together; null handlers make libtiff print nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Each handle gets the allocation ceiling and its own silent handlers; null when libtiff cannot
// allocate the options.
std::unique_ptr<TIFFOpenOptions, OptionsDeleter> MakeOptions() {
  SilenceGlobalHandlers();
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> o(TIFFOpenOptionsAlloc());
  if (!o) return o;
  TIFFOpenOptionsSetMaxSingleMemAlloc(o.get(), kMaxLibtiffAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(o.get(), Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(o.get(), Silent, nullptr);
  return o;
}

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n) {
  auto* in = static_cast<TiffInput*>(h);
  // A request of zero or fewer bytes reads nothing.
  if (n <= 0) return 0;
  const std::int64_t got = in->source->ReadSomeAt(buf, static_cast<std::size_t>(n), in->position);
  // A failed read returns -1; a short read at the end advances position by what came.
  if (got < 0) return -1;
  in->position += got;
  return static_cast<tmsize_t>(got);
}

tmsize_t NoWrite(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t SeekIn(thandle_t h, toff_t off, int whence) {
  auto* in = static_cast<TiffInput*>(h);
  std::int64_t base = 0;
  if (whence == SEEK_CUR) base = in->position;
  if (whence == SEEK_END) base = in->source->Size();
  // A target past INT64_MAX returns (toff_t)-1, libtiff's seek failure, and leaves position
  // unchanged.
  if (off > static_cast<toff_t>(INT64_MAX - base)) return static_cast<toff_t>(-1);
  in->position = base + static_cast<std::int64_t>(off);
  return static_cast<toff_t>(in->position);
}

int CloseProc(thandle_t) {
  return 0;
}

toff_t SizeIn(thandle_t h) {
  const std::int64_t s = static_cast<TiffInput*>(h)->source->Size();
  // An unknown (negative) size is reported as 0.
  return s < 0 ? 0 : static_cast<toff_t>(s);
}

// Returning 0 makes libtiff read through the read procedure instead of mapping.
int NoMap(thandle_t, void**, toff_t*) {
  return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

tmsize_t ReadMem(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<TiffMemoryFile*>(h);
  // Reading at or past the end returns 0 bytes.
  if (n <= 0 || f->position >= f->data.size()) return 0;
  const std::size_t k =
      std::min<std::size_t>(static_cast<std::size_t>(n), f->data.size() - f->position);
  std::memcpy(buf, f->data.data() + f->position, k);
  f->position += k;
  return static_cast<tmsize_t>(k);
}

tmsize_t WriteMem(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<TiffMemoryFile*>(h);
  if (n < 0) return -1;
  const std::uint64_t end = f->position + static_cast<std::uint64_t>(n);
  try {  // no exception may cross libtiff's C frames
    // Growth zero-fills any gap left by a seek past the end: writing 10 bytes at position 100 of
    // an 80-byte file leaves bytes 80 to 99 zero and size 110.
    if (end > f->data.size()) f->data.resize(static_cast<std::size_t>(end));
  } catch (...) {
    return -1;
  }
  std::memcpy(f->data.data() + f->position, buf, static_cast<std::size_t>(n));
  f->position = end;
  return n;
}

toff_t SeekMem(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<TiffMemoryFile*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->position;
  if (whence == SEEK_END) base = f->data.size();
  // May move past the end; the next write fills the gap.
  f->position = base + off;
  return f->position;
}

toff_t SizeMem(thandle_t h) {
  return static_cast<TiffMemoryFile*>(h)->data.size();
}

}  // namespace

TiffPtr OpenTiffReader(TiffInput& input, bool header_only) {
  const auto options = MakeOptions();
  if (!options) return nullptr;
  // r reads, m turns off file mapping, and h stops after the header, so no directory is loaded.
  return TiffPtr(TIFFClientOpenExt("image", header_only ? "rmh" : "rm", &input, ReadProc, NoWrite,
                                   SeekIn, CloseProc, SizeIn, NoMap, NoUnmap, options.get()));
}

TiffPtr OpenTiffWriter(TiffMemoryFile& file) {
  const auto options = MakeOptions();
  if (!options) return nullptr;
  return TiffPtr(TIFFClientOpenExt("image", "w", &file, ReadMem, WriteMem, SeekMem, CloseProc,
                                   SizeMem, NoMap, NoUnmap, options.get()));
}

// Divides the raw bytes a pixel by a fixed ratio for each compression: 8-bit RGB under LZW gives 3
// / 4096. JPEG uses a fixed figure whatever the samples.
double TiffMinBytesPerPixel(std::uint16_t spp, std::uint16_t bps, std::uint16_t compression) {
  const double raw = static_cast<double>(spp) * bps / 8.0;  // both may be up to 65535
  switch (compression) {
    case COMPRESSION_NONE:
      return raw;
    case COMPRESSION_PACKBITS:
      return raw / 64;
    case COMPRESSION_LZW:
      return raw / 4096;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return raw / 1032;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
      return 1.0 / 4096;
    default:
      return 0;  // fax and other bilevel codings fit a blank page in a few bytes
  }
}

}  // namespace strialis::platform

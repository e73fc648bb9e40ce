// Fuzz target for the volume readers. The first input byte picks the form:
// even, a RAW file whose name carries a small W-H-Z from the next three bytes
// (0 to 16 each) and whose voxel type (none, u8, u16, u32, f32) comes from
// the selector, the bytes after them being the file; odd, a multi-page TIFF
// of the bytes after the selector. Every slice of what opens is read.
// Checks: a volume or an error, never both or neither; a RAW volume has the
// name's size and the file's bytes in order; a failed slice says why.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/volume_files.h"
#include "codecs/byte_source.h"
#include "codecs/tiff_pages.h"

namespace {

// Volumes up to this many voxels are read; a legitimately large stack is no
// finding, and pages may share their strips, so a small input can declare
// many large pages.
constexpr std::int64_t kMaxFuzzVoxels = std::int64_t{1} << 22;
constexpr int kMaxFuzzPages = 64;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

std::string TempPath(const std::string& name) {
  static const std::string folder =
      std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
      "/strialis-volume-fuzz-" + std::to_string(::getpid()) + "-";
  return folder + name;
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

// True when the TIFF's pages, all counted, stay small enough to read.
bool TiffSmall(const std::uint8_t* data, std::size_t n) {
  using strialis::platform::TiffError;
  strialis::platform::ByteSource source = strialis::platform::ByteSource::FromMemory(data, n);
  try {
    strialis::platform::TiffPageReader reader(source);
    if (reader.PageCount() > kMaxFuzzPages) return false;
    std::int64_t total = 0;
    for (int z = 0; z < reader.PageCount(); ++z) {
      try {
        const strialis::platform::StoredPage page = reader.Page(z);
        total += std::int64_t{page.width} * page.height;
      } catch (const TiffError&) {
        // the reader refuses it up front
      }
      if (total > kMaxFuzzVoxels) return false;
    }
  } catch (const TiffError&) {
  }
  return true;
}

// Opens path and reads every slice; the volume's samples in order.
std::optional<std::vector<std::uint8_t>> ReadVolume(const std::string& path,
                                                    std::optional<strialis::RawVoxel> type,
                                                    strialis::SampleType& voxel) {
  std::string error;
  const std::unique_ptr<strialis::VolumeSlices> v = strialis::OpenVolume(path, type, error);
  Check((v == nullptr) != error.empty(), "a volume and an error, or neither");
  Check(error.find('\n') == std::string::npos, "an error of more than one line");
  if (v == nullptr) return std::nullopt;
  Check(v->Width() > 0 && v->Height() > 0 && v->Depth() > 0, "a volume without a size");
  const std::int64_t voxels = std::int64_t{v->Width()} * v->Height() * v->Depth();
  Check(voxels <= kMaxFuzzVoxels * 16, "a volume larger than its file allows");
  voxel = v->Type();
  const std::size_t slice =
      static_cast<std::size_t>(v->Width()) * v->Height() * strialis::SampleBytes(v->Type());
  std::vector<std::uint8_t> all(slice * static_cast<std::size_t>(v->Depth()));
  for (int z = 0; z < v->Depth(); ++z) {
    error.clear();
    if (!v->ReadSlice(z, all.data() + slice * z, error)) {
      Check(!error.empty(), "a failed slice without a reason");
      return std::nullopt;
    }
  }
  std::string error_past;
  Check(!v->ReadSlice(v->Depth(), all.data(), error_past), "a slice past the end");
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned selector = data[0];
  if (selector % 2 == 1) {
    if (!TiffSmall(data + 1, size - 1)) return 0;
    const std::string path = TempPath(selector % 4 == 1 ? "stack.tif" : "stack.TIFF");
    if (!WriteFile(path, data + 1, size - 1)) return 0;
    strialis::SampleType voxel;
    ReadVolume(path, std::nullopt, voxel);
    std::remove(path.c_str());
    return 0;
  }
  if (size < 4) return 0;
  const int W = data[1] % 17, H = data[2] % 17, Z = data[3] % 17;
  std::optional<strialis::RawVoxel> type;
  switch ((selector / 2) % 5) {
    case 1:
      type = strialis::RawVoxel::kU8;
      break;
    case 2:
      type = strialis::RawVoxel::kU16;
      break;
    case 3:
      type = strialis::RawVoxel::kU32;
      break;
    case 4:
      type = strialis::RawVoxel::kF32;
      break;
    default:
      break;
  }
  const std::string path = TempPath("vol-" + std::to_string(W) + "-" + std::to_string(H) + "-" +
                                    std::to_string(Z) + ".raw");
  const std::uint8_t* body = data + 4;
  const std::size_t n = size - 4;
  if (!WriteFile(path, body, n)) return 0;
  strialis::SampleType voxel = strialis::SampleType::kU8;
  const std::optional<std::vector<std::uint8_t>> all = ReadVolume(path, type, voxel);
  if (all) {
    Check(W > 0 && H > 0 && Z > 0, "a volume of size 0 opened");
    Check(all->size() ==
              std::size_t{static_cast<std::size_t>(W) * H * Z} * strialis::SampleBytes(voxel),
          "a RAW volume of another size than its name");
    Check(all->size() <= n, "a RAW volume larger than its file");
    // On a little-endian host the samples are the file's bytes as they are.
    const std::uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    if (first == 1) Check(std::memcmp(all->data(), body, all->size()) == 0, "RAW samples differ");
  }
  std::remove(path.c_str());
  return 0;
}

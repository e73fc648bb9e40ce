// RAW readers and writers over platform files (sizes checked against the
// pixel ceiling before any allocation, voxels streamed plane by plane), the
// dimensions parsed from a name, and image stacks.
#include "imagefiles/raw_volumes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "codecs/image_limits.h"
#include "imagefiles/bitmap_decoding.h"
#include "imagefiles/bitmap_encoding.h"
#include "numerics/little_endian.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/output_file.h"

namespace strialis {
namespace {

struct Dims {
  int W = 0, H = 0, Z = 0;
};

// The name of a path without its folder ("" for a path that ends in a
// separator).
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of(platform::PathSeparator());
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Stem(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string Extension(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The folder of a path, "/" for a file at the root and "" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::string folder = platform::ParentFolder(path);
  if (folder.empty() && !path.empty() && path[0] == platform::PathSeparator())
    return std::string(1, platform::PathSeparator());
  return folder;
}

// name inside folder; a bare name when there is no folder, so that a path
// without one never turns into a path at the root.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == platform::PathSeparator()) return folder + name;
  return folder + platform::PathSeparator() + name;
}

// The name's size as a reader of ints holds it; none past int32.
std::optional<Dims> DimsFromName(const std::string& path) {
  const std::optional<RawNameSize> s = RawSizeFromName(path);
  if (!s || s->W > INT32_MAX || s->H > INT32_MAX || s->Z > INT32_MAX) return std::nullopt;
  return Dims{static_cast<int>(s->W), static_cast<int>(s->H), static_cast<int>(s->Z)};
}

bool Positive(const Dims& d) {
  return d.W > 0 && d.H > 0 && d.Z > 0;
}

// Within the sides and the pixel ceiling, counted over all voxels.
bool VolumeAllowed(std::int64_t W, std::int64_t H, std::int64_t Z) {
  if (W < 1 || H < 1 || Z < 1) return false;
  const std::int64_t side = platform::kMaxImageSide;
  if (W > side || H > side || Z > side) return false;
  return W * H <= platform::kMaxImagePixels / Z;
}

int RawTypeOf(const std::string& fn, const Dims& d) {
  if (!Positive(d) || !platform::PathExists(fn)) return 0;
  const platform::File f = platform::OpenForReading(fn);
  if (!f.IsOpen()) return 0;
  const std::int64_t length = f.Size();
  if (length < 0) return 0;
  // W x H fits 64 bits; a product with Z past them is longer than any file.
  const std::int64_t plane = std::int64_t{d.W} * d.H;
  if (plane > INT64_MAX / d.Z) return 0;
  const std::int64_t voxels = plane * d.Z;
  return static_cast<int>(std::min<std::int64_t>(length / voxels, INT32_MAX));
}

// Reads the voxels of fn in file order into a W x H x Z volume of T, each
// voxel Bytes little-endian bytes; none when the type does not match.
template <typename T, int Bytes>
std::vector<std::vector<std::vector<T>>> ReadRaw(const std::string& fn, const Dims& d) {
  using Volume = std::vector<std::vector<std::vector<T>>>;
  if (RawTypeOf(fn, d) != Bytes || !VolumeAllowed(d.W, d.H, d.Z)) return Volume();
  platform::File f = platform::OpenForReading(fn);
  if (!f.IsOpen()) return Volume();
  Volume out(static_cast<std::size_t>(d.Z),
             std::vector<std::vector<T>>(static_cast<std::size_t>(d.H),
                                         std::vector<T>(static_cast<std::size_t>(d.W), T{})));
  std::vector<unsigned char> row(static_cast<std::size_t>(d.W) * Bytes);
  for (auto& plane : out)
    for (auto& r : plane) {
      std::size_t got = 0;
      while (got < row.size()) {
        const std::int64_t n = f.Read(row.data() + got, row.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      for (std::size_t x = 0; x < got / Bytes; ++x) {
        if constexpr (Bytes == 1)
          r[x] = row[x];
        else
          r[x] = static_cast<T>(platform::ReadLE32(row.data() + 4 * x));
      }
      if (got < row.size()) return out;  // the file ended early: the rest stays 0
    }
  return out;
}

// W x H x Z of a volume whose planes and rows all match plane 0; none for an
// empty or ragged one.
template <typename Volume>
std::optional<Dims> EvenVolume(const Volume& v) {
  const Dims d{GetW(v), GetH(v), GetZ(v)};
  if (!Positive(d)) return std::nullopt;
  for (const auto& plane : v) {
    if (static_cast<int>(plane.size()) != d.H) return std::nullopt;
    for (const auto& row : plane)
      if (static_cast<int>(row.size()) != d.W) return std::nullopt;
  }
  return d;
}

std::string RawPath(const std::string& fnOUT, bool indicWHZ, const Dims& d) {
  if (!indicWHZ) return fnOUT;
  return Join(FolderOf(fnOUT), Stem(FileName(fnOUT)) + "-" + std::to_string(d.W) + "-" +
                                   std::to_string(d.H) + "-" + std::to_string(d.Z) + ".raw");
}

// Writes the voxels row by row, put encoding one voxel into Bytes bytes.
template <int Bytes, typename Volume, typename Put>
bool WriteRaw(const Volume& v, const std::string& fnOUT, bool indicWHZ, Put put) {
  const std::optional<Dims> d = EvenVolume(v);
  if (!d) return false;
  std::vector<unsigned char> row(static_cast<std::size_t>(d->W) * Bytes);
  const bool written =
      platform::WriteFileWith(RawPath(fnOUT, indicWHZ, *d), [&](const platform::ByteWriter& write) {
        for (const auto& plane : v)
          for (const auto& r : plane) {
            for (std::size_t x = 0; x < r.size(); ++x) put(r[x], row.data() + Bytes * x);
            if (!write(row.data(), row.size())) return false;
          }
        return true;
      });
  if (!written) throw ImageWriteError("cannot write " + fnOUT);
  return true;
}

}  // namespace

std::optional<RawNameSize> RawSizeFromName(const std::string& path) {
  std::string rest = Stem(platform::BaseName(path));
  std::int64_t v[3] = {0, 0, 0};
  for (int i = 2; i >= 0; --i) {
    const std::size_t dash = rest.find_last_of('-');
    if (dash == std::string::npos || dash + 1 == rest.size()) return std::nullopt;
    std::int64_t field = 0;
    for (std::size_t k = dash + 1; k < rest.size(); ++k) {
      if (rest[k] < '0' || rest[k] > '9') return std::nullopt;
      field = std::min(field * 10 + (rest[k] - '0'), kRawNameFieldCeiling);
    }
    v[i] = field;
    rest.erase(dash);
  }
  return RawNameSize{v[0], v[1], v[2]};
}

int RawType(const std::string& fnIN, int W, int H, int Z) {
  return RawTypeOf(fnIN, Dims{W, H, Z});
}

int RawType(const std::string& fnIN) {
  const std::optional<Dims> d = DimsFromName(fnIN);
  return d ? RawTypeOf(fnIN, *d) : 0;
}

V3UC RawToV3UC(const std::string& fnIN, int W, int H, int Z) {
  return ReadRaw<unsigned char, 1>(fnIN, Dims{W, H, Z});
}

V3UC RawToV3UC(const std::string& fnIN) {
  const std::optional<Dims> d = DimsFromName(fnIN);
  return d ? ReadRaw<unsigned char, 1>(fnIN, *d) : V3UC();
}

V3UI RawToV3UI(const std::string& fnIN, int W, int H, int Z) {
  return ReadRaw<unsigned int, 4>(fnIN, Dims{W, H, Z});
}

V3UI RawToV3UI(const std::string& fnIN) {
  const std::optional<Dims> d = DimsFromName(fnIN);
  return d ? ReadRaw<unsigned int, 4>(fnIN, *d) : V3UI();
}

bool V3UCToRaw(const V3UC& IM, const std::string& fnOUT, bool indicWHZ) {
  return WriteRaw<1>(IM, fnOUT, indicWHZ, [](unsigned char v, unsigned char* o) { *o = v; });
}

bool V3UIToRaw(const V3UI& IM, const std::string& fnOUT, bool indicWHZ) {
  return WriteRaw<4>(IM, fnOUT, indicWHZ,
                     [](unsigned int v, unsigned char* o) { platform::WriteLE32(o, v); });
}

bool V3DToRaw(const V3D& IM, const std::string& fnOUT, bool indicWHZ) {
  return WriteRaw<8>(IM, fnOUT, indicWHZ, [](double v, unsigned char* o) {
    platform::WriteLE64(o, std::bit_cast<std::uint64_t>(v));
  });
}

bool RawToF3UC(const std::string& fn, int W, int H, int Z, F3DTModel<unsigned char>& I) {
  if (W > 0 && H > 0 && Z > 0 && !VolumeAllowed(W, H, Z)) return false;
  Resize(I, W, H, Z);
  const std::size_t n = static_cast<std::size_t>(I.W * I.H * I.Z);
  std::memset(I.DT, 0, n);
  if (!platform::PathExists(fn)) return false;
  platform::File f = platform::OpenForReading(fn);
  if (!f.IsOpen()) return false;
  std::size_t got = 0;
  while (got < n) {
    const std::int64_t r = f.Read(I.DT + got, n - got);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

V3UC BmpListToV3UC(const std::string& dir) {
  const bool is_folder = !dir.empty() && dir.back() == platform::PathSeparator();
  const std::string folder = is_folder ? dir : FolderOf(dir);
  V3UC out;
  std::int64_t voxels = 0;
  const auto entries = platform::ListFolder(folder.empty() ? "." : folder);
  if (!entries) return out;
  for (const platform::FolderEntry& entry : *entries) {
    if (!entry.is_file) continue;
    const std::string& name = entry.name;
    const std::string ext = Extension(name);
    if (ext != ".bmp" && ext != ".tif" && ext != ".TIF") continue;
    V2UC plane = BmpToV2UC(Join(folder, name), 3);
    if (plane.empty()) return V3UC();
    if (!out.empty() && (plane.size() != out[0].size() || plane[0].size() != out[0][0].size()))
      return V3UC();
    voxels += static_cast<std::int64_t>(plane.size() * plane[0].size());
    if (voxels > platform::kMaxImagePixels) return V3UC();
    out.push_back(std::move(plane));
  }
  return out;
}

bool V3UCToBmpList(const V3UC& I, const std::string& _dir, const std::string& BaseName) {
  const std::string folder = FolderOf(_dir);
  const int W = GetW(I), H = GetH(I);
  for (std::size_t z = 0; z < I.size(); ++z) {
    std::string number = std::to_string(z);
    if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
    V2UC plane = I[z];
    Resize(plane, W, H);
    V2UCToBmp(plane, Join(folder, BaseName + number + ".bmp"));
  }
  return true;
}

}  // namespace strialis

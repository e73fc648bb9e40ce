// Volume readers that hold one slice at a time, and the writers of the 3D
// maps. Every size a file declares is checked before anything is allocated:
// a slice against the pixel ceiling, the volume against kMaxVolumeVoxels and
// against what the file can hold, so a hostile header costs a refusal, not
// memory or hours of reading.
#include "imagefiles/volume_files.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "codecs/byte_source.h"
#include "codecs/float_tiff.h"
#include "codecs/image_limits.h"
#include "codecs/imaging.h"
#include "codecs/png_codec.h"
#include "codecs/tiff_pages.h"
#include "imagefiles/raw_volumes.h"
#include "imagefiles/sample_planes.h"
#include "numerics/little_endian.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/xml.h"

namespace strialis {
namespace {

// Error text for a path that OpenVolume cannot route: not a folder and not ending in .raw, .tif or
// .tiff.
constexpr const char* kNotAVolume =
    "not a volume (expected a .raw named NAME-W-H-Z.raw, a multi-page TIFF or a folder)";

// Short type names used in messages; any type other than kU8 and kU16 reads as "f32".
const char* TypeName(SampleType t) {
  switch (t) {
    case SampleType::kU8:
      return "u8";
    case SampleType::kU16:
      return "u16";
    default:
      return "f32";
  }
}

// Builds the size-and-type text of mismatch messages, for example 512, 256 and kU16 give "512x256
// u16".
std::string Describe(int W, int H, SampleType t) {
  return std::to_string(W) + "x" + std::to_string(H) + " " + TypeName(t);
}

// The type a page of this tag reads as at its stored depth (the rules of
// sample_planes.h): 16-bit integers keep 16 bits, floats stay floats, and
// everything else is read as bytes.
SampleType StoredType(platform::StoredFormat f) {
  // A format not listed, including the 8-bit grey, indexed and colour tags, falls to kU8.
  switch (f) {
    case platform::StoredFormat::kGray16:
    case platform::StoredFormat::kRgba64:
      return SampleType::kU16;
    case platform::StoredFormat::kGray32Float:
    case platform::StoredFormat::kRgb96Float:
      return SampleType::kF32;
    default:
      return SampleType::kU8;
  }
}

// Returns the same type it is given; any value other than kU8 and kU16 becomes kF32.
SampleType FromSampleType(SampleType t) {
  switch (t) {
    case SampleType::kU8:
      return SampleType::kU8;
    case SampleType::kU16:
      return SampleType::kU16;
    default:
      return SampleType::kF32;
  }
}

// Describes the slice ceilings in refusals; built from the platform limits, so the text follows
// them.
std::string SizeLimitText() {
  return std::to_string(platform::kMaxImageSide) + " a side, " +
         std::to_string(platform::kMaxImagePixels) + " pixels a slice";
}

// Why a W x H x Z volume cannot be taken; "" when it can.
std::string VolumeSizeProblem(std::int64_t W, std::int64_t H, std::int64_t Z) {
  // Checked first: a slice past the side or pixel ceiling is refused whatever the depth.
  if (!platform::ImageSizeAllowed(W, H, 4))
    return "a " + std::to_string(W) + " x " + std::to_string(H) +
           " slice is past the size limit (" + SizeLimitText() + ")";
  // Z above INT_MAX is refused so the depth fits an int later. Comparing W*H with kMaxVolumeVoxels
  // / Z avoids forming W*H*Z, which could overflow. Integer division makes the test exact: W*H >
  // floor(L/Z) holds just when W*H*Z > L. Z must be at least 1, as it is from every caller here.
  // Those callers are the checked RAW depth, a page count of at least one, or a non-empty folder.
  if (Z > INT_MAX || W * H > kMaxVolumeVoxels / Z)
    return std::to_string(W) + " x " + std::to_string(H) + " x " + std::to_string(Z) +
           " voxels are past the volume limit of " + std::to_string(kMaxVolumeVoxels);
  return std::string();
}

// Copies a decoded plane into a slice buffer of the volume's type.
void CopyPlane(const SamplePlane& plane, void* dst) {
  std::visit(
      [&](const auto& v) {
        // Copies the whole decoded plane, in whichever sample type it holds. dst must have room
        // for that many samples, which ReadSlice makes sure of by checking size and type first. An
        // empty plane copies nothing.
        if (!v.empty()) std::memcpy(dst, v.data(), v.size() * sizeof(v[0]));
      },
      plane.samples);
}

// Checks a slice request against the volume's depth.
bool SliceInRange(int z, int depth, std::string& error) {
  // Accepts 0 to depth-1. The message gives that range, while RawVolume's read errors count slices
  // from 1.
  if (z >= 0 && z < depth) return true;
  error = "slice " + std::to_string(z) + " is outside the volume (0 to " +
          std::to_string(depth - 1) + ")";
  return false;
}

// ---- RAW ----------------------------------------------------------------

std::size_t RawBytes(RawVoxel t) {
  // u32 and f32 both take 4 bytes a voxel.
  return t == RawVoxel::kU8 ? 1 : (t == RawVoxel::kU16 ? 2 : 4);
}

// Names used in the size-mismatch message; anything but kU8, kU16 and kU32 reads as "f32".
const char* RawName(RawVoxel t) {
  switch (t) {
    case RawVoxel::kU8:
      return "u8";
    case RawVoxel::kU16:
      return "u16";
    case RawVoxel::kU32:
      return "u32";
    default:
      return "f32";
  }
}

// Reads slices straight from a headerless file of little-endian voxels, slice after slice. Slice z
// starts at z * W * H * sample bytes.
class RawVolume final : public VolumeSlices {
 public:
  // The narrowing casts keep the values, because OpenRaw has already passed the size through
  // VolumeSizeProblem. That check holds W and H to the side ceiling and Z to INT_MAX.
  RawVolume(platform::File file, const RawNameSize& d, SampleType type)
      : file_(std::move(file)),
        w_(static_cast<int>(d.W)),
        h_(static_cast<int>(d.H)),
        z_(static_cast<int>(d.Z)),
        type_(type) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  int Depth() const override { return z_; }
  SampleType Type() const override { return type_; }

  bool ReadSlice(int z, void* dst, std::string& error) override {
    if (!SliceInRange(z, z_, error)) return false;
    // For a 100 x 50 u16 slice, samples is 5000 and bytes 10000, so slice 3 starts at byte 30000.
    const std::size_t samples = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
    const std::size_t bytes = samples * SampleBytes(type_);
    const std::int64_t start = static_cast<std::int64_t>(z) * static_cast<std::int64_t>(bytes);
    auto* out = static_cast<unsigned char*>(dst);
    std::size_t got = 0;
    // ReadAt may return fewer bytes than asked, so the loop reads again from where it stopped
    // until the slice is full.
    while (got < bytes) {
      const std::int64_t n =
          file_.ReadAt(out + got, bytes - got, start + static_cast<std::int64_t>(got));
      if (n < 0) {
        error = "slice " + std::to_string(z + 1) + " cannot be read (read error)";
        return false;
      }
      // OpenRaw made sure the file held every slice, so reaching its end here means it got shorter
      // after it was opened.
      if (n == 0) {
        error = "the file ended inside slice " + std::to_string(z + 1) + " of " +
                std::to_string(z_) + ": it is now " + std::to_string(file_.Size()) +
                " bytes (it shrank while being read)";
        return false;
      }
      got += static_cast<std::size_t>(n);
    }
    // The file is little-endian. On a big-endian host each 16- or 32-bit sample is decoded with
    // ReadLE and stored back in native order, in place. Bytes need no change, and on little-endian
    // hosts this block compiles away.
    if constexpr (std::endian::native != std::endian::little) {
      if (type_ == SampleType::kU16) {
        for (std::size_t i = 0; i < samples; ++i) {
          const std::uint16_t v = platform::ReadLE16(out + 2 * i);
          std::memcpy(out + 2 * i, &v, 2);
        }
      } else if (type_ == SampleType::kF32) {
        for (std::size_t i = 0; i < samples; ++i) {
          const std::uint32_t v = platform::ReadLE32(out + 4 * i);
          std::memcpy(out + 4 * i, &v, 4);
        }
      }
    }
    return true;
  }

 private:
  platform::File file_;
  int w_, h_, z_;
  SampleType type_;
};

// Takes W, H and Z from the file name, checks them, and takes the voxel type from raw_type if
// given, else from the file length. The open succeeds only if the file holds at least W*H*Z voxels
// of that type.
std::unique_ptr<VolumeSlices> OpenRaw(const std::string& path, std::optional<RawVoxel> raw_type,
                                      std::string& error) {
  const std::string name = platform::BaseName(path);
  const std::optional<RawNameSize> d = RawSizeFromName(name);
  if (!d) {
    error = "cannot read the size from the name \"" + name +
            "\" (a RAW volume is named NAME-W-H-Z.raw, W, H and Z its width, height and depth)";
    return nullptr;
  }
  // A zero field would also make the later divisions by Z and by the voxel count fail.
  if (d->W < 1 || d->H < 1 || d->Z < 1) {
    error = "the name \"" + name + "\" gives a size of 0 (W, H and Z must be at least 1)";
    return nullptr;
  }
  const std::string dims =
      std::to_string(d->W) + " x " + std::to_string(d->H) + " x " + std::to_string(d->Z);
  // The parse caps fields just past int32, so the plane fits 64 bits; the
  // volume may not.
  const std::int64_t plane = d->W * d->H;
  // Makes sure plane * Z * 4 fits in 64 bits, with 4 the widest voxel. Both voxels and needed
  // below are derived from that product.
  if (plane > INT64_MAX / 4 / d->Z) {
    error = dims + " voxels overflow 64 bits";
    return nullptr;
  }
  if (std::string why = VolumeSizeProblem(d->W, d->H, d->Z); !why.empty()) {
    error = why;
    return nullptr;
  }
  const std::int64_t voxels = plane * d->Z;

  platform::OpenFailure why = platform::OpenFailure::kNone;
  platform::File file = platform::OpenForReading(path, why);
  if (!file.IsOpen()) {
    error = platform::OpenFailureText(why);
    return nullptr;
  }
  const std::int64_t length = file.Size();
  if (length < 0) {
    error = "the file's size cannot be read";
    return nullptr;
  }
  RawVoxel type = RawVoxel::kU8;
  if (raw_type) {
    type = *raw_type;
  } else {
    // Whole bytes per voxel decide the type. For a 100 x 100 x 10 name (100000 voxels), a
    // 200000-byte file gives 2, so u16. A 150000-byte file gives 1, so u8. A 300000-byte file
    // gives 3 and is refused. A file shorter than one byte a voxel gives 0, is taken as u8, and is
    // refused by the length check below.
    switch (length / voxels) {
      case 0:
      case 1:
        type = RawVoxel::kU8;
        break;
      case 2:
        type = RawVoxel::kU16;
        break;
      case 4:
        type = RawVoxel::kU32;
        break;
      default:
        error = "file is " + std::to_string(length) + " bytes, " + std::to_string(length / voxels) +
                " bytes a voxel for " + dims +
                " voxels; expected 1 (u8), 2 (u16) or 4 (f32 with --raw-type=f32)";
        return nullptr;
    }
  }
  // Refuses 4-byte voxels, whether inferred from the length or asked for as u32. Only an explicit
  // f32 reads 4-byte voxels.
  if (type == RawVoxel::kU32) {
    error =
        "unsigned 32-bit voxels are not supported; if the file holds float32 voxels, say "
        "--raw-type=f32";
    return nullptr;
  }
  const std::int64_t needed = voxels * static_cast<std::int64_t>(RawBytes(type));
  // A longer file is accepted; the bytes after the last slice are never read.
  if (length < needed) {
    error = "file is " + std::to_string(length) + " bytes, a " + dims + " " + RawName(type) +
            " volume needs " + std::to_string(needed);
    return nullptr;
  }
  const SampleType voxel = type == RawVoxel::kU8    ? SampleType::kU8
                           : type == RawVoxel::kU16 ? SampleType::kU16
                                                    : SampleType::kF32;
  return std::make_unique<RawVolume>(std::move(file), *d, voxel);
}

// ---- Slices decoded from images -------------------------------------------

// One slice's image: a file, and the TIFF page in it.
struct SliceSource {
  // The image file the slice is decoded from. For a multi-page TIFF every slice has the same path.
  std::string path;
  // Which TIFF page to decode. A folder's non-TIFF image keeps whatever ReadImageHeader left
  // there.
  ImagePage page;
  std::string label;  // how errors name it: "page 3", "b.png"
};

// Keeps only the file names and page positions; each ReadSlice decodes one image in full at its
// stored depth, so memory stays at one slice.
class ImageVolume final : public VolumeSlices {
 public:
  ImageVolume(std::vector<SliceSource> slices, int W, int H, SampleType type)
      : slices_(std::move(slices)), w_(W), h_(H), type_(type) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  // The depth is the number of slice sources, which OpenFolder and VolumeSizeProblem keep within
  // int.
  int Depth() const override { return static_cast<int>(slices_.size()); }
  SampleType Type() const override { return type_; }

  bool ReadSlice(int z, void* dst, std::string& error) override {
    if (!SliceInRange(z, Depth(), error)) return false;
    const SliceSource& s = slices_[static_cast<std::size_t>(z)];
    std::string problem;
    std::optional<SamplePlane> plane;
    try {
      plane = ReadSamplePlane(s.path, s.page, ReadDepth::kStored, problem);
    } catch (const std::bad_alloc&) {
      problem = "out of memory";
    }
    if (!plane) {
      error = s.label + ": " + problem;
      return false;
    }
    const SampleType t = FromSampleType(plane->Type());
    // The file may have been replaced since it was opened.
    if (plane->width != w_ || plane->height != h_ || t != type_) {
      error = s.label + " is now " + Describe(plane->width, plane->height, t) + ", the volume " +
              Describe(w_, h_, type_);
      return false;
    }
    CopyPlane(*plane, dst);
    return true;
  }

 private:
  std::vector<SliceSource> slices_;
  int w_, h_;
  SampleType type_;
};

// Wraps a decoder exception as the error text for a file that cannot be taken as a TIFF at all.
std::string TiffProblem(const platform::TiffError& e) {
  return std::string("not a readable TIFF (") + e.what() + ")";
}

// Turns every page of one TIFF into a slice after reading only page headers; no pixel is decoded
// until ReadSlice.
std::unique_ptr<VolumeSlices> OpenTiffStack(const std::string& path, std::string& error) {
  platform::OpenFailure why = platform::OpenFailure::kNone;
  platform::File file = platform::OpenForReading(path, why);
  if (!file.IsOpen()) {
    error = platform::OpenFailureText(why);
    return nullptr;
  }
  platform::ByteSource source = platform::ByteSource::FromFile(file);
  std::vector<SliceSource> slices;
  int W = 0, H = 0;
  SampleType type = SampleType::kU8;
  try {
    // Errors from the reader itself, as well as PageCount and PageOffset, are caught by the outer
    // handler. A failing page header is caught by the inner one, which names the page.
    platform::TiffPageReader reader(source);
    const int pages = reader.PageCount();
    if (pages < 1) {
      error = "the TIFF has no page";
      return nullptr;
    }
    // Headers only: a stack whose last page differs is refused before any
    // slice is decoded.
    double min_bytes = 0;
    // Adds up the smallest number of bytes each page's pixels could need. If that sum exceeds the
    // file's size, the stack is refused. Double keeps the sum from overflowing.
    slices.reserve(static_cast<std::size_t>(pages));
    for (int k = 0; k < pages; ++k) {
      platform::StoredPage page;
      try {
        page = reader.Page(k);
      } catch (const platform::TiffError& e) {
        error = "page " + std::to_string(k + 1) + " cannot be read (" + e.what() + ")";
        return nullptr;
      }
      const SampleType t = StoredType(page.format);
      // The volume limit is checked at page 0 with the full page count, so an oversized stack is
      // refused after one header. Later pages must then match page 0 in size and stored type.
      if (k == 0) {
        W = page.width;
        H = page.height;
        type = t;
        if (std::string big = VolumeSizeProblem(W, H, pages); !big.empty()) {
          error = big;
          return nullptr;
        }
      } else if (page.width != W || page.height != H || t != type) {
        error = "page " + std::to_string(k + 1) + " is " + Describe(page.width, page.height, t) +
                ", page 1 is " + Describe(W, H, type);
        return nullptr;
      }
      min_bytes += static_cast<double>(W) * H * page.min_file_bytes_per_pixel;
      slices.push_back(
          {path, ImagePage{k, pages, reader.PageOffset(k)}, "page " + std::to_string(k + 1)});
    }
    // Catches headers that claim more pixels than the file's bytes can hold. An example is many
    // pages declaring a large size in a small file.
    if (min_bytes > static_cast<double>(source.Size())) {
      error = "the file is " + std::to_string(source.Size()) + " bytes, too small for " +
              std::to_string(pages) + " pages of " + Describe(W, H, type);
      return nullptr;
    }
  } catch (const platform::TiffError& e) {
    error = TiffProblem(e);
    return nullptr;
  }
  return std::make_unique<ImageVolume>(std::move(slices), W, H, type);
}

// The page is filled only for a TIFF; other formats keep its default.
struct ImageHeader {
  int width = 0, height = 0;
  SampleType type = SampleType::kU8;
  ImagePage page;
};

// The size and sample type of an image from its header, without decoding it.
std::optional<ImageHeader> ReadImageHeader(const std::string& path, std::string& problem) {
  // Opening the file fills problem on failure, which is passed straight back to the caller.
  ImageFile image(path, problem);
  if (!image.Open()) return std::nullopt;
  platform::ByteSource& source = image.Source();
  const platform::ImageFileFormat format = image.Format();
  ImageHeader h;
  // For a TIFF only page 0 counts, so a multi-page TIFF in a folder gives one slice, its first
  // page.
  if (format == platform::ImageFileFormat::kTiff) {
    try {
      platform::TiffPageReader reader(source);
      if (reader.PageCount() < 1) {
        problem = "a TIFF without a page";
        return std::nullopt;
      }
      const platform::StoredPage page = reader.Page(0);
      h.width = page.width;
      h.height = page.height;
      h.type = StoredType(page.format);
      h.page = ImagePage{0, reader.PageCount(), reader.PageOffset(0)};
      return h;
    } catch (const platform::TiffError& e) {
      problem = std::string("cannot be decoded (") + e.what() + ")";
      return std::nullopt;
    }
  }
  if (format == platform::ImageFileFormat::kUnknown) {
    problem = "not an image the toolkit reads";
    return std::nullopt;
  }
  // The decoder announces the size once its header checks pass; refusing
  // there stops it before any pixel is decoded.
  bool announced = false;
  platform::RowSink sink;
  // Returning false ends decoding once the size is known, so no row is decoded. The empty row
  // callback is never needed.
  sink.begin = [&](const platform::ImageInfo& info) {
    h.width = info.width;
    h.height = info.height;
    announced = true;
    return false;
  };
  sink.row = [](int, const unsigned char*) {};
  platform::DecodeImageRows(source, sink);
  // If the decoder never reached the size callback, its header checks failed or the format is not
  // decodable here.
  if (!announced) {
    problem = "cannot be decoded (not a supported image, damaged, or over the size limit)";
    return std::nullopt;
  }
  // A 16-bit PNG reads as u16. Other non-TIFF images keep the default kU8.
  if (format == platform::ImageFileFormat::kPng &&
      platform::PngBitDepth(image.Head(), image.HeadSize()) == 16)
    h.type = SampleType::kU16;
  return h;
}

// Takes each image file in the folder as one slice, in the order ListFolder returns them. Only
// headers are read here, and all images must match the first one's size and type.
std::unique_ptr<VolumeSlices> OpenFolder(const std::string& path, std::string& error) {
  const auto entries = platform::ListFolder(path);
  if (!entries) {
    error = "the folder cannot be read";
    return nullptr;
  }
  std::vector<SliceSource> slices;
  int W = 0, H = 0;
  SampleType type = SampleType::kU8;
  std::string first;
  for (const platform::FolderEntry& entry : *entries) {
    // Sub-folders and files without an image extension are skipped. A readable name whose header
    // fails aborts the whole open.
    if (!entry.is_file || !IsImageFileName(entry.name)) continue;
    const std::string file = platform::JoinPath(path, entry.name);
    std::string problem;
    const std::optional<ImageHeader> h = ReadImageHeader(file, problem);
    if (!h) {
      error = entry.name + ": " + problem;
      return nullptr;
    }
    if (slices.empty()) {
      W = h->width;
      H = h->height;
      type = h->type;
      first = entry.name;
    } else if (h->width != W || h->height != H || h->type != type) {
      error = entry.name + " is " + Describe(h->width, h->height, h->type) + ", " + first +
              " (the first slice) is " + Describe(W, H, type);
      return nullptr;
    }
    // Stops at INT_MAX slices so Depth() can hold the count as an int.
    if (static_cast<std::int64_t>(slices.size()) >= INT_MAX) break;
    slices.push_back({file, h->page, entry.name});
  }
  if (slices.empty()) {
    error = "the folder holds no image (.bmp, .png, .tif, .tiff, .jpg, .jpeg, .gif)";
    return nullptr;
  }
  // Checked only after every header is read, since the depth is not known before.
  if (std::string big = VolumeSizeProblem(W, H, static_cast<std::int64_t>(slices.size()));
      !big.empty()) {
    error = big;
    return nullptr;
  }
  return std::make_unique<ImageVolume>(std::move(slices), W, H, type);
}

// ---- Writers ----------------------------------------------------------------

// The shortest text that reads back as v, whatever the locale.
std::string ExactNumber(double v) {
  // 64 characters is more than the shortest round-trip form of any double needs.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Rejects zero, negative, NaN and infinite spacing. Open divides by the spacing and writes it into
// the file's metadata.
bool UsableSpacing(const double spacing[3]) {
  return std::all_of(spacing, spacing + 3, [](double s) { return std::isfinite(s) && s > 0; });
}

}  // namespace

bool RawVoxelFromName(const std::string& name, RawVoxel& type) {
  // Exact, case-sensitive match. On no match, type is left as it was.
  static const std::pair<const char*, RawVoxel> kNames[] = {{"u8", RawVoxel::kU8},
                                                            {"u16", RawVoxel::kU16},
                                                            {"u32", RawVoxel::kU32},
                                                            {"f32", RawVoxel::kF32}};
  for (const auto& [n, t] : kNames)
    if (name == n) {
      type = t;
      return true;
    }
  return false;
}

std::unique_ptr<VolumeSlices> OpenVolume(const std::string& path, std::optional<RawVoxel> raw_type,
                                         std::string& error) {
  // Cleared so a successful open leaves error empty.
  error.clear();
  // A folder is checked before the name, so a folder called x.tif is still read as a folder. The
  // extension is lowercased, so .TIF and .RAW work too.
  if (platform::IsFolder(path)) return OpenFolder(path, error);
  const std::string ext = platform::LowerExtension(platform::BaseName(path));
  if (ext == "raw") return OpenRaw(path, raw_type, error);
  if (ext == "tif" || ext == "tiff") return OpenTiffStack(path, error);
  error = kNotAVolume;
  return nullptr;
}

// ---- FloatStackWriter -------------------------------------------------------

struct FloatStackWriter::State {
  // The per-page float buffer is reused for every slice and sized at W x H by Open.
  platform::FloatTiffStackWriter writer;
  // The size passed on to the stack writer as classic_max_bytes. SetBigTiffAbove takes effect only
  // on the next Open, which reads it.
  std::uint64_t bigtiff_above = platform::kClassicTiffMaxBytes;
  std::vector<float> page;
  bool open = false;
};

FloatStackWriter::FloatStackWriter() : state_(std::make_unique<State>()) {}
FloatStackWriter::~FloatStackWriter() = default;

// Only the value read by the next Open changes; an open stack keeps its layout.
void FloatStackWriter::SetBigTiffAbove(std::uint64_t bytes) {
  state_->bigtiff_above = bytes;
}

// False whenever no stack is open, whatever the writer last reported.
bool FloatStackWriter::IsBigTiff() const {
  return state_->open && state_->writer.IsBigTiff();
}

bool FloatStackWriter::Open(const std::string& path, int W, int H, int Z, const double spacing[3]) {
  // A second Open while one is open, unusable spacing or an empty stack is refused before anything
  // is written.
  if (state_->open || !UsableSpacing(spacing) || Z < 1) return false;
  platform::FloatStackLayout layout;
  layout.width = W;
  layout.height = H;
  layout.pages = Z;
  // Resolution is pixels per unit, so a spacing of 0.25 becomes 4.
  layout.x_resolution = 1 / spacing[0];
  layout.y_resolution = 1 / spacing[1];
  // What ImageJ writes for a z-stack, with the hyperstack keys tifffile adds;
  // the spacing along z has no TIFF tag of its own.
  const std::string z = std::to_string(Z);
  layout.description =
      "ImageJ=1.11a\nimages=" + z + "\nslices=" + z +
      "\nhyperstack=true\nmode=grayscale\nunit=pixel\nspacing=" + ExactNumber(spacing[2]) +
      "\nloop=false\n";
  layout.classic_max_bytes = state_->bigtiff_above;
  if (!state_->writer.Open(path, layout)) return false;
  // The buffer is sized only after the writer has opened, so a failed Open leaves the object
  // closed.
  state_->page.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0.0f);
  state_->open = true;
  return true;
}

// values must hold W*H doubles in the slice's order. Each is narrowed to float before the page is
// handed to the writer.
bool FloatStackWriter::WriteSlice(const double* values) {
  if (!state_->open) return false;
  std::vector<float>& page = state_->page;
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<float>(values[i]);
  return state_->writer.WritePage(page.data());
}

bool FloatStackWriter::Close() {
  if (!state_->open) return false;
  // Marked closed before the writer's Close, so a failing close still leaves the object ready for
  // a new Open. Assigning a fresh vector releases the page buffer's memory.
  state_->open = false;
  state_->page = std::vector<float>();
  return state_->writer.Close();
}

// ---- VtiWriter ----------------------------------------------------------------

struct VtiWriter::State {
  // The VTK file is written at fixed offsets, so slices can arrive in any order.
  platform::File file;
  int W = 0, H = 0, Z = 0;
  std::vector<Array> arrays;
  std::vector<std::int64_t> data_at;   // file offset of each array's first value
  // One flag per array and slice, array a's slice z at a*Z + z. Close uses them to report whether
  // every slice was written.
  std::vector<unsigned char> written;  // [array][z]
  std::vector<unsigned char> buffer;
  // True from a successful Open until a write fails or the file is closed. While false, WriteSlice
  // refuses.
  bool ok = false;
};

VtiWriter::VtiWriter() : state_(std::make_unique<State>()) {}
VtiWriter::~VtiWriter() = default;

bool VtiWriter::Open(const std::string& path, int W, int H, int Z, const double spacing[3],
                     const std::vector<Array>& arrays) {
  State& s = *state_;
  // Refuses while a file is open, and refuses an empty array list, unusable spacing, or a slice
  // past the size limit.
  if (s.file.IsOpen() || !UsableSpacing(spacing) || arrays.empty() ||
      !platform::ImageSizeAllowed(W, H, 4) || Z < 1)
    return false;
  for (const Array& a : arrays)
    if (a.components < 1 || a.components > 16 || a.name.empty()) return false;
  // The first one-component array is named as the point data's Scalars, and the first
  // three-component array as its Vectors; either is left out when none exists.
  const std::string scalars = [&] {
    for (const Array& a : arrays)
      if (a.components == 1) return a.name;
    return std::string();
  }();
  const std::string vectors = [&] {
    for (const Array& a : arrays)
      if (a.components == 3) return a.name;
    return std::string();
  }();
  const std::string extent =
      "0 " + std::to_string(W - 1) + " 0 " + std::to_string(H - 1) + " 0 " + std::to_string(Z - 1);
  std::string header =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"ImageData\" version=\"1.0\" byte_order=\"LittleEndian\" "
      "header_type=\"UInt64\">\n"
      "  <ImageData WholeExtent=\"" +
      extent + "\" Origin=\"0 0 0\" Spacing=\"" + ExactNumber(spacing[0]) + " " +
      ExactNumber(spacing[1]) + " " + ExactNumber(spacing[2]) +
      "\">\n"
      "    <Piece Extent=\"" +
      extent + "\">\n      <PointData";
  if (!scalars.empty()) header += " Scalars=\"" + platform::MarkupEscaped(scalars) + "\"";
  if (!vectors.empty()) header += " Vectors=\"" + platform::MarkupEscaped(vectors) + "\"";
  header += ">\n";
  // Each array: its UInt64 byte count, then its values; the offsets count
  // from the byte after "_".
  const std::uint64_t voxels =
      static_cast<std::uint64_t>(W) * static_cast<std::uint64_t>(H) * static_cast<std::uint64_t>(Z);
  std::vector<std::uint64_t> offsets;
  std::uint64_t offset = 0;
  for (const Array& a : arrays) {
    offsets.push_back(offset);
    header += "        <DataArray type=\"Float32\" Name=\"" + platform::MarkupEscaped(a.name) +
              "\" NumberOfComponents=\"" + std::to_string(a.components) +
              "\" format=\"appended\" offset=\"" + std::to_string(offset) + "\"/>\n";
    // Each array takes 8 count bytes plus its float values. For W = H = Z = 2 (8 voxels) with
    // arrays of 1 and 3 components, the offsets are 0 and 40, and offset ends at 144.
    offset += 8 + voxels * static_cast<std::uint64_t>(a.components) * 4;
  }
  header +=
      "      </PointData>\n"
      "    </Piece>\n"
      "  </ImageData>\n"
      "  <AppendedData encoding=\"raw\">\n   _";
  const std::string footer = "\n  </AppendedData>\n</VTKFile>\n";

  s.file = platform::CreateForWriting(path);
  if (!s.file.IsOpen()) return false;
  const auto base = static_cast<std::int64_t>(header.size());
  // The header, every array's byte count and the footer are all written now. The footer sits at
  // its final place after the last array, so the file has its full length before any slice
  // arrives.
  bool ok = s.file.WriteAllAt(header.data(), header.size(), 0);
  s.data_at.clear();
  for (std::size_t a = 0; a < arrays.size(); ++a) {
    unsigned char count[8];
    const std::uint64_t bytes = voxels * static_cast<std::uint64_t>(arrays[a].components) * 4;
    platform::WriteLE64(count, bytes);
    const std::int64_t at = base + static_cast<std::int64_t>(offsets[a]);
    ok = ok && s.file.WriteAllAt(count, 8, at);
    s.data_at.push_back(at + 8);
  }
  ok = ok &&
       s.file.WriteAllAt(footer.data(), footer.size(), base + static_cast<std::int64_t>(offset));
  s.W = W;
  s.H = H;
  s.Z = Z;
  s.arrays = arrays;
  s.written.assign(arrays.size() * static_cast<std::size_t>(Z), 0);
  s.ok = ok;
  // On a failed write the file is closed and ok is false, so later WriteSlice and Close calls
  // fail.
  if (!ok) s.file.Close();
  return ok;
}

// values must hold W*H*components doubles for slice z of array a. They are stored as little-endian
// float32 on any host, at data_at[a] + z * W*H*components*4.
bool VtiWriter::WriteSlice(int a, int z, const double* values) {
  State& s = *state_;
  if (!s.ok || a < 0 || a >= static_cast<int>(s.arrays.size()) || z < 0 || z >= s.Z) return false;
  const std::size_t count =
      static_cast<std::size_t>(s.W) * static_cast<std::size_t>(s.H) *
      static_cast<std::size_t>(s.arrays[static_cast<std::size_t>(a)].components);
  s.buffer.resize(4 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const float f = static_cast<float>(values[i]);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    platform::WriteLE32(s.buffer.data() + 4 * i, bits);
  }
  const std::int64_t at = s.data_at[static_cast<std::size_t>(a)] +
                          static_cast<std::int64_t>(z) * static_cast<std::int64_t>(4 * count);
  // A failed write clears ok, so later slices are refused and Close reports failure.
  if (!s.file.WriteAllAt(s.buffer.data(), s.buffer.size(), at)) return s.ok = false;
  // Writing the same slice again overwrites it; the flag simply stays set.
  s.written[static_cast<std::size_t>(a) * static_cast<std::size_t>(s.Z) +
            static_cast<std::size_t>(z)] = 1;
  return true;
}

bool VtiWriter::Close() {
  State& s = *state_;
  if (!s.file.IsOpen()) return false;
  // The file is closed even when slices are missing, but the result is then false. True needs
  // every (array, slice) written, no failed write, and a successful close.
  const bool complete = s.ok && std::all_of(s.written.begin(), s.written.end(),
                                            [](unsigned char w) { return w != 0; });
  const bool closed = s.file.Close();
  s.ok = false;
  s.buffer = std::vector<unsigned char>();
  return complete && closed;
}

}  // namespace strialis

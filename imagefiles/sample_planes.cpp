// One decode per image: the file is opened once, its format sniffed, and the
// decoder chosen by the depth of what it stores. Deeper samples go through the
// stored-format decoders (16-bit PNG, TIFF pages) and keep their depth; every
// 8-bit image goes through the reader it has always gone through, so its grey
// levels stay byte for byte what they were.
#include "imagefiles/sample_planes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "codecs/byte_source.h"
#include "codecs/imaging.h"
#include "codecs/png_codec.h"
#include "codecs/tiff_pages.h"
#include "containers/models.h"
#include "containers/type_conversions.h"
#include "imagefiles/bitmap_decoding.h"
#include "system/files.h"
#include "system/folders.h"

namespace strialis {
namespace {

using platform::BitmapSource;
using platform::StoredFormat;

constexpr const char* kUndecodable =
    "cannot be decoded (not a supported image, damaged, or over the size limit)";

int StoredBits(StoredFormat f) {
  switch (f) {
    case StoredFormat::kGray16:
    case StoredFormat::kRgba64:
      return 16;
    case StoredFormat::kGray32Float:
    case StoredFormat::kRgb96Float:
      return 32;
    default:
      return 8;
  }
}

template <typename T>
T SampleAt(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The grey samples of a 16-bit or float decoded image, colour reduced to the
// mean of its three samples.
SamplePlane FromStored(const BitmapSource& s) {
  SamplePlane plane;
  plane.width = s.width;
  plane.height = s.height;
  plane.stored_bits = StoredBits(s.format);
  const std::size_t n = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
  const unsigned char* p = s.pixels.data();
  switch (s.format) {
    case StoredFormat::kGray16: {
      std::vector<std::uint16_t> v(n);
      std::memcpy(v.data(), p, 2 * n);
      plane.samples = std::move(v);
      break;
    }
    case StoredFormat::kRgba64: {
      std::vector<std::uint16_t> v(n);
      for (std::size_t i = 0; i < n; ++i, p += 8)
        v[i] = static_cast<std::uint16_t>((unsigned{SampleAt<std::uint16_t>(p)} +
                                           SampleAt<std::uint16_t>(p + 2) +
                                           SampleAt<std::uint16_t>(p + 4)) /
                                          3);
      plane.samples = std::move(v);
      break;
    }
    case StoredFormat::kGray32Float: {
      std::vector<float> v(n);
      std::memcpy(v.data(), p, 4 * n);
      plane.samples = std::move(v);
      break;
    }
    default: {  // kRgb96Float
      std::vector<float> v(n);
      for (std::size_t i = 0; i < n; ++i, p += 12)
        v[i] = static_cast<float>((static_cast<double>(SampleAt<float>(p)) +
                                   SampleAt<float>(p + 4) + SampleAt<float>(p + 8)) /
                                  3);
      plane.samples = std::move(v);
      break;
    }
  }
  return plane;
}

SamplePlane BytePlane(int W, int H, std::vector<unsigned char> grey, int stored_bits) {
  SamplePlane plane;
  plane.width = W;
  plane.height = H;
  plane.stored_bits = stored_bits;
  plane.samples = std::move(grey);
  return plane;
}

// A 16-bit grey or float page at 8 bits, stretched from its own range by the
// min-max rule the TIFF import applies.
SamplePlane Stretched(const BitmapSource& s) {
  const SamplePlane deep = FromStored(s);
  F2DTModel<unsigned char> bytes;
  if (deep.Type() == SampleType::kU16) {
    F2DTModel<int> wide;
    Resize(wide, deep.width, deep.height);
    const auto& v = deep.Samples<std::uint16_t>();
    for (std::size_t i = 0; i < v.size(); ++i) wide.DT[i] = v[i];
    F2ItoF2UC(wide, bytes);
  } else {
    F2DTModel<float> wide;
    Resize(wide, deep.width, deep.height);
    const auto& v = deep.Samples<float>();
    std::memcpy(wide.DT, v.data(), v.size() * sizeof(float));
    F2FtoF2UC(wide, bytes);
  }
  const std::size_t n = static_cast<std::size_t>(deep.width) * deep.height;
  return BytePlane(deep.width, deep.height, std::vector<unsigned char>(bytes.DT, bytes.DT + n),
                   deep.stored_bits);
}

// The plug-in's reading of a single image, or of the TIFF page whose
// directory lies at directory as a one-page file of it would be read.
std::optional<SamplePlane> PluginGrey(platform::ByteSource& source, int stored_bits,
                                      std::string& problem, std::uint64_t directory = 0) {
  std::vector<unsigned char> grey;
  int W = 0, H = 0;
  if (!DecodeGreyPlane(source, grey, W, H, directory)) {
    problem = stored_bits == 32   ? "cannot be decoded at 8 bits (float samples)"
              : stored_bits == 16 ? "cannot be decoded at 8 bits (a sample depth the plug-in "
                                    "does not read)"
                                  : kUndecodable;
    return std::nullopt;
  }
  return BytePlane(W, H, std::move(grey), stored_bits);
}

std::optional<SamplePlane> TiffPlane(platform::ByteSource& source, const ImagePage& page,
                                     ReadDepth depth, std::string& problem) {
  // A page whose directory the listing found is read straight from there;
  // walking the chain again for every page would make a stack of N pages
  // cost N^2.
  const std::unique_ptr<platform::TiffPageReader> reader =
      page.directory != 0 ? std::make_unique<platform::TiffPageReader>(source, page.directory)
                          : std::make_unique<platform::TiffPageReader>(source);
  const int index = page.directory != 0 ? 0 : page.index;
  if (index >= reader->PageCount()) {
    problem = "cannot be decoded (no such page)";
    return std::nullopt;
  }
  const StoredFormat format = reader->Page(index).format;
  const int bits = StoredBits(format);
  if (bits > 8 && depth == ReadDepth::kStored) return FromStored(reader->Decode(index));
  if (page.pages <= 1) return PluginGrey(source, bits, problem);
  // The plug-in has no reading of grey 16-bit and float pages, which the
  // stretch keeps visible; every other page of a stack is read as the same
  // page alone in its file, so one-page and many-page files agree.
  if (bits > 8 && format != StoredFormat::kRgba64) return Stretched(reader->Decode(index));
  return PluginGrey(source, bits, problem, reader->PageOffset(index));
}

}  // namespace

bool IsImageFileName(const std::string& name) {
  static const char* const kExtensions[] = {"bmp", "png", "tif", "tiff", "jpg", "jpeg", "gif"};
  const std::string ext = platform::LowerExtension(name);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&](const char* e) { return ext == e; });
}

std::vector<ImagePage> ListImagePages(const std::string& path) {
  const std::vector<ImagePage> one(1);
  platform::File file = platform::OpenForReading(path);
  if (!file.IsOpen()) return one;
  platform::ByteSource source = platform::ByteSource::FromFile(file);
  unsigned char head[16] = {};
  const std::int64_t got = source.ReadSomeAt(head, sizeof head, 0);
  if (got <= 0 || platform::SniffImageFormat(head, static_cast<std::size_t>(got)) !=
                      platform::ImageFileFormat::kTiff)
    return one;
  try {
    const platform::TiffPageReader reader(source);
    const int pages = reader.PageCount();
    if (pages == 0) return one;
    std::vector<ImagePage> out(static_cast<std::size_t>(pages));
    for (int p = 0; p < pages; ++p)
      out[static_cast<std::size_t>(p)] = {p, pages, reader.PageOffset(p)};
    return out;
  } catch (const platform::TiffError&) {
    return one;  // a damaged TIFF: reading it says why
  }
}

ImageFile::ImageFile(const std::string& path, std::string& problem) {
  platform::OpenFailure why = platform::OpenFailure::kNone;
  file_ = platform::OpenForReading(path, why);
  if (!file_.IsOpen()) {
    problem = platform::OpenFailureText(why);
    return;
  }
  source_ = platform::ByteSource::FromFile(file_);
  const std::int64_t got = source_.ReadSomeAt(head_, sizeof head_, 0);
  size_ = got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::optional<SamplePlane> ReadSamplePlane(const std::string& path, const ImagePage& page,
                                           ReadDepth depth, std::string& problem) {
  ImageFile image(path, problem);
  if (!image.Open()) return std::nullopt;
  platform::ByteSource& source = image.Source();
  try {
    switch (image.Format()) {
      case platform::ImageFileFormat::kTiff:
        return TiffPlane(source, page, depth, problem);
      case platform::ImageFileFormat::kPng:
        if (platform::PngBitDepth(image.Head(), image.HeadSize()) != 16) break;
        if (depth == ReadDepth::k8Bit) return PluginGrey(source, 16, problem);
        if (std::optional<BitmapSource> deep = platform::DecodePng16(source))
          return FromStored(*deep);
        problem = kUndecodable;
        return std::nullopt;
      default:
        break;
    }
  } catch (const platform::TiffError& e) {
    problem = std::string("cannot be decoded (") + e.what() + ")";
    return std::nullopt;
  }
  return PluginGrey(source, 8, problem);
}

}  // namespace strialis

// Fuzz target for the stored-format TIFF decoder and the TIFF readers above
// it, the batch tool's image reading among them. The last input byte picks the entry point; the
// bytes before it are the file. Besides crashes it checks properties: a decoded page has exactly
// its size in pixels, every failure is the one documented error type, and TiffToFDA never throws.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "imagefiles/sample_planes.h"
#include "imagefiles/tiff_files.h"
#include "codecs/byte_source.h"
#include "codecs/tiff_pages.h"

namespace {

using strialis::platform::BitmapSource;
using strialis::platform::ByteSource;
using strialis::platform::StoredPage;
using strialis::platform::TiffError;
using strialis::platform::TiffPageReader;

// Pages and volumes up to this many pixels are decoded; a legitimately large
// image is no finding.
constexpr std::int64_t kMaxFuzzPixels = std::int64_t{1} << 22;
constexpr int kMaxFuzzPages = 64;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// Walks every page with the decoder; true when the file decodes and all its
// pages together stay small, so the path readers may allocate them.
bool WalkPages(const std::uint8_t* data, std::size_t n) {
  ByteSource source = ByteSource::FromMemory(data, n);
  std::int64_t total = 0;
  try {
    TiffPageReader reader(source);
    const int pages = reader.PageCount();
    Check(pages >= 0, "negative page count");
    if (pages > kMaxFuzzPages) return false;
    for (int z = 0; z < pages; ++z) {
      const StoredPage page = reader.Page(z);
      Check(page.width > 0 && page.height > 0, "page without a size");
      const std::int64_t pixels = std::int64_t{page.width} * page.height;
      total += pixels;
      // The bound is on the whole file before any page is decoded: pages
      // may share their strips, so a small input can hold many large pages,
      // and decoding each twice under the sanitizers can pass the time-out.
      if (total > kMaxFuzzPixels) return false;
      // The same page reached straight at its directory.
      ByteSource alone_source = ByteSource::FromMemory(data, n);
      TiffPageReader alone(alone_source, reader.PageOffset(z));
      Check(alone.PageCount() == 1, "a reader at an offset with other than one page");
      const StoredPage same = alone.Page(0);
      Check(same.width == page.width && same.height == page.height && same.format == page.format,
            "a page read at its offset differs");
      try {
        const BitmapSource b = reader.Decode(z);
        Check(alone.Decode(0).pixels == b.pixels, "pixels read at the page's offset differ");
        Check(b.format == page.format, "decoded tag differs from the page's");
        Check(b.pixels.size() ==
                  static_cast<std::size_t>(pixels) *
                      static_cast<std::size_t>(strialis::platform::StoredBytesPerPixel(b.format)),
              "decoded page of the wrong size");
        strialis::F2DTModel<unsigned char> IM, IR, IG, IB;
        strialis::F2DTModel<int> II;
        strialis::F2DTModel<float> IF;
        int type = 0;
        strialis::BitmapSourceToFDA(b, IM, IR, IG, IB, II, IF, type);
      } catch (const TiffError&) {
        // a damaged or unsupported page: the documented failure
      }
    }
  } catch (const TiffError&) {
    return false;
  }
  return true;
}

std::string WriteInput(const std::uint8_t* data, std::size_t n) {
  static const std::string path =
      std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
      "/strialis-tiff-fuzz-" + std::to_string(::getpid()) + ".tif";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::string();
  std::fwrite(data, 1, n, f);
  std::fclose(f);
  return path;
}

// The readers that let the decoder's error through throw nothing else.
template <typename F>
void Reader(F f) {
  try {
    f();
  } catch (const TiffError&) {
  }
}

void PathReaders(const std::string& path, unsigned which) {
  using namespace strialis;
  switch (which % 5) {
    case 4:
      // Every image the batch tool would take from the file, at both depths.
      for (const ImagePage& page : ListImagePages(path))
        for (ReadDepth depth : {ReadDepth::kStored, ReadDepth::k8Bit}) {
          std::string problem;
          const std::optional<SamplePlane> plane = ReadSamplePlane(path, page, depth, problem);
          Check(plane.has_value() != !problem.empty(), "a plane and a problem, or neither");
          if (plane)
            std::visit(
                [&](const auto& v) {
                  Check(v.size() == static_cast<std::size_t>(plane->width) *
                                        static_cast<std::size_t>(plane->height),
                        "a plane of the wrong size");
                },
                plane->samples);
        }
      break;
    case 0: {
      F2DTModel<unsigned char> IM, IR, IG, IB;
      F2DTModel<int> II;
      F2DTModel<float> IF;
      F3DTModel<unsigned char> VUC, VUCR, VUCG, VUCB;
      F3DTModel<int> VI;
      F3DTModel<float> VF;
      int type = -1;
      TiffToFDA(path, IM, IR, IG, IB, II, IF, VUC, VI, VF, VUCR, VUCG, VUCB, type);
      break;
    }
    case 1:
      Reader([&] {
        V2UC IM, IR, IG, IB;
        int number = 1;
        const int r = TiffMPToV2UC(path, number, IM, IR, IG, IB);
        if (r != 0) Check(!IM.empty() && IM.size() == IR.size(), "page without planes");
      });
      Reader([&] { TiffMPToV3UC(path); });
      break;
    case 2:
      Reader([&] {
        int W = 0, H = 0, Z = 0;
        TiffMPToI(path, W, H, Z);
        TiffMPToI(path, W, H, Z, 1, 2);
      });
      Reader([&] {
        F3DTModel<float> I;
        TiffMPToF3F(path, I);
      });
      break;
    default:
      Reader([&] { TiffToV2I(path); });
      Reader([&] { TiffToV2D(path); });
      Reader([&] {
        int W = 0, H = 0, Z = 0;
        TiffMPGetWHZ(path, W, H, Z);
      });
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned selector = data[size - 1];
  const std::size_t n = size - 1;
  if (!WalkPages(data, n) || selector % 2 == 0) return 0;
  const std::string path = WriteInput(data, n);
  if (path.empty()) return 0;
  PathReaders(path, selector / 2);
  std::remove(path.c_str());
  return 0;
}

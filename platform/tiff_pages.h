// The TIFF decoder that keeps the stored pixel format: page count, and per
// page its size, its pixel-format tag and a copy of its pixels at a caller's
// stride. Also the multi-page writer of grey, 16-bit grey and RGB pages.
//
// What each stored layout becomes: the stored-format table in imaging.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/byte_source.h"
#include "platform/output_file.h"

namespace strialis::platform {

// Pixel-format tags, with their bytes in memory order.
enum class StoredFormat {
  kUnsupported,  // a layout with no tag; the page cannot be copied
  kIndexed8,     // one index byte
  kGray8,        // one byte
  kGray16,       // one uint16_t
  kGray32Float,  // one float
  kBgr24,        // blue, green, red
  kRgb24,        // red, green, blue
  kBgr32,        // blue, green, red, unused (255)
  kBgra32,       // blue, green, red, alpha
  kPbgra32,      // blue, green, red premultiplied by alpha, alpha
  kRgba64,       // four uint16_t: red, green, blue, alpha
};

// Bytes of one pixel of a tag; 0 for kUnsupported.
int StoredBytesPerPixel(StoredFormat format);

// The decoder's one error: a stream that is no TIFF, a page that cannot be
// read (damaged, truncated, past the pixel ceiling, larger than the file can
// hold), or a copy asked of an unsupported page.
class TiffError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Size and tag of one page.
struct StoredPage {
  int width = 0;
  int height = 0;
  StoredFormat format = StoredFormat::kUnsupported;
  // The fewest file bytes a pixel of this page can be coded in (0: any).
  double min_file_bytes_per_pixel = 0;
};

// A decoded page, or a page for the writer: its tag and its pixels, rows
// without padding (width x StoredBytesPerPixel bytes each).
struct BitmapSource {
  int width = 0;
  int height = 0;
  StoredFormat format = StoredFormat::kUnsupported;
  std::vector<unsigned char> pixels;
};

// An open TIFF stream. The source must outlive the reader. Not copyable.
class TiffPageReader {
 public:
  // Reads the header and counts the pages (a loop in the page chain ends the
  // count); throws TiffError when the bytes are no TIFF.
  explicit TiffPageReader(ByteSource& source);
  ~TiffPageReader();
  TiffPageReader(const TiffPageReader&) = delete;
  TiffPageReader& operator=(const TiffPageReader&) = delete;

  int PageCount() const;
  // Size and tag of page index (0 first); throws TiffError when the index is
  // out of range or the page's header cannot be read.
  StoredPage Page(int index);
  // Copies page index into dst: row y at dst + y x stride, each row width x
  // StoredBytesPerPixel bytes; stride must be at least that. Throws TiffError
  // on any failure, after which dst may be partly written.
  void CopyPixels(int index, unsigned char* dst, std::size_t stride);
  // Page index with its pixels; throws as CopyPixels does.
  BitmapSource Decode(int index);
  // True when `pages` pages of page's size and tag are within the pixel
  // ceiling in total and the file is large enough to hold them: callers ask
  // before they allocate a volume.
  bool PagesFit(const StoredPage& page, std::int64_t pages) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Encodes `pages` pages, asking page(z) for each in order, as a multi-page
// LZW TIFF at 96 dpi (grey pages MinIsBlack, RGB pages chunky). False for no
// page, a page of another tag or an empty size, or a write error.
bool WriteStoredTiff(int pages, const std::function<BitmapSource(int)>& page,
                     const ByteWriter& write);

}  // namespace strialis::platform

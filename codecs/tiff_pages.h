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

#include "codecs/byte_source.h"
#include "system/output_file.h"
#include "codecs/stored_pixels.h"

namespace strialis::platform {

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

// The most pages a chain is counted to; pages past it are not seen.
inline constexpr int kMaxTiffPages = 1 << 20;

// An open TIFF stream. The source must outlive the reader. Not copyable.
//
// Pages are found once, by one walk of the directory chain that reads only
// each directory's entry count and link (a few reads per hundred small
// directories), and every page is then reached at its own offset: reading
// page k never walks the pages before it, so listing and reading N pages
// costs work in proportion to N.
class TiffPageReader {
 public:
  // Reads the header and walks the page chain; it ends at a zero link, a link
  // back to a page already seen (a loop), a directory whose count or link
  // cannot be read, or kMaxTiffPages. Throws TiffError when the bytes are no
  // TIFF.
  explicit TiffPageReader(ByteSource& source);
  // A reader of the one page whose directory is at directory_offset (a
  // PageOffset of an earlier reader of the same file), without walking the
  // chain: PageCount is 1 and the page is index 0. Throws TiffError when the
  // bytes are no TIFF; a wrong offset fails when the page is read.
  TiffPageReader(ByteSource& source, std::uint64_t directory_offset);
  ~TiffPageReader();
  TiffPageReader(const TiffPageReader&) = delete;
  TiffPageReader& operator=(const TiffPageReader&) = delete;

  int PageCount() const;
  // Where the directory of page index lies in the file; throws TiffError when
  // the index is out of range.
  std::uint64_t PageOffset(int index) const;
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

// Grey 32-bit float TIFF files written row by row over libtiff, for maps whose
// values must survive a round trip through other readers (Fiji, napari,
// tifffile): uncompressed pages, IEEE floats, minimum-is-black. One page, or a
// stack of pages written one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace strialis::platform {

// Streams one W x H float page into a file. The file is left incomplete (and
// Close reports false) unless exactly H rows were written.
class FloatTiffWriter {
 public:
  FloatTiffWriter() = default;
  FloatTiffWriter(const FloatTiffWriter&) = delete;
  FloatTiffWriter& operator=(const FloatTiffWriter&) = delete;
  ~FloatTiffWriter();

  // Creates path (replacing any file of that name) for a W x H page; false
  // when it cannot be created or the size is outside the pixel ceiling.
  bool Open(const std::string& path, int W, int H);
  bool IsOpen() const { return tif_ != nullptr; }
  // Appends the next row of W values. False once anything has failed.
  bool WriteRow(const float* row);
  // True when every row reached the file and it closed cleanly.
  bool Close();

 private:
  void* tif_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int rows_ = 0;
  bool ok_ = false;
  std::vector<float> row_;
};

// The largest file a classic TIFF can address; bigger files are BigTIFF.
inline constexpr std::uint64_t kClassicTiffMaxBytes = (std::uint64_t{1} << 32) - 1;

// How a stack is written.
struct FloatStackLayout {
  int width = 0;
  int height = 0;
  int pages = 0;
  // Pixels per unit along x and y, on every page (resolution unit none).
  double x_resolution = 1;
  double y_resolution = 1;
  // ImageDescription of page 0; none when empty.
  std::string description;
  // BigTIFF when the file would be larger than this many bytes.
  std::uint64_t classic_max_bytes = kClassicTiffMaxBytes;
};

// Streams `pages` little-endian float pages of width x height into one file,
// page after page, memory that of one page whatever their number.
//
// The pixels of all pages lie in one contiguous block, one strip a page, and
// the directories follow it: that is the layout of ImageJ's own stacks, which
// ImageJ and tifffile read from the first page's offset on without looking at
// the other directories, so the pages cannot be interleaved with directories
// as a general TIFF writer leaves them. The file is left incomplete (and Close
// reports false) unless every page was written.
class FloatTiffStackWriter {
 public:
  FloatTiffStackWriter();
  FloatTiffStackWriter(const FloatTiffStackWriter&) = delete;
  FloatTiffStackWriter& operator=(const FloatTiffStackWriter&) = delete;
  ~FloatTiffStackWriter();

  // Creates path (replacing any file of that name); false when it cannot be
  // created, a page is outside the pixel ceiling, there is no page, or a
  // resolution is not finite and positive.
  bool Open(const std::string& path, const FloatStackLayout& layout);
  // True when the open file is a BigTIFF.
  bool IsBigTiff() const { return bigtiff_; }
  // Appends the next page, width x height values row after row. False once
  // anything has failed or when all pages are already written.
  bool WritePage(const float* values);
  // Writes the directories; true when every page reached the file and it
  // closed cleanly.
  bool Close();

 private:
  struct Output;
  std::unique_ptr<Output> out_;
  FloatStackLayout layout_;
  int written_ = 0;
  bool bigtiff_ = false;
  bool ok_ = false;
  std::vector<unsigned char> bytes_;
};

}  // namespace strialis::platform

// Grey 32-bit float TIFF files written row by row over libtiff, for maps whose
// values must survive a round trip through other readers (Fiji, napari,
// tifffile): one uncompressed page, IEEE floats, minimum-is-black.
#pragma once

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

}  // namespace strialis::platform

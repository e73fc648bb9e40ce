// Images at the depth their files store. Every image file, and every page of
// a multi-page TIFF, is decoded once into one grey plane of 8-bit, 16-bit or
// float samples, which the orientation engine takes as it is: a 16-bit
// camera image keeps its 12 or 16 bits, a float image its fractions.
//
// What each file becomes (ReadDepth::kStored):
//   16-bit grey PNG and TIFF (12-bit too,         uint16, values as stored
//   any grey + alpha)
//   16-bit RGB and RGBA PNG and TIFF              uint16, (r + g + b) / 3
//                                                 truncated; alpha dropped
//   32-bit float grey TIFF (and grey + alpha)     float, as stored
//   32-bit float RGB and RGBA TIFF                float, (r + g + b) / 3 in
//                                                 double, rounded to float
//   everything else: 8-bit and lower grey,        bytes, exactly the grey
//   palette, 8-bit colour, BMP, JPEG, GIF         levels of today's readers
//
// The 8-bit readings are those of the plug-in's input (BmpToV2UC: the
// integer mean of a colour pixel's three bytes, an indexed pixel's index, the
// layouts of platform/imaging.h), for single images and for every page of a
// multi-page TIFF alike: a page reads as the same page alone in a file would.
//
// ReadDepth::k8Bit gives the plug-in's numbers for deeper files too: a
// single image exactly as the plug-in reads it (16-bit samples keep their
// high byte; float and 12-bit TIFFs, which the plug-in cannot read, are
// refused), and
// 16-bit or float pages of a multi-page TIFF stretched to 0-255 from their own
// smallest and largest value (the min-max rule of type_conversions.h; float
// colour after the mean above), as the TIFF import has always shown them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codecs/byte_source.h"
#include "codecs/imaging.h"
#include "containers/sample_type.h"
#include "system/files.h"

namespace strialis {

// One grey plane, rows without padding (sample (x, y) at y x width + x).
struct SamplePlane {
  int width = 0;
  int height = 0;
  // Bits a sample of the file holds before any reduction: 8 (or fewer), 16
  // (9 to 16-bit integers) or 32 (float). A plane read at 8 bits from a
  // deeper file keeps the file's figure.
  int stored_bits = 8;
  std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>, std::vector<float>> samples;

  SampleType Type() const { return static_cast<SampleType>(samples.index()); }
  template <typename T>
  const std::vector<T>& Samples() const {
    return std::get<std::vector<T>>(samples);
  }
  // Pointers to the rows, for the engine's row-pointer forms.
  template <typename T>
  std::vector<const T*> Rows() const {
    const std::vector<T>& s = Samples<T>();
    std::vector<const T*> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      rows[static_cast<std::size_t>(y)] =
          s.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    return rows;
  }
};

// How samples wider than a byte are read.
enum class ReadDepth {
  kStored,  // at the file's depth
  k8Bit,    // the plug-in's 8-bit reading (see the file comment)
};

// One image of a file: page index (0 first) of `pages`, and where the page's
// TIFF directory lies (0 when unknown; then the file's page chain is walked).
struct ImagePage {
  int index = 0;
  int pages = 1;
  std::uint64_t directory = 0;
};

// True when name ends in the extension of an image format the readers here
// take (.bmp, .png, .tif, .tiff, .jpg, .jpeg, .gif, in any case): the files a
// folder contributes, whether as a batch's images or as a volume's slices.
bool IsImageFileName(const std::string& name);

// An image file open for reading, with the first bytes that tell its format.
// It stays where it was made: its byte source reads through its file.
class ImageFile {
 public:
  // Opens path; when it cannot be, Open() is false and problem holds the
  // open-failure words ("not found", "permission denied", ...).
  ImageFile(const std::string& path, std::string& problem);
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool Open() const { return file_.IsOpen(); }
  platform::ByteSource& Source() { return source_; }
  platform::ImageFileFormat Format() const { return platform::SniffImageFormat(head_, size_); }
  const unsigned char* Head() const { return head_; }
  std::size_t HeadSize() const { return size_; }

 private:
  platform::File file_;
  platform::ByteSource source_ = platform::ByteSource::FromMemory(nullptr, 0);
  unsigned char head_[32] = {};
  std::size_t size_ = 0;
};

// The images a file holds: one per page of a TIFF, with its directory, found
// by one walk of the page chain; one for any other file, and for a file that
// cannot be read (reading it then says why).
std::vector<ImagePage> ListImagePages(const std::string& path);

// The grey plane of one image of path. None, with problem set to a short
// reason ("not found", "permission denied", "not a regular file", "cannot be
// decoded (...)"), when it cannot be read. Throws std::bad_alloc when memory
// runs out.
std::optional<SamplePlane> ReadSamplePlane(const std::string& path, const ImagePage& page,
                                           ReadDepth depth, std::string& problem);

}  // namespace strialis

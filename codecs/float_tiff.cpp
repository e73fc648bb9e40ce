// Float TIFF writing: single pages over libtiff, whose own messages are
// silenced (a failed write is reported by the result alone, as everywhere in
// the toolkit); stacks byte by byte, since their layout is ImageJ's and not
// libtiff's.
#include "codecs/float_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "system/files.h"
#include "codecs/image_limits.h"
#include "numerics/little_endian.h"

namespace strialis::platform {
namespace {

// Prints nothing, so libtiff failures reach the caller only as failed calls.
int Silent(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

TIFF* AsTiff(void* p) {
  return static_cast<TIFF*>(p);
}

// The options carry the silent handlers into this one open and are freed right after it.
TIFF* OpenSilently(const std::string& path, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

}  // namespace

// Closes a handle that Close did not take over.
FloatTiffWriter::~FloatTiffWriter() {
  if (tif_ != nullptr) TIFFClose(AsTiff(tif_));
}

bool FloatTiffWriter::Open(const std::string& path, int W, int H) {
  // A second Open while a file is open is refused; 4 is the byte size of one float sample.
  if (tif_ != nullptr || !ImageSizeAllowed(W, H, 4)) return false;
  // Classic TIFF holds up to 4 GiB, more than the pixel ceiling's 1 GiB of floats.
  TIFF* tif = OpenSilently(path, "w");
  if (tif == nullptr) return false;
  tif_ = tif;
  width_ = W;
  height_ = H;
  rows_ = 0;
  // Any tag that fails leaves ok_ false, so every WriteRow after it fails. A row count of 0 asks
  // libtiff for its default strip size.
  ok_ = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(W)) &&
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(H)) &&
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32) &&
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP) &&
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  return ok_;
}

bool FloatTiffWriter::WriteRow(const float* row) {
  // Failure sticks: after one failed row, or a row past H, every later call returns false.
  if (!ok_ || rows_ >= height_) return ok_ = false;
  // libtiff's scanline call takes a non-const buffer and may swap it in place
  // on big-endian hosts, so it gets a copy.
  row_.assign(row, row + width_);
  ok_ = TIFFWriteScanline(AsTiff(tif_), row_.data(), static_cast<uint32_t>(rows_), 0) == 1;
  ++rows_;
  return ok_;
}

bool FloatTiffWriter::Close() {
  if (tif_ == nullptr) return false;
  TIFF* tif = AsTiff(tif_);
  // Cleared before closing so the destructor cannot close the handle a second time.
  tif_ = nullptr;
  // The directory is written only when all H rows succeeded; otherwise the file is closed without
  // it.
  const bool complete = ok_ && rows_ == height_ && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  ok_ = false;
  return complete;
}

// ---- FloatTiffStackWriter ---------------------------------------------------

namespace {

// TIFF field type codes for the directory entries written below.
enum : std::uint16_t { kShort = 3, kLong = 4, kRational = 5, kAscii = 2, kLong8 = 16 };

// The rational nearest to v (positive, finite) with both terms below 2^32,
// by continued fractions: 2, 4 and 10/3 come out exact.
std::pair<std::uint32_t, std::uint32_t> Rational(double v) {
  constexpr double kMax = 4294967295.0;
  // Values at or above 2^32 - 1 are clamped to 0xFFFFFFFF/1.
  if (v >= kMax) return {0xFFFFFFFFu, 1};
  double p0 = 0, q0 = 1, p1 = 1, q1 = 0;  // convergents h(n-2)/k(n-2), h(n-1)/k(n-1)
  double x = v;
  // Example for 10/3: a = 3 gives 3/1, then x = 1/0.333… = 3 gives (3*3+0... rather 3*3+1)/(3*1+0)
  // = 10/3, which equals v, so the loop stops there.
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    const double p2 = a * p1 + p0, q2 = a * q1 + q0;
    // Stops before a term would overflow, keeping the last convergent that fits.
    if (p2 > kMax || q2 > kMax) break;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const double frac = x - a;
    if (frac == 0 || p1 / q1 == v) break;
    x = 1 / frac;
  }
  if (p1 == 0) return {1, 0xFFFFFFFFu};  // below 1 / 2^32
  return {static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(q1)};
}

// A directory entry: the value inline, or the offset of the value.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;
  std::uint64_t value;
};

// Appends the low bytes (at most 8) of v, little-endian.
void PutLE(std::vector<unsigned char>& out, std::uint64_t v, int bytes) {
  // All 8 bytes are formed and only the first `bytes` are appended, so higher bytes of v are
  // dropped.
  unsigned char b[8];
  WriteLE64(b, v);
  out.insert(out.end(), b, b + bytes);
}

}  // namespace

// File offsets of every part of the stack, all fixed in Open before any pixel is written.
struct FloatTiffStackWriter::Output {
  File file;
  std::uint64_t description_at = 0;
  std::uint64_t description_bytes = 0;  // with its 0
  std::uint64_t data_at = 0;
  std::uint64_t page_bytes = 0;
  std::uint64_t rationals_at = 0;  // classic files only
  std::uint64_t directories_at = 0;
  std::pair<std::uint32_t, std::uint32_t> xres, yres;

  // Page 0 holds one more entry (ImageDescription) when there is a description: 16 against 15.
  std::size_t Entries(int page) const { return page == 0 && description_bytes != 0 ? 16 : 15; }
  std::uint64_t DirectoryBytes(bool big, int page) const {
    // Classic: 2-byte count, 12-byte entries and a 4-byte next offset, so 15 entries take 2 + 180
    // + 4 = 186 bytes; BigTIFF uses 8, 20 and 8.
    return big ? 8 + 20 * Entries(page) + 8 : 2 + 12 * Entries(page) + 4;
  }
  // Directories sit back to back, and only page 0's size can differ: in a classic file with a
  // description, page 2's directory is at directories_at + 198 + 186.
  std::uint64_t DirectoryAt(bool big, int page) const {
    if (page == 0) return directories_at;
    return directories_at + DirectoryBytes(big, 0) +
           static_cast<std::uint64_t>(page - 1) * DirectoryBytes(big, 1);
  }
};

FloatTiffStackWriter::FloatTiffStackWriter() = default;
FloatTiffStackWriter::~FloatTiffStackWriter() = default;

bool FloatTiffStackWriter::Open(const std::string& path, const FloatStackLayout& layout) {
  // Rejects NaN, infinity, zero and negative resolutions.
  const auto usable = [](double r) { return std::isfinite(r) && r > 0; };
  if (out_ != nullptr || !ImageSizeAllowed(layout.width, layout.height, 4) || layout.pages < 1 ||
      !usable(layout.x_resolution) || !usable(layout.y_resolution))
    return false;
  layout_ = layout;
  auto out = std::make_unique<Output>();
  out->page_bytes = static_cast<std::uint64_t>(layout.width) * layout.height * 4;
  out->description_bytes = layout.description.empty() ? 0 : layout.description.size() + 1;
  out->xres = Rational(layout.x_resolution);
  out->yres = Rational(layout.y_resolution);
  // Lays the file out for a classic or BigTIFF header and returns its total size. Example:
  // classic, a 10-character description takes 11 bytes at 8, ending at 19, so data_at is 32.
  const auto place = [&](bool big) {
    out->description_at = big ? 16 : 8;
    // Pixels on a 16-byte boundary, so readers may map them as floats.
    out->data_at = (out->description_at + out->description_bytes + 15) / 16 * 16;
    const std::uint64_t data_end =
        out->data_at + out->page_bytes * static_cast<std::uint64_t>(layout.pages);
    out->rationals_at = data_end;
    // A classic file keeps the two resolution rationals (8 bytes each) in 16 bytes after the
    // pixels. BigTIFF fits them inline in its 8-byte value field.
    out->directories_at = big ? data_end : data_end + 16;
    return out->DirectoryAt(big, layout.pages - 1) + out->DirectoryBytes(big, layout.pages - 1);
  };
  // The classic layout is tried first; when it ends past classic_max_bytes, place(true) recomputes
  // every offset for BigTIFF.
  bigtiff_ = place(false) > layout.classic_max_bytes;
  if (bigtiff_) place(true);
  out->file = CreateForWriting(path);
  if (!out->file.IsOpen()) return false;
  // "II" marks little-endian. Then come 42 and a 4-byte directory offset, or for BigTIFF 43,
  // offset size 8, a zero and an 8-byte offset. The first directory's offset is known now because
  // the layout is fixed.
  std::vector<unsigned char> head = {'I', 'I'};
  if (bigtiff_) {
    PutLE(head, 43, 2);
    PutLE(head, 8, 2);
    PutLE(head, 0, 2);
    PutLE(head, out->directories_at, 8);
  } else {
    PutLE(head, 42, 2);
    PutLE(head, out->directories_at, 4);
  }
  head.insert(head.end(), layout.description.begin(), layout.description.end());
  if (out->description_bytes != 0) head.push_back(0);
  // Zero padding up to data_at, so the first page starts on the 16-byte boundary.
  head.resize(out->data_at, 0);
  ok_ = out->file.WriteAll(head.data(), head.size());
  written_ = 0;
  // out_ is kept even when the header write failed, so Close can still close the file; ok_ false
  // makes WritePage fail.
  out_ = std::move(out);
  return ok_;
}

bool FloatTiffStackWriter::WritePage(const float* values) {
  // A page beyond layout_.pages fails and leaves the writer failed.
  if (!ok_ || written_ >= layout_.pages) return ok_ = false;
  const std::size_t n = static_cast<std::size_t>(out_->page_bytes / 4);
  // Little-endian on any host, a bounded chunk at a time.
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  // The buffer holds at most kChunk floats (256 KiB), whatever the page size.
  bytes_.resize(4 * std::min(n, kChunk));
  for (std::size_t start = 0; ok_ && start < n; start += kChunk) {
    const std::size_t count = std::min(kChunk, n - start);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t bits;
      // memcpy takes the float's bit pattern without breaking aliasing rules.
      std::memcpy(&bits, &values[start + i], 4);
      WriteLE32(bytes_.data() + 4 * i, bits);
    }
    ok_ = out_->file.WriteAll(bytes_.data(), 4 * count);
  }
  ++written_;
  return ok_;
}

bool FloatTiffStackWriter::Close() {
  if (out_ == nullptr) return false;
  // Taking out_ makes a second Close return false.
  std::unique_ptr<Output> out = std::move(out_);
  bytes_ = std::vector<unsigned char>();
  bool ok = ok_ && written_ == layout_.pages;
  ok_ = false;
  const bool big = bigtiff_;
  std::vector<unsigned char> block;
  // The rationals are written first, at rationals_at, which is the file end after the last page.
  // The directories follow 16 bytes later, at directories_at.
  if (ok && !big) {
    PutLE(block, out->xres.first, 4);
    PutLE(block, out->xres.second, 4);
    PutLE(block, out->yres.first, 4);
    PutLE(block, out->yres.second, 4);
  }
  const auto rational = [&](const std::pair<std::uint32_t, std::uint32_t>& r, int which) {
    // BigTIFF packs the numerator in the low 4 bytes and the denominator in the high 4 bytes of
    // the inline value; classic points into the 16-byte block, x at +0 and y at +8.
    return big ? (std::uint64_t{r.second} << 32) | r.first : out->rationals_at + 8 * which;
  };
  const std::uint16_t offset_type = big ? kLong8 : kLong;
  for (int page = 0; ok && page < layout_.pages; ++page) {
    // Entries are in ascending tag order. Inserting at index 6 puts tag 270 between 262 and 273
    // and keeps that order.
    std::vector<Entry> entries = {
        {254, kLong, 1, 0},
        {256, kLong, 1, static_cast<std::uint64_t>(layout_.width)},
        {257, kLong, 1, static_cast<std::uint64_t>(layout_.height)},
        {258, kShort, 1, 32},
        {259, kShort, 1, 1},  // no compression
        {262, kShort, 1, 1},  // minimum is black
        {273, offset_type, 1, out->data_at + out->page_bytes * static_cast<std::uint64_t>(page)},
        {277, kShort, 1, 1},
        {278, kLong, 1, static_cast<std::uint64_t>(layout_.height)},
        {279, offset_type, 1, out->page_bytes},
        {282, kRational, 1, rational(out->xres, 0)},
        {283, kRational, 1, rational(out->yres, 1)},
        {284, kShort, 1, 1},  // chunky
        {296, kShort, 1, 1},  // no resolution unit
        {339, kShort, 1, 3},  // IEEE float
    };
    if (page == 0 && out->description_bytes != 0)
      entries.insert(entries.begin() + 6,
                     Entry{270, kAscii, out->description_bytes, out->description_at});
    // An offset of 0 ends the directory chain after the last page.
    const std::uint64_t next = page + 1 < layout_.pages ? out->DirectoryAt(big, page + 1) : 0;
    PutLE(block, entries.size(), big ? 8 : 2);
    for (const Entry& e : entries) {
      PutLE(block, e.tag, 2);
      PutLE(block, e.type, 2);
      PutLE(block, e.count, big ? 8 : 4);
      // Values narrower than the field sit in its first bytes.
      const int width = e.type == kShort ? 2 : (e.type == kLong || e.type == kAscii ? 4 : 8);
      PutLE(block, e.value, big ? std::min(width, 8) : std::min(width, 4));
      for (int pad = big ? 8 - std::min(width, 8) : 4 - std::min(width, 4); pad > 0; --pad)
        block.push_back(0);
    }
    PutLE(block, next, big ? 8 : 4);
    // Directories go out in blocks, so memory stays bounded for any depth.
    if (block.size() >= (std::size_t{1} << 16) || page + 1 == layout_.pages) {
      ok = out->file.WriteAll(block.data(), block.size());
      block.clear();
    }
  }
  // The file is closed even after a failure; the result needs both a clean close and every write.
  return out->file.Close() && ok;
}

}  // namespace strialis::platform

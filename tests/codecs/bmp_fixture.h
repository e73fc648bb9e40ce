// Hand-built BMP files for the tests and the fuzz seeds: every header field
// is written byte by byte from a small description, so a test can state
// exactly which variant (or which damage) it feeds the decoder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace strialis::testing {

struct Rgb {
  std::uint8_t r, g, b;
};

struct BmpDescription {
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows top-down
  std::uint16_t bpp = 24;
  std::uint32_t compression = 0;
  std::uint32_t info_size = 40;  // 12 writes the OS/2 core header
  // Written inside headers of 52 bytes or more, else after the header.
  std::vector<std::uint32_t> masks;
  std::vector<Rgb> palette;
  std::int64_t colours_used = -1;     // -1: the palette's size
  std::int64_t offset_override = -1;  // -1: right after the palette
  std::vector<std::uint8_t> data;     // pixel data exactly as stored
};

inline void PutLE(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> MakeBmp(const BmpDescription& d) {
  const bool core = d.info_size == 12;
  const std::size_t header_block = std::max<std::uint32_t>(d.info_size, core ? 12 : 16);
  const std::size_t masks_after = d.info_size < 52 ? d.masks.size() * 4 : 0;
  const std::size_t entry = core ? 3 : 4;
  std::vector<std::uint8_t> b(14 + header_block + masks_after + d.palette.size() * entry, 0);
  const std::size_t offset =
      d.offset_override >= 0 ? static_cast<std::size_t>(d.offset_override) : b.size();
  b[0] = 'B';
  b[1] = 'M';
  PutLE(b, 2, b.size() + d.data.size(), 4);
  PutLE(b, 10, offset, 4);
  PutLE(b, 14, d.info_size, 4);
  if (core) {
    PutLE(b, 18, static_cast<std::uint16_t>(d.width), 2);
    PutLE(b, 20, static_cast<std::uint16_t>(d.height), 2);
    PutLE(b, 22, 1, 2);
    PutLE(b, 24, d.bpp, 2);
  } else {
    PutLE(b, 18, static_cast<std::uint32_t>(d.width), 4);
    PutLE(b, 22, static_cast<std::uint32_t>(d.height), 4);
    PutLE(b, 26, 1, 2);
    PutLE(b, 28, d.bpp, 2);
    if (d.info_size >= 40) {
      PutLE(b, 30, d.compression, 4);
      PutLE(b, 38, 2835, 4);
      PutLE(b, 42, 2835, 4);
      const std::int64_t used =
          d.colours_used >= 0 ? d.colours_used : static_cast<std::int64_t>(d.palette.size());
      PutLE(b, 46, static_cast<std::uint64_t>(used), 4);
    }
  }
  std::size_t at = 14 + d.info_size;
  if (d.info_size >= 52) {
    for (std::size_t i = 0; i < d.masks.size() && 40 + 4 * i + 4 <= d.info_size; ++i)
      PutLE(b, 14 + 40 + 4 * i, d.masks[i], 4);
  } else {
    for (std::uint32_t m : d.masks) {
      PutLE(b, at, m, 4);
      at += 4;
    }
  }
  for (const Rgb& c : d.palette) {
    b[at] = c.b;
    b[at + 1] = c.g;
    b[at + 2] = c.r;
    at += entry;
  }
  b.resize(offset, 0);
  b.insert(b.end(), d.data.begin(), d.data.end());
  return b;
}

// Packs rows of values (indices, or 16/32-bit words, or bytes for 24-bit
// triples) into stored rows padded to 4 bytes, in the order given.
inline std::vector<std::uint8_t> PackRows(const std::vector<std::vector<std::uint32_t>>& rows,
                                          int bpp) {
  std::vector<std::uint8_t> out;
  for (const auto& row : rows) {
    const std::size_t bits = row.size() * static_cast<std::size_t>(bpp);
    const std::size_t stride = (bits + 31) / 32 * 4;
    std::vector<std::uint8_t> r(stride, 0);
    for (std::size_t x = 0; x < row.size(); ++x) {
      if (bpp < 8) {
        const std::size_t bit = x * static_cast<std::size_t>(bpp);
        r[bit / 8] |= static_cast<std::uint8_t>(row[x] << (8 - bpp - bit % 8));
      } else {
        PutLE(r, x * static_cast<std::size_t>(bpp / 8), row[x], bpp / 8);
      }
    }
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

}  // namespace strialis::testing

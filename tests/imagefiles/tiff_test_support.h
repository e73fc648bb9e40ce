// Small TIFF files for the imagefiles tests, written with libtiff itself
// (tests/platform/image_fixtures.h): pages of one value pattern, and the
// sample bytes of 16-bit and float pages.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "tests/platform/image_fixtures.h"

namespace strialis::testing {

template <typename T>
Bytes SampleBytes(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  std::size_t i = 0;
  for (T v : values) std::memcpy(&out[sizeof(T) * i++], &v, sizeof(T));
  return out;
}

inline TiffPage MakeTiffPage(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t bps,
                             std::uint16_t photometric, Bytes data,
                             std::uint16_t sample_format = SAMPLEFORMAT_UINT) {
  TiffPage p;
  p.width = w;
  p.height = h;
  p.spp = spp;
  p.bps = bps;
  p.photometric = photometric;
  p.sample_format = sample_format;
  p.data = std::move(data);
  return p;
}

// An 8-bit grey page of w x h whose pixel (x, y) is base + x + w * y.
inline TiffPage GreyPage(std::uint32_t w, std::uint32_t h, int base) {
  Bytes data(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(base + i);
  return MakeTiffPage(w, h, 1, 8, PHOTOMETRIC_MINISBLACK, data);
}

}  // namespace strialis::testing

// Small TIFF files for the imagefiles tests, written with libtiff itself
// (tests/codecs/image_fixtures.h): pages of one value pattern, and the
// sample bytes of 16-bit and float pages.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/codecs/image_fixtures.h"

namespace strialis::testing {

template <typename T>
Bytes SampleBytes(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  std::size_t i = 0;
  for (T v : values) std::memcpy(&out[sizeof(T) * i++], &v, sizeof(T));
  return out;
}

// An 8-bit grey page of w x h whose pixel (x, y) is base + x + w * y.
inline TiffPage GreyPage(std::uint32_t w, std::uint32_t h, int base) {
  Bytes data(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(base + i);
  return MakeTiffPage(w, h, 1, 8, PHOTOMETRIC_MINISBLACK, data);
}

// What libtiff itself reads from one page: its main tags and its samples,
// rows packed (16-bit samples in host order).
struct LibtiffPage {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bps = 0, spp = 0, photometric = 0, sample_format = SAMPLEFORMAT_UINT;
  float xres = 0, yres = 0;
  Bytes data;
};

// All pages of path as libtiff reads them; empty when it cannot open it.
inline std::vector<LibtiffPage> ReadWithLibtiff(const std::string& path) {
  std::vector<LibtiffPage> pages;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    LibtiffPage p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sample_format);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yres);
    const auto line = static_cast<std::size_t>(TIFFScanlineSize(tif));
    p.data.resize(line * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y)
      TIFFReadScanline(tif, p.data.data() + y * line, y, 0);
    pages.push_back(std::move(p));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

template <typename T>
std::vector<T> SamplesOf(const Bytes& data) {
  std::vector<T> out(data.size() / sizeof(T));
  std::memcpy(out.data(), data.data(), out.size() * sizeof(T));
  return out;
}

}  // namespace strialis::testing

// One picture in every way the toolkit's readers take an image: each stored
// layout of the TIFF table in platform/imaging.h and each bitmap format (BMP,
// PNG, JPEG, GIF), all made from one function level(x, y) in [0, 1] drawn at
// a fraction of each sample type's range. Colour layouts hold the grey level
// in all three samples, palettes map their indices to grey, MinIsWhite and
// CMYK store the level inverted: every layout shows the same picture.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/codecs/bmp_fixture.h"
#include "tests/codecs/image_fixtures.h"
#include "tests/codecs/scratch_dir.h"

namespace strialis::testing {

using Level = std::function<double(int x, int y)>;

// Every entry comes from one of the adders below. Only add_tiff sets tiff and page. Only add_tiff
// and add_png fill samples, and only when stored_bits is above 8, so the BMP, JPEG, GIF and 8-bit
// entries carry an empty samples vector.
struct LayoutImage {
  std::string name;
  Bytes file;         // the whole file
  bool tiff = false;  // page is the file's one page, and may go into a stack
  TiffPage page;
  // 8 for layouts read as bytes; 16 or 32 for those read as 16-bit integers
  // (12-bit included) or floats.
  int stored_bits = 8;
  // For deeper layouts, the grey samples a reader must give, row after row.
  std::vector<double> samples;
};

// The sample of an unsigned `bits`-bit type for a level: `fraction` of the
// type's range, but at least one step of it, so that 1-bit images still hold
// the picture.
inline std::uint32_t Quantised(double level, int bits, double fraction) {
  // The largest value of the type, 2^bits - 1: 1 for 1 bit, 255 for 8, 4095 for 12 and 65535 for
  // 16.
  const double top = std::ldexp(1.0, bits) - 1;
  // Worked example with fraction 1/3: at 8 bits the scale is 85, so level 0.5 gives lround(42.5) =
  // 43, since lround rounds halves away from zero. At 1 bit the scale 1/3 is raised to 1, so
  // levels below 0.5 give 0 and levels from 0.5 up give 1.
  return static_cast<std::uint32_t>(std::lround(level * std::max(1.0, top * fraction)));
}

// Floats are not quantised: the level is only scaled, so 0.5 at fraction 1/3 gives about 0.1667,
// rounded once to float.
inline float FloatSample(double level, double fraction) {
  return static_cast<float>(level * fraction);
}

// Packs samples of bits each (MSB first), rows padded to a byte; 16-bit
// samples in host order (as libtiff takes them) unless big_endian (as PNG
// stores them).
inline Bytes PackedRows(int w, int h, int bits, int per_pixel,
                        const std::function<std::uint32_t(int x, int y, int s)>& sample,
                        bool big_endian = false) {
  Bytes out;
  // Bits per row rounded up to whole bytes, e.g. 3 pixels of one 4-bit sample: 12 bits, so (12 +
  // 7) / 8 = 2 bytes.
  const std::size_t row_bytes = (static_cast<std::size_t>(w) * per_pixel * bits + 7) / 8;
  for (int y = 0; y < h; ++y) {
    // Each row starts zeroed because the sub-byte path only ORs bits in; padding bits at the row's
    // end stay 0.
    Bytes row(row_bytes, 0);
    for (int x = 0; x < w; ++x)
      for (int s = 0; s < per_pixel; ++s) {
        const std::uint32_t v = sample(x, y, s);
        // The sample's position counted across the whole row, pixel by pixel and then sample by
        // sample.
        const std::size_t i = static_cast<std::size_t>(x) * per_pixel + s;
        if (bits == 16) {
          const auto w16 = static_cast<std::uint16_t>(v);
          if (big_endian) {
            row[2 * i] = static_cast<std::uint8_t>(w16 >> 8);
            row[2 * i + 1] = static_cast<std::uint8_t>(w16);
          } else {
            // memcpy copies the two bytes in the machine's own order.
            std::memcpy(&row[2 * i], &w16, 2);
          }
        } else if (bits == 8) {
          // Only the low byte of v is kept.
          row[i] = static_cast<std::uint8_t>(v);
        } else {
          // Every depth other than 8 and 16 lands here, 12-bit included. Bits go in from v's most
          // significant bit, e.g. 4-bit sample i = 1 starts at bit 4, which is byte 0 under mask
          // 0x08.
          for (int b = 0; b < bits; ++b)
            if ((v >> (bits - 1 - b)) & 1u) {
              const std::size_t bit = i * bits + b;
              row[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
            }
        }
      }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

inline Bytes FloatRows(int w, int h, int per_pixel,
                       const std::function<float(int x, int y, int s)>& sample) {
  // No row padding: each sample takes 4 bytes, copied in machine order.
  Bytes out(static_cast<std::size_t>(w) * h * per_pixel * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int s = 0; s < per_pixel; ++s) {
        const float v = sample(x, y, s);
        std::memcpy(&out[((static_cast<std::size_t>(y) * w + x) * per_pixel + s) * 4], &v, 4);
      }
  return out;
}

// Entries come out in a fixed order: TIFF layouts, then PNG, BMP, JPEG and GIF. Each entry's file
// bytes are made in memory, except TIFF files, which are written to disk and read back.
inline std::vector<LayoutImage> EveryLayout(int w, int h, const Level& level, double fraction) {
  std::vector<LayoutImage> out;
  // The scratch directory lives only for this call. Every TIFF reuses page.tif, so add_tiff reads
  // each file back before the next one overwrites it.
  ScratchDir dir;
  // q and the lambdas below capture level and fraction by reference, so they are used only inside
  // this call.
  const auto q = [&](int x, int y, int bits) { return Quantised(level(x, y), bits, fraction); };
  const auto deep = [&](int bits) {
    std::vector<double> s;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        s.push_back(bits == 32 ? FloatSample(level(x, y), fraction) : q(x, y, bits));
    return s;
  };
  const auto add_tiff = [&](const std::string& name, TiffPage p, int stored_bits) {
    const std::string path = dir.File("page.tif");
    WriteTiffFile(path, {p});
    LayoutImage image{"TIFF " + name, ReadAll(path), true, p, stored_bits, {}};
    // Integer pages use p.bps rather than stored_bits, so the 12-bit page expects its 12-bit
    // values (scale 4095 * fraction), not values rescaled to 16 bits.
    if (stored_bits > 8) image.samples = deep(stored_bits == 32 ? 32 : p.bps);
    out.push_back(std::move(image));
  };
  const auto grey_page = [&](int bits, int spp, std::uint16_t photometric) {
    // At 16 bits, 1u << 16 still fits in 32 bits, so top is 65535.
    const std::uint32_t top = (1u << bits) - 1;
    TiffPage p = MakeTiffPage(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                              static_cast<std::uint16_t>(spp), static_cast<std::uint16_t>(bits),
                              photometric, PackedRows(w, h, bits, spp, [&](int x, int y, int s) {
                                if (s > 0) return top;  // alpha: opaque
                                const std::uint32_t v = q(x, y, bits);
                                // Min-is-white stores top - v, so a reader that inverts it gets
                                // back the same level as the min-is-black pages.
                                return photometric == PHOTOMETRIC_MINISWHITE ? top - v : v;
                              }));
    if (spp == 2) p.extra_sample = EXTRASAMPLE_UNASSALPHA;
    return p;
  };
  // Depths up to 8 bits are expected to come back as bytes. The 12- and 16-bit pages below are
  // expected at 16.
  for (int bits : {1, 2, 4, 8})
    add_tiff(std::to_string(bits) + "-bit grey", grey_page(bits, 1, PHOTOMETRIC_MINISBLACK), 8);
  add_tiff("8-bit min-is-white", grey_page(8, 1, PHOTOMETRIC_MINISWHITE), 8);
  add_tiff("8-bit grey and alpha", grey_page(8, 2, PHOTOMETRIC_MINISBLACK), 8);
  add_tiff("12-bit grey", grey_page(12, 1, PHOTOMETRIC_MINISBLACK), 16);
  add_tiff("16-bit grey", grey_page(16, 1, PHOTOMETRIC_MINISBLACK), 16);
  add_tiff("16-bit min-is-white", grey_page(16, 1, PHOTOMETRIC_MINISWHITE), 16);
  add_tiff("16-bit grey and alpha", grey_page(16, 2, PHOTOMETRIC_MINISBLACK), 16);
  for (int spp : {1, 2}) {
    TiffPage p = MakeTiffPage(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                              static_cast<std::uint16_t>(spp), 32, PHOTOMETRIC_MINISBLACK,
                              FloatRows(w, h, spp,
                                        [&](int x, int y, int s) {
                                          return s > 0 ? 1.0f : FloatSample(level(x, y), fraction);
                                        }),
                              SAMPLEFORMAT_IEEEFP);
    if (spp == 2) p.extra_sample = EXTRASAMPLE_UNASSALPHA;
    add_tiff(spp == 1 ? "float grey" : "float grey and alpha", p, 32);
  }
  for (int bits : {1, 2, 4, 8}) {
    TiffPage p =
        MakeTiffPage(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1,
                     static_cast<std::uint16_t>(bits), PHOTOMETRIC_PALETTE,
                     PackedRows(w, h, bits, 1, [&](int x, int y, int) { return q(x, y, bits); }));
    const std::uint32_t entries = 1u << bits;
    // The colour map holds all the red entries, then all the green, then all the blue.
    p.colormap.resize(3 * entries);
    for (std::uint32_t c = 0; c < 3; ++c)
      for (std::uint32_t i = 0; i < entries; ++i)
        p.colormap[c * entries + i] = static_cast<std::uint16_t>(i * 65535 / (entries - 1));
    add_tiff(std::to_string(bits) + "-bit palette", p, 8);
  }
  // All colour samples carry the same q value, and a fourth sample is held at top. extra is -1 for
  // three-sample pages. Only bits 8 and 16 are used, which is why top has just those two values.
  const auto colour_page = [&](int bits, int spp, int extra) {
    const std::uint32_t top = bits == 16 ? 65535 : 255;
    TiffPage p = MakeTiffPage(
        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
        static_cast<std::uint16_t>(spp), static_cast<std::uint16_t>(bits), PHOTOMETRIC_RGB,
        PackedRows(w, h, bits, spp,
                   [&](int x, int y, int s) { return s == 3 ? top : q(x, y, bits); }));
    p.extra_sample = extra;
    return p;
  };
  add_tiff("RGB", colour_page(8, 3, -1), 8);
  add_tiff("RGBA", colour_page(8, 4, EXTRASAMPLE_UNASSALPHA), 8);
  add_tiff("premultiplied RGBA", colour_page(8, 4, EXTRASAMPLE_ASSOCALPHA), 8);
  add_tiff("RGB and an unspecified sample", colour_page(8, 4, EXTRASAMPLE_UNSPECIFIED), 8);
  // Three equal 16-bit channels have a mean equal to each channel, so deep(16) holds for the
  // colour pages as well.
  add_tiff("48-bit RGB", colour_page(16, 3, -1), 16);
  add_tiff("64-bit RGBA", colour_page(16, 4, EXTRASAMPLE_UNASSALPHA), 16);
  for (int spp : {3, 4}) {
    TiffPage p = MakeTiffPage(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                              static_cast<std::uint16_t>(spp), 32, PHOTOMETRIC_RGB,
                              FloatRows(w, h, spp,
                                        [&](int x, int y, int s) {
                                          return s == 3 ? 1.0f : FloatSample(level(x, y), fraction);
                                        }),
                              SAMPLEFORMAT_IEEEFP);
    if (spp == 4) p.extra_sample = EXTRASAMPLE_UNASSALPHA;
    add_tiff(spp == 3 ? "float RGB" : "float RGBA", p, 32);
  }
  {
    TiffPage cmyk = MakeTiffPage(
        static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4, 8, PHOTOMETRIC_SEPARATED,
        PackedRows(w, h, 8, 4, [&](int x, int y, int s) { return s < 3 ? 0u : 255 - q(x, y, 8); }));
    add_tiff("CMYK", cmyk, 8);
    // Reuses the 8-bit RGB page's samples and changes only its compression and photometric fields.
    TiffPage ycbcr = colour_page(8, 3, -1);
    ycbcr.compression = COMPRESSION_JPEG;
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    add_tiff("JPEG-compressed YCbCr", ycbcr, 8);
  }

  // PNG.
  const auto add_png = [&](const std::string& name, int color_type, int bits, int stored_bits,
                           int channels) {
    PngDescription d;
    d.width = w;
    d.height = h;
    d.color_type = color_type;
    d.bit_depth = bits;
    const std::uint32_t top = (1u << bits) - 1;
    const Bytes rows = PackedRows(
        w, h, bits, channels,
        [&](int x, int y, int s) {
          // Only colour types that carry an alpha flag have an alpha channel, and it is always the
          // last one.
          const bool alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 && s == channels - 1;
          return alpha ? top : q(x, y, bits);
        },
        true);
    // This division is exact, since PackedRows gives every row the same length.
    const std::size_t row_bytes = rows.size() / static_cast<std::size_t>(h);
    for (int y = 0; y < h; ++y)
      d.rows.emplace_back(rows.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
                          rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));
    if (color_type == PNG_COLOR_TYPE_PALETTE)
      for (std::uint32_t i = 0; i <= top; ++i) {
        // The palette spreads its indices evenly over 0 to 255 in grey, e.g. 1 bit gives 0 and
        // 255.
        const auto g = static_cast<png_byte>(i * 255 / top);
        d.palette.push_back({g, g, g});
      }
    LayoutImage image{"PNG " + name, MakePng(d), false, {}, stored_bits, {}};
    // Every deeper PNG here is 16-bit, so the expected samples use deep(16).
    if (stored_bits > 8) image.samples = deep(16);
    out.push_back(std::move(image));
  };
  for (int bits : {1, 2, 4, 8})
    add_png(std::to_string(bits) + "-bit grey", PNG_COLOR_TYPE_GRAY, bits, 8, 1);
  add_png("16-bit grey", PNG_COLOR_TYPE_GRAY, 16, 16, 1);
  add_png("8-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 8, 2);
  add_png("16-bit grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 16, 2);
  for (int bits : {1, 2, 4, 8})
    add_png(std::to_string(bits) + "-bit palette", PNG_COLOR_TYPE_PALETTE, bits, 8, 1);
  add_png("RGB", PNG_COLOR_TYPE_RGB, 8, 8, 3);
  add_png("48-bit RGB", PNG_COLOR_TYPE_RGB, 16, 16, 3);
  add_png("RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, 8, 4);
  add_png("64-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 16, 16, 4);

  // BMP, rows bottom-up as BMP stores them.
  const auto add_bmp = [&](const std::string& name, int bpp, int bits) {
    BmpDescription d;
    d.width = w;
    d.height = h;
    d.bpp = static_cast<std::uint16_t>(bpp);
    std::vector<std::vector<std::uint32_t>> rows;
    // y runs from the bottom row up, so the first row stored is the picture's last row.
    for (int y = h - 1; y >= 0; --y) {
      std::vector<std::uint32_t> row;
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = q(x, y, bits);
        if (bpp == 24)
          row.insert(row.end(), {v, v, v});
        else if (bpp == 16)
          row.push_back(v << 10 | v << 5 | v);
        else if (bpp == 32)
          row.push_back(v << 16 | v << 8 | v);
        else
          row.push_back(v);
      }
      rows.push_back(row);
    }
    // A 24-bit pixel is three separate 8-bit entries, so it is packed at 8 bits per entry.
    d.data = PackRows(rows, bpp == 24 ? 8 : bpp);
    if (bpp <= 8)
      for (std::uint32_t i = 0; i < (1u << bpp); ++i) {
        // Palettes of 8 bits or fewer use evenly spread greys, e.g. 4 bits gives steps of 17.
        const auto g = static_cast<std::uint8_t>(i * 255 / ((1u << bpp) - 1));
        d.palette.push_back({g, g, g});
      }
    out.push_back({"BMP " + name, MakeBmp(d), false, {}, 8, {}});
  };
  add_bmp("1-bit", 1, 1);
  add_bmp("4-bit", 4, 4);
  add_bmp("8-bit", 8, 8);
  add_bmp("16-bit", 16, 5);
  add_bmp("24-bit", 24, 8);
  add_bmp("32-bit", 32, 8);

  // JPEG and GIF.
  for (int components : {1, 3}) {
    JpegDescription d;
    d.width = w;
    d.height = h;
    d.components = components;
    // One component is written as grey. Three components repeat the same value, as RGB.
    d.in_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    d.quality = 98;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < components; ++c)
          d.pixels.push_back(static_cast<std::uint8_t>(q(x, y, 8)));
    out.push_back({components == 1 ? "JPEG grey" : "JPEG colour", MakeJpeg(d), false, {}, 8, {}});
  }
  GifDescription gif;
  gif.width = w;
  gif.height = h;
  // An identity grey palette (index i is i, i, i), so each pixel's index equals its 8-bit level.
  for (int i = 0; i < 256; ++i)
    gif.palette.push_back(
        {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)});
  GifFrame frame;
  frame.width = w;
  frame.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) frame.pixels.push_back(static_cast<std::uint8_t>(q(x, y, 8)));
  gif.frames = {frame};
  out.push_back({"GIF", MakeGif(gif), false, {}, 8, {}});
  return out;
}

// Stripes along the display angle deg (counter-clockwise from the horizontal,
// up positive), levels 0 to 1.
inline Level StripeLevels(double deg, double period) {
  return [=](int x, int y) {
    // The angle is recomputed on each call from deg, which is captured by value, so the returned
    // Level can outlive this call.
    const double a = deg * 3.141592653589793 / 180;
    // Distance along the direction of (sin a, cos a), counted in periods. At deg 0 it is y /
    // period, so the level changes only down the rows and each row is constant.
    const double phase = (x * std::sin(a) + y * std::cos(a)) / period;
    // The level runs from 0 to 1, e.g. 0.5 wherever the phase is a whole number, such as at (0,
    // 0).
    return 0.5 + 0.5 * std::sin(2 * 3.141592653589793 * phase);
  };
}

}  // namespace strialis::testing

// The imaging service of the platform layer: recognises an encoded image by
// its signature, decodes it with the matching codec into the layouts of
// bitmap.h, and saves bitmaps as BMP, PNG or TIFF. Callers never see a codec
// library.
//
// What each source becomes. Image code reads the index byte of an 8-bit
// indexed bitmap as its grey level and splits the other layouts into their
// blue, green and red bytes, so every rule keeps the picture's grey levels:
//
//   BMP   see bmp_codec.h: 8-bit (and RLE8) kIndexed8 with its palette;
//         1/2/4-bit and RLE4 through the palette into kRgb24; 16/24-bit
//         kRgb24; 32-bit kRgb32, or kArgb32 with an alpha mask.
//   PNG   grey of any depth: kIndexed8 with the grey palette, the index byte
//         being the grey level (1/2/4-bit scaled so the top value is 255).
//         Grey + alpha: kArgb32 with blue = green = red = grey. 8-bit
//         palette: kIndexed8, indices kept, palette attached. 1/2/4-bit
//         palette: through the palette into kRgb24. RGB: kRgb24. RGBA:
//         kArgb32. tRNS only ever becomes alpha (palette alphas, or an alpha
//         channel for RGB and low-depth palettes). Interlaced images are
//         decoded whole. Gamma and colour profiles are ignored.
//   JPEG  grey: kIndexed8 with the grey palette. YCbCr and RGB: kRgb24.
//         CMYK and YCCK: converted to kRgb24 (naive, R = C'K'/255 on the
//         inverted samples Adobe writes). A stream that ends inside its image
//         data fails; a missing end marker after complete data does not.
//   GIF   the first frame on its logical screen (widened if the frame
//         reaches past it), background index elsewhere: kIndexed8 with the
//         frame's palette (local, else global), the transparent index given
//         alpha 0. Later frames are never read.
//   TIFF  page 0 (any page through DecodeTiffPageRows). Grey (MinIsBlack/MinIsWhite)
//   1/2/4/8/16-bit:
//         kIndexed8 grey. Grey + alpha: kArgb32. Palette 8-bit: kIndexed8
//         with the colour map; 1/2/4-bit through it into kRgb24. RGB 8/16-bit:
//         kRgb24, with an alpha extra sample kArgb32 (associated alpha divided
//         out). Anything else libtiff can read (YCbCr, CMYK, LAB, separate
//         planes) arrives through its RGBA reader as kRgb24 or kArgb32.
//         Float and signed samples are refused. Orientation tags are ignored.
//   All   16-bit samples keep their high byte. A file of fewer bytes than its
//         header's image can be coded in (see image_limits.h) is refused
//         before any pixel memory is taken.
//
// Deeper samples. A 16-bit PNG keeps its 16 bits through DecodePng16
// (png_codec.h): grey and grey + alpha kGray16, RGB and RGBA kRgba64, alpha
// dropped or kept as stored. TIFF pages keep theirs through the stored-format
// decoder below. The tags are those of stored_pixels.h.
//
// Stored-format TIFF pages (tiff_pages.h) keep what a file stores instead of
// reducing it to 8 bits. Samples are read through libtiff, so strips or
// tiles; no, LZW, Deflate, PackBits or JPEG compression; either byte order;
// chunky or planar samples all give the same pixels. Tags by stored layout:
//
//   Grey (MinIsBlack/MinIsWhite), unsigned 1-8 bit  kGray8; depths below 8
//                                                   scaled so the top is 255
//   Grey, unsigned 9-16 bit                         kGray16, values as stored
//                                                   (12-bit stays 0..4095)
//   Grey MinIsBlack, 32-bit IEEE float              kGray32Float
//   Palette, 1/2/4/8-bit                            kIndexed8: the indices,
//                                                   colour map not applied
//   RGB 8-bit, 3 samples                            kRgb24 (red first)
//   RGB 8-bit, 4th sample unassociated alpha        kBgra32
//   RGB 8-bit, 4th sample associated alpha          kPbgra32
//   RGB 8-bit, 4th sample unspecified               kBgr32 (fourth byte 255)
//   RGB 16-bit, with or without alpha               kRgba64 (alpha 65535
//                                                   when there is none)
//   RGB 32-bit IEEE float, 3 samples or more        kRgb96Float (samples
//                                                   after the third dropped)
//   YCbCr, CMYK, CIELab... (libtiff's RGBA reader)  kBgr24; kPbgra32 with alpha
//   Anything else: signed or 32-bit integers,       kUnsupported
//   64-bit float, 16-bit palettes, 1/2/4-bit RGB,
//   packed depths in planar files
//
// MinIsWhite integer samples are inverted (top value minus sample). Samples
// after the grey one (alpha) are dropped. Orientation tags are ignored.
// kGray16 and kRgba64 samples are uint16_t, float samples float, in host byte
// order.
//
// Saving: BMP keeps the bitmap's format (bmp_codec.h). PNG and TIFF write
// kIndexed8 with the grey palette as 8-bit grey, other kIndexed8 and
// kIndexed1 as palette images, kRgb24 and kRgb32 as RGB, and the alpha
// formats as RGBA unless every pixel is opaque, then as RGB (premultiplied
// pixels are stored straight in PNG, as associated alpha in TIFF). Every
// encoding records 96 dpi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/bitmap.h"
#include "codecs/byte_source.h"
#include "codecs/row_sink.h"

namespace strialis::platform {

enum class ImageFileFormat { kUnknown, kBmp, kPng, kJpeg, kGif, kTiff };

// The format named by the first bytes of an encoded image (its signature).
ImageFileFormat SniffImageFormat(const unsigned char* head, std::size_t n);

// Decodes an encoded image of any supported format, pushing its rows into
// sink. False when the format is unknown or the data cannot be decoded.
bool DecodeImageRows(ByteSource& source, const RowSink& sink);
// The same from a file: a path that is missing or is not a regular file
// (folder, FIFO, device) fails without blocking.
bool DecodeImageFileRows(const std::string& path, const RowSink& sink);
// Any page of a TIFF, the one whose directory lies at directory (as
// TiffPageReader::PageOffset finds it), by the rules of page 0 above: every
// page of a stack is read as a one-page file of it would be.
bool DecodeTiffPageRows(ByteSource& source, std::uint64_t directory, const RowSink& sink);
// Whole-bitmap forms; none on failure.
std::optional<Bitmap> DecodeImage(ByteSource& source);
std::optional<Bitmap> DecodeImageFile(const std::string& path);

// Encodes a bitmap into memory (BMP, PNG or TIFF); empty on failure.
std::vector<unsigned char> EncodeImage(const Bitmap& bitmap, ImageFileFormat format);
// Saves a bitmap at path (replacing any file) in the given encoding. False for
// an empty bitmap, an unsupported format or a write error; a refused bitmap
// leaves any existing file alone and a failed write leaves no partial file.
bool SaveImage(const Bitmap& bitmap, const std::string& path, ImageFileFormat format);

}  // namespace strialis::platform

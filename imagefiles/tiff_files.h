// TIFF import and export: readers that sort each page by the pixel format it
// stores (platform/tiff_pages.h) into flat containers, nested grids and
// buffers, multi-page readers that go through 8-bit planes, and writers of
// 8-bit, 16-bit and RGB pages, single or multi-page.
//
// Result codes (Type): 200 grey bytes, 201 integer grey levels, 202 float
// grey levels, 210 colour image; 300, 301, 302, 310 the same for a volume.
// 8-bit planes of 16-bit or float data are the min-max conversions of
// containers/type_conversions.h.
//
// Errors: TiffToFDA reports every failure as false. The other readers return
// their failure value for a missing file, and throw TiffDecodeError for a
// file that is no TIFF, cannot be opened or read, or is damaged or hostile
// (pages past the pixel ceiling or larger than the file can hold).
#pragma once

#include <memory>
#include <string>

#include "containers/grids.h"
#include "containers/models.h"
#include "imagefiles/write_error.h"
#include "codecs/tiff_pages.h"

namespace strialis {

// The one error the TIFF readers let reach their caller.
using TiffDecodeError = platform::TiffError;

// ---- readers -------------------------------------------------------------

// Loads fn into the containers by the tag of its pages and sets Type; false,
// Type unchanged, when the file is missing, no TIFF, damaged, has no page or
// a tag that is not sorted. One page (containers resized to it):
//   kIndexed8, kGray8         IM = IR = IG = IB = the bytes (no palette)  200
//   24- and 32-bit colour     IR, IG, IB the first three bytes, IM mean   210
//   kRgba64                   II = (r + g + b) / 3, alpha dropped; IR =
//                             F2ItoF2UC(II), IG = IB = IM = IR            201
//   kGray16                   II = the samples; 8-bit planes as above    201
//   kGray32Float              IF = samples truncated toward zero; IR =
//                             F2FtoF2UC(IF), copies                       202
// Two or more pages (volumes resized to W x H x Z by page 0; every page
// must have page 0's size and tag, else false):
//   kIndexed8, kGray8         VUC = the bytes                             300
//   24- and 32-bit colour     VUCR, VUCG, VUCB, VUC their mean            310
//   kGray16                   VI, VUC = F3ItoF3UC(VI)                     301
//   kGray32Float              VF as stored, VUC = F3FtoF3UC(VF)           302
bool TiffToFDA(const std::string& fn, F2DTModel<unsigned char>& IM, F2DTModel<unsigned char>& IR,
               F2DTModel<unsigned char>& IG, F2DTModel<unsigned char>& IB, F2DTModel<int>& II,
               F2DTModel<float>& IF, F3DTModel<unsigned char>& VUC, F3DTModel<int>& VI,
               F3DTModel<float>& VF, F3DTModel<unsigned char>& VUCR, F3DTModel<unsigned char>& VUCG,
               F3DTModel<unsigned char>& VUCB, int& Type);

// Sorts one decoded page as the single-page table of TiffToFDA, except that
// kRgba64 is refused (false). The four 8-bit planes are reallocated at
// W x H; II and IF only by the tags that fill them.
bool BitmapSourceToFDA(const platform::BitmapSource& bitmapSource, F2DTModel<unsigned char>& IM,
                       F2DTModel<unsigned char>& IR, F2DTModel<unsigned char>& IG,
                       F2DTModel<unsigned char>& IB, F2DTModel<int>& II, F2DTModel<float>& IF,
                       int& Type);

// Number of pages of the TIFF fn; 0 when the file is missing.
int TiffMPGetZ(const std::string& fn);
// W and H of page 0 and Z the page count (all 0 for a file without pages);
// false when the file is missing.
bool TiffMPGetWHZ(const std::string& fn, int& W, int& H, int& Z);

// Page `number` of fn, clamped to the pages present (the clamped value is
// written back), split into 8-bit planes as BmpToV2UC splits a bitmap: IMR
// the first byte of a colour pixel (blue), IM the mean. 16-bit grey pages give
// their high byte, float and unsupported pages zero planes. Returns the page
// count, -10 when the page is 16-bit grey, 0 for a missing file or a file
// without pages.
int TiffMPToV2UC(const std::string& fn, int& number, V2UC& IM, V2UC& IMR, V2UC& IMG, V2UC& IMB);
// The grey planes of all pages (as TiffMPToV2UC gives them) as a volume; no
// planes for a missing file, fewer than two pages, or pages of different
// sizes.
V3UC TiffMPToV3UC(const std::string& fn);
// The grey planes of all pages in one new buffer, page after page, each
// W x H (element (z x H + y) x W + x); Z the page count. Null for a missing
// file, fewer than two pages or pages of different sizes.
std::unique_ptr<int[]> TiffMPToI(const std::string& fn, int& W, int& H, int& Z);
// The same for nbim pages from nbimstart. Z is first the page count; a range
// past the last page is moved back to end there, and one that then starts
// before page 0 becomes the whole file. Z ends as the number of pages read.
// Null when the range holds no page.
std::unique_ptr<int[]> TiffMPToI(const std::string& fn, int& W, int& H, int& Z, int nbimstart,
                                 int nbim);
// All pages of a multi-page float file into I (W x H x Z); false for a
// missing file, fewer than two pages or a page 0 that is not kGray32Float.
bool TiffMPToF3F(const std::string& fn, F3DTModel<float>& I);

// Page 0 as a grid when it is 16-bit grey; a grid without rows otherwise.
V2I TiffToV2I(const std::string& fn);
// Page 0 as a grid when it is float grey, each sample widened: negative
// values become 0.0, infinity the largest float; others, NaN included, pass.
V2D TiffToV2D(const std::string& fn);

// ---- writers -------------------------------------------------------------
// Each writes fn (replacing any file) with LZW-compressed pages at 96 dpi
// and returns true; false, writing nothing, for an empty or ragged input;
// throws ImageWriteError when the file cannot be created or written.
// kGray16 samples are the low 16 bits of each int read as unsigned: 70000 is
// stored as 4464, -1 as 65535.

// One kGray8 page.
bool F2UCToTif(const F2DTModel<unsigned char>& I, const std::string& fn);
// One kGray16 page.
bool F2IToTif(const F2DTModel<int>& I, const std::string& fn);
// One kGray16 page of F2FtoF2I(I) (truncated, saturated).
bool F2FToTif(const F2DTModel<float>& I, const std::string& fn);
// One kGray16 page of a grid whose rows all have the same length.
bool V2IToTiff16bits(const V2I& I, const std::string& fn);
// One kGray8 page per plane.
bool F3UCToTif(const F3DTModel<unsigned char>& I, const std::string& fn);
// One kRgb24 page per plane, IR the red sample; the three volumes must have
// equal sizes.
bool F3UCToTif(const F3DTModel<unsigned char>& IR, const F3DTModel<unsigned char>& IG,
               const F3DTModel<unsigned char>& IB, const std::string& fn);
// One kGray16 page per plane.
bool F3IToTif(const F3DTModel<int>& I, const std::string& fn);
// One kGray16 page per plane of F3FtoF3I(I).
bool F3FToTif(const F3DTModel<float>& I, const std::string& fn);
// One grey kRgb24 page (three equal samples) per plane, W and H from plane
// 0. Catches nothing: an empty or ragged volume throws
// std::invalid_argument, a write error ImageWriteError.
bool V3UCToTiffMP(const V3UC& I, const std::string& fn);

}  // namespace strialis

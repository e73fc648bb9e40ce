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

#include <string>

#include "containers/grids.h"
#include "containers/models.h"
#include "platform/tiff_pages.h"

namespace strialis {

// The one error the TIFF readers let reach their caller.
using TiffDecodeError = platform::TiffError;

// Number of pages of the TIFF fn; 0 when the file is missing.
int TiffMPGetZ(const std::string& fn);

// Page `number` of fn, clamped to the pages present (the clamped value is
// written back), split into 8-bit planes as BmpToV2UC splits a bitmap: IMR
// the first byte of a colour pixel (blue), IM the mean. 16-bit grey pages give
// their high byte, float and unsupported pages zero planes. Returns the page
// count, -10 when the page is 16-bit grey, 0 for a missing file or a file
// without pages.
int TiffMPToV2UC(const std::string& fn, int& number, V2UC& IM, V2UC& IMR, V2UC& IMG, V2UC& IMB);

}  // namespace strialis

// RAW volumes and image stacks. A RAW file is the voxels alone, plane after
// plane, row after row ([z][y][x] at (z x H + y) x W + x): unsigned bytes,
// unsigned 32-bit or 64-bit doubles, little-endian. Its dimensions travel in
// its name, whose last three "-" fields are W, H and Z (scan-256-128-64.raw),
// and its voxel type follows from its length. A stack is a folder of images,
// one plane each.
//
// Volumes are refused (empty result, false) past the pixel ceiling of
// platform/image_limits.h, counted over all voxels, before anything is
// allocated.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "containers/grids.h"
#include "containers/models.h"
#include "imagefiles/write_error.h"

namespace strialis {

// The size a RAW volume's name gives: the last three "-" fields of the name
// without its extension are W, H and Z (scan-256-128-64.raw), and the volume's
// own name must come before them (256-128-64.raw gives none). Fields are
// decimal digits only, read the same whatever the locale; none when a field
// is empty or holds anything else. The sizes are not checked here: 0 and
// sizes past any reader's limits come back as they are for the reader to
// refuse.
struct RawNameSize {
  std::int64_t W = 0, H = 0, Z = 0;
};
// A field past int32, which no reader can hold, reads as this value whatever
// its digits: every size check refuses it, the parse cannot overflow however
// long the field, and a product of two fields still fits 64 bits.
inline constexpr std::int64_t kRawNameFieldCeiling = std::int64_t{INT32_MAX} + 1;
std::optional<RawNameSize> RawSizeFromName(const std::string& path);

// Bytes per voxel of the file fnIN for a W x H x Z volume: its length divided
// by W x H x Z, the fraction dropped. 0 when the file is missing or a
// dimension is not positive.
int RawType(const std::string& fnIN, int W, int H, int Z);
// The same with W, H, Z taken from the name (RawSizeFromName): 0 also when
// the name gives no size or a size past int32.
int RawType(const std::string& fnIN);

// The byte volume of fnIN, which must have RawType 1 (extra bytes ignored);
// no planes otherwise. A file that shrinks while it is read leaves the rest 0.
V3UC RawToV3UC(const std::string& fnIN, int W, int H, int Z);
V3UC RawToV3UC(const std::string& fnIN);
// The unsigned 32-bit volume of fnIN, which must have RawType 4.
V3UI RawToV3UI(const std::string& fnIN, int W, int H, int Z);
V3UI RawToV3UI(const std::string& fnIN);

// Writes the volume's voxels (W, H from plane 0, Z planes) to fnOUT or, with
// indicWHZ, to <folder of fnOUT>/<name of fnOUT>-W-H-Z.raw, replacing any
// file. True when written; false, writing nothing, for an empty volume or one
// whose planes and rows are not all W x H; throws ImageWriteError when the
// file cannot be created or written.
bool V3UCToRaw(const V3UC& IM, const std::string& fnOUT, bool indicWHZ);
// 32-bit little-endian voxels.
bool V3UIToRaw(const V3UI& IM, const std::string& fnOUT, bool indicWHZ);
// 8-byte little-endian doubles (which the readers here do not take).
bool V3DToRaw(const V3D& IM, const std::string& fnOUT, bool indicWHZ);

// Resizes I to W x H x Z, then reads W x H x Z bytes of fn into it whatever
// the file's length (voxels past the end of a short file are 0). False when
// the file is missing or cannot be opened, and, before resizing, for a size
// past the pixel ceiling.
bool RawToF3UC(const std::string& fn, int W, int H, int Z, F3DTModel<unsigned char>& I);

// The grey planes (BmpToV2UC, chan 3) of the ".bmp", ".tif" and ".TIF" files
// (case as written) of a folder: dir itself when it ends in "/", else the
// folder of the file dir names. Files are taken in name order (byte
// value), since folder order is arbitrary. No planes when the folder holds no
// image, an image cannot be decoded, or the images differ in size.
V3UC BmpListToV3UC(const std::string& dir);

// Writes plane z as the grey 24-bit BMP <folder of _dir>/<BaseName><z>.bmp,
// z with at least four digits (slice0000.bmp ... slice10000.bmp); each plane
// is cut or padded with 0 to plane 0's size. Failed writes are skipped; true.
bool V3UCToBmpList(const V3UC& I, const std::string& _dir, const std::string& BaseName);

}  // namespace strialis

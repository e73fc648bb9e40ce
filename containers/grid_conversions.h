// Conversions between nested-vector grids: element types, real to complex, the
// stretches to 8-bit for display and the 1D vector difference; each returns a
// new grid, empty on a mismatch. Complex parts are in complex_parts.h.
#pragma once

#include "containers/grids.h"

namespace strialis {

// Shapes. W is the length of the first row (of the first plane), H the number
// of rows (of the first plane), Z the number of planes; a source with a row
// shorter than W, or a plane with fewer than H rows, is malformed and gives an
// empty result everywhere below.
//
// Element-type conversions give an empty grid when W, H or Z is 0. The
// stretches keep the source's W x H (x Z) instead, so H empty rows give H
// empty rows; ToV3UC of a V3D is the exception and behaves like the former.

// Element-wise A - B; a copy of A when either is empty or the lengths differ.
VD operator-(const VD& A, const VD& B);

VD ToVD(const VI& I);
VD ToVD(const VUC& I);
// (Ir[i], Ii[i]); empty when Ir is empty or the lengths differ.
VCX ToVCX(const VD& Ir, const VD& Ii);
VCX ToVCX(const VD& Ir);
// Stretch of the double range to 0..255; see ToV2UC.
VUC ToVUC(const VD& I);

V2I ToV2I(const V2UC& I);
V2D ToV2D(const V2UC& I);
V2D ToV2D(const V2I& I);
V2CX ToV2CX(const V2UC& I);
V2CX ToV2CX(const V2D& I);
// (Ir[y][x], Ii[y][x]); empty when Ir is empty or Ii differs in W or H.
V2CX ToV2CX(const V2UC& Ir, const V2UC& Ii);
V2CX ToV2CX(const V2D& Ir, const V2D& Ii);

// Clamp to 0..255 and truncate, without stretching; NaN gives 0.
V2UC ToV2UC_no_normalization(const V2D& I);

// Double form: ((v - min) * 255) / (max - min), multiplied then divided in
// double and truncated, so 0.0 and 1.1 give 0 and 254 (the flat F2DtoF2UC,
// which precomputes the scale, gives 255). NaN takes no part in the range and
// gives 0; a constant grid gives zeros.
V2UC ToV2UC(const V2D& I);
// Integer form: ((v - min) * 255) / (max - min) with truncating division. It is
// evaluated in 64 bits, so ranges of any int width stretch correctly.
V2UC ToV2UC(const V2I& I);
// Integer form with min and max taken only where Mask is non-zero, applied to
// every element and clamped to 0..255. No masked element, or a mask smaller
// than I, gives zeros and an empty grid respectively.
V2UC ToV2UCwithMask(const V2I& I, const V2UC& Mask);
// 8-bit form: stretches the byte range to 0..255 in integer arithmetic.
V2UC Rescale(const V2UC& I);

V3I ToV3I(const V3UC& I);
V3D ToV3D(const V3UC& I);
V3CX ToV3CX(const V3UC& I);
V3CX ToV3CX(const V3D& I);
// Integer form as ToV2UC; a constant volume gives zeros of the full size.
V3UC ToV3UC(const V3I& I);
// Double form as ToV2UC, clamped to 0..255; a constant volume (or one without
// a number) gives an empty volume.
V3UC ToV3UC(const V3D& I);
V3UC Rescale(const V3UC& I);

}  // namespace strialis

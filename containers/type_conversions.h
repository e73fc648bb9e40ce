// Element-type conversions between flat containers of one shape (F2DTModel,
// F3DTModel, FDTModel to bytes), DoubletoFloat, and the in-place NormEntre0et1
// and CorrMoy. Complex parts are in complex_parts.h.
#pragma once

#include "containers/compx.h"
#include "containers/models.h"

namespace strialis {

// Every conversion resizes R to I's dimensions (releasing R's old buffer),
// writes every element of R from the same index of I, and returns true.
//
// Rules by destination:
// - wider type: the exact value; int to float rounds to the nearest float.
// - CompX: (v, 0.0).
// - int: saturated to the int range, then truncated toward zero; NaN gives 0.
// - float: DoubletoFloat.
// - unsigned char: min-max stretch. min and max over I (NaN skipped),
//   scale = 255 / (max - min) in double (rounded to single precision for float
//   sources), output (v - min) * scale truncated, so the maximum can land on
//   254. A constant image gives zeros; NaN elements give 0.

bool F2UCToF2I(const F2DTModel<unsigned char>& I, F2DTModel<int>& R);
bool F2UCtoF2F(const F2DTModel<unsigned char>& I, F2DTModel<float>& R);
bool F2UCToF2D(const F2DTModel<unsigned char>& I, F2DTModel<double>& R);
bool F2UCToF2CX(const F2DTModel<unsigned char>& I, F2DTModel<CompX>& R);
bool F2ItoF2UC(const F2DTModel<int>& I, F2DTModel<unsigned char>& R);
bool F2ItoF2F(const F2DTModel<int>& I, F2DTModel<float>& R);
bool F2ItoF2D(const F2DTModel<int>& I, F2DTModel<double>& R);
bool F2FtoF2UC(const F2DTModel<float>& I, F2DTModel<unsigned char>& R);
bool F2FtoF2I(const F2DTModel<float>& I, F2DTModel<int>& R);
bool F2FtoF2D(const F2DTModel<float>& I, F2DTModel<double>& R);
bool F2DtoF2UC(const F2DTModel<double>& I, F2DTModel<unsigned char>& R);
bool F2DtoF2I(const F2DTModel<double>& I, F2DTModel<int>& R);
bool F2DtoF2F(const F2DTModel<double>& I, F2DTModel<float>& R);
bool F2DToF2CX(const F2DTModel<double>& I, F2DTModel<CompX>& R);

// Volumes count their elements in 64 bits, so any volume a Resize accepted
// converts whole.
bool F3UCToF3I(const F3DTModel<unsigned char>& I, F3DTModel<int>& R);
bool F3UCtoF3F(const F3DTModel<unsigned char>& I, F3DTModel<float>& R);
bool F3UCToF3D(const F3DTModel<unsigned char>& I, F3DTModel<double>& R);
bool F3UCToF3CX(const F3DTModel<unsigned char>& I, F3DTModel<CompX>& R);
bool F3ItoF3UC(const F3DTModel<int>& I, F3DTModel<unsigned char>& R);
bool F3ItoF3F(const F3DTModel<int>& I, F3DTModel<float>& R);
bool F3ItoF3D(const F3DTModel<int>& I, F3DTModel<double>& R);
bool F3FtoF3UC(const F3DTModel<float>& I, F3DTModel<unsigned char>& R);
bool F3FtoF3I(const F3DTModel<float>& I, F3DTModel<int>& R);
bool F3FtoF3D(const F3DTModel<float>& I, F3DTModel<double>& R);
bool F3DtoF3UC(const F3DTModel<double>& I, F3DTModel<unsigned char>& R);
bool F3DtoF3I(const F3DTModel<double>& I, F3DTModel<int>& R);
bool F3DtoF3F(const F3DTModel<double>& I, F3DTModel<float>& R);

// 1D min-max stretch to bytes, as F2DtoF2UC.
bool FDtoFUC(const FDTModel<double>& I, FDTModel<unsigned char>& R);

// Nearest float; beyond the float range (infinities included) the largest
// float of the same sign, never infinity. NaN stays NaN.
float DoubletoFloat(double dValue);

// Stretches I in place to [0, 1] by (v - min) / (max - min). Returns false and
// leaves I unchanged when there is nothing to stretch: no elements, a constant
// image, or a range that is not a finite number (an infinite element). See also
// CorrMoy.
bool NormEntre0et1(F2DTModel<double>& I);

// Subtracts the mean (summed in buffer order, in double) from every element.
// Returns false and leaves I unchanged for an image without elements.
bool CorrMoy(F2DTModel<double>& I);

}  // namespace strialis

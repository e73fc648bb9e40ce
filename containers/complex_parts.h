// Splitting complex data into real part, imaginary part or modulus, and the
// range of the real parts, for every container that holds CompX: flat images
// and volumes, chunked volumes and nested-vector grids.
#pragma once

#include "containers/compx.h"
#include "containers/grids.h"
#include "containers/models.h"
#include "containers/super_model.h"

namespace strialis {

// Flat and chunked forms: R is resized to I's dimensions and element i of R comes from
// element i of I; they return true. The modulus is sqrt(Re*Re + Im*Im) taken
// directly, so parts beyond about 1e154 overflow to infinity.
bool GetRe(const F2DTModel<CompX>& I, F2DTModel<double>& R);
bool GetIm(const F2DTModel<CompX>& I, F2DTModel<double>& R);
bool GetMod(const F2DTModel<CompX>& I, F2DTModel<double>& R);
bool GetRe(const F3DTModel<CompX>& I, F3DTModel<double>& R);
bool GetIm(const F3DTModel<CompX>& I, F3DTModel<double>& R);
bool GetMod(const F3DTModel<CompX>& I, F3DTModel<double>& R);
bool GetRe(const SuperF3DTModel<CompX>& I, SuperF3DTModel<double>& R);
bool GetIm(const SuperF3DTModel<CompX>& I, SuperF3DTModel<double>& R);
bool GetMod(const SuperF3DTModel<CompX>& I, SuperF3DTModel<double>& R);

// Nested forms return a new grid of the same shape; an empty source (W or H
// of 0), or a grid with a row shorter than its first, gives an empty result.
VD GetRe(const VCX& I);
VD GetIm(const VCX& I);
VD GetMod(const VCX& I);
V2D GetRe(const V2CX& I);
V2D GetIm(const V2CX& I);
V2D GetMod(const V2CX& I);

// Smallest and largest real part; imaginary parts and NaN real parts are
// ignored. With no element VMIN stays 1.7976931348623157e+308 and VMAX its
// negative. Always returns true.
bool GetMinMaxCompX(const F2DTModel<CompX>& I, double& VMIN, double& VMAX);
bool GetMinMaxCompX(const F3DTModel<CompX>& I, double& VMIN, double& VMAX);
bool GetMinMaxCompX(const SuperF3DTModel<CompX>& I, double& VMIN, double& VMAX);

}  // namespace strialis

// Colour as one grey level plus a factor per channel (RGBNVGConvert,
// NVGRGBConvert), and the three operations of the logarithmic image processing
// (LIP) model on grey values of range 255.
#pragma once

#include "containers/models.h"

namespace strialis {

// Grey level L = integer part of the channel mean m and, per channel c, the
// factor (256c - m^2) / (256m - m^2), raised to 0 when negative. Black and
// white get factors of 1. Always true.
bool RGBNVGConvert(unsigned char IR, unsigned char IG, unsigned char IB, unsigned char& L,
                   double& FR, double& FG, double& FB);
// Plane form: false, with nothing changed, when IG or IB differs in size from
// IR; otherwise L, FR, FG, FB are resized to IR's size and filled.
bool RGBNVGConvert(const F2DTModel<unsigned char>& IR, const F2DTModel<unsigned char>& IG,
                   const F2DTModel<unsigned char>& IB, F2DTModel<unsigned char>& L,
                   F2DTModel<double>& FR, F2DTModel<double>& FG, F2DTModel<double>& FB);

// Back to channels: each is the integer part of l*F - (F - 1)*l^2/256, held
// to 0..255 (a negative or NaN factor gives 0 rather than an undefined byte).
void NVGRGBConvert(unsigned char L, double FR, double FG, double FB, unsigned char& IR,
                   unsigned char& IG, unsigned char& IB);
// Plane form: false, with nothing changed, when a factor plane differs in size
// from L; otherwise IR, IG, IB are resized to L's size and filled.
bool NVGRGBConvert(const F2DTModel<unsigned char>& L, const F2DTModel<double>& FR,
                   const F2DTModel<double>& FG, const F2DTModel<double>& FB,
                   F2DTModel<unsigned char>& IR, F2DTModel<unsigned char>& IG,
                   F2DTModel<unsigned char>& IB);

// LIP scalar multiplication 255 - 255 (1 - val/255)^L; val of 0 is taken as
// 0.1 and 255 as 254.9, so the result never sticks at the range ends.
double LIPScale(double val, double L);
// LIP addition val + val2 - val*val2/255.
double LIPAdd(double val, double val2);
// LIP subtraction (val - val2) * 255 / (255 - val2), or 0 when val2 > val.
// Both at 255 gives NaN.
double LIPSub(double val, double val2);

}  // namespace strialis

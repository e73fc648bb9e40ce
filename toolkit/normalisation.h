// Local soft extrema of 8-bit images, power means over a box window read from
// integral images, and the local min-max normalisation that stretches every
// pixel between them. The pseudo-morphological filters use the same extrema.
#pragma once

#include "containers/models.h"

namespace strialis {

// Soft window maximum: the integer part of the power mean (mean of v^power)^(1/power)
// over the window of (2a+1) x (2b+1) pixels centred on each pixel, cut at the
// borders. a and b are used as the two-size box filter limits them (0 to W-1,
// H-1). A power below 1 is taken as 1, the plain mean. R is resized to I's size.
void LocalPowerMax(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power, int a,
                   int b);
// Soft window minimum: 255 minus the soft maximum of the complements 255 - v.
void LocalPowerMin(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power, int a,
                   int b);

// Stretches each pixel between its local soft minimum and maximum to 0..255.
// tvw and tvh below 1 become 1, then each is held below its image side.
// Always true.
bool MinMaxNormalisation(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power,
                         int tvw, int tvh);
// The same with one half-width for both axes.
bool MinMaxNormalisation(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power,
                         int tv);
// The same with power 6.
bool MinMaxNormalisation(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int tv);

}  // namespace strialis

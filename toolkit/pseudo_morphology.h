// Pseudo-morphology on 8-bit images: dilation, erosion, closing and opening
// in which the window extrema are the soft power-mean extrema of
// normalisation.h, so the cost does not depend on the window size.
#pragma once

#include "containers/models.h"

namespace strialis {

// Window half-widths of all four filters: tvw below 1 becomes 1, tvh below 1
// becomes tvw, then each is held below its image side. The power is not
// checked; below 1 it acts as 1 (plain means). R is resized to I's size; R may
// be I itself. All four return true.

// Soft window maximum, LocalPowerMax: bright structures grow, dark ones shrink.
bool PseudoErosionBoxFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                            int power, int tvw, int tvh);
// Soft window minimum, LocalPowerMin: dark structures grow.
bool PseudoDilatationBoxFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                               int power, int tvw, int tvh);
// PseudoDilatationBoxFilter, then PseudoErosionBoxFilter of its result.
bool PseudoFermetureBoxFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                              int power, int tvw, int tvh);
// PseudoErosionBoxFilter, then PseudoDilatationBoxFilter of its result.
bool PseudoOuvertureBoxFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                              int power, int tvw, int tvh);

}  // namespace strialis

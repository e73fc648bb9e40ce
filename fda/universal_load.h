// The universal FDA loader: reads any 2D or 3D FDA file by the code in its
// header and always delivers 8-bit planes for display (min-max stretched for
// the wider element types, real parts for complex data).
#pragma once

#include <string>

#include "containers/compx.h"
#include "containers/models.h"

namespace strialis {

// Loads the codes 200-204, 210 and 300-303. A 2D file ends in the grey plane
// I2UC, copied into I2UCR, I2UCG and I2UCB (for 210 these are the file's own
// planes); a 3D file ends in VUC. The element-type container of the code (I2I,
// I2F, I2D, I2CX, VI, VF, VD) receives the file's values; for 204 I2D also
// receives the real parts. Loader results are not examined: the conversion
// runs on whatever the container holds. Returns the code as read, also for a
// code it does not handle (which loads nothing); 0 when the file cannot be read.
int UniversalLoad(const std::string& fn, F2DTModel<unsigned char>& I2UC, F2DTModel<int>& I2I,
                  F2DTModel<float>& I2F, F2DTModel<double>& I2D, F2DTModel<CompX>& I2CX,
                  F2DTModel<unsigned char>& I2UCR, F2DTModel<unsigned char>& I2UCG,
                  F2DTModel<unsigned char>& I2UCB, F3DTModel<unsigned char>& VUC,
                  F3DTModel<int>& VI, F3DTModel<float>& VF, F3DTModel<double>& VD);

// The same, also for 304 (VCX, real parts into VD) and 310 (VUCR, VUCG, VUCB
// and the grey VUC). code receives the code as read. False as soon as a loader
// fails, and for any code not listed; true after the conversion.
bool UniversalLoad(const std::string& fn, F2DTModel<unsigned char>& I2UC, F2DTModel<int>& I2I,
                   F2DTModel<float>& I2F, F2DTModel<double>& I2D, F2DTModel<CompX>& I2CX,
                   F2DTModel<unsigned char>& I2UCR, F2DTModel<unsigned char>& I2UCG,
                   F2DTModel<unsigned char>& I2UCB, F3DTModel<unsigned char>& VUC,
                   F3DTModel<int>& VI, F3DTModel<float>& VF, F3DTModel<double>& VD,
                   F3DTModel<CompX>& VCX, F3DTModel<unsigned char>& VUCR,
                   F3DTModel<unsigned char>& VUCG, F3DTModel<unsigned char>& VUCB, int& code);

}  // namespace strialis

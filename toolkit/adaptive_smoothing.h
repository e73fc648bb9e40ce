// Iterated mean-variance smoothing: each pass replaces every pixel by the mean
// of the local means around it, each weighted by 1 / (1 + local variance), so
// flat areas are smoothed and edges contribute little.
#pragma once

#include "containers/models.h"

namespace strialis {

// nbit passes (none when nbit < 1) with the square half-width tv (raised to 1,
// held below the image sides) on I as doubles; each result byte is the
// integer part held to 0..255. Note the order: half-width first. Always true.
bool ItMeanVarFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& RUC, int tv,
                     int nbit);

// Double to double. Note the order: passes first, then half-width. R gets a
// copy of I; with tv or nbit below 1 that copy stays and the result is false,
// otherwise nbit passes run on it and the result is true.
bool AutoAdaptativeSmoothFilter(const F2DTModel<double>& I, F2DTModel<double>& R, int nbit, int tv);
// Double to bytes (half-width first): the double form's values, integer part
// held to 0..255; with tv or nbit below 1 the input held to 0..255. Always true.
bool AutoAdaptativeSmoothFilter(const F2DTModel<double>& I, F2DTModel<unsigned char>& R, int tv,
                                int nbit);
// Bytes to bytes (half-width first), through the double-to-bytes form.
// Always true.
bool AutoAdaptativeSmoothFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                                int tv, int nbit);

}  // namespace strialis

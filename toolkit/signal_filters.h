// 1D signal filters on VD (and one on VUC): running sums, moving averages with
// their border policies, one-sided means, triangular (Bartlett) smoothing and
// derivatives. Every window sum is a difference of a running sum.
#pragma once

#include "containers/grids.h"
#include "orientation/box_filter.h"  // the 2D overloads of BoxFilter and BartlettFilter

namespace strialis {

// Window convention of the symmetric filters: half-width w at sample i covers
// the 2w samples i-w+1 .. i+w. A negative fixed w is taken as 0 (a copy) by
// every filter below except DerivativeBoxFilter, which raises it to 1.
// A NaN or infinite sample spoils only the windows that hold it.

// Running sum from the start: P[i] = T[0] + ... + T[i].
VD IntegralIntensity(const VD& T);
// Running sum from the end: S[i] = T[i] + ... + T[N-1].
VD ReverseIntegralIntensity(const VD& T);

// Moving average; near the start windows begin at T[1], near the end they stop
// at T[N-1] (T[0] enters no window). w of 0 or 2w >= N gives a copy.
VD BoxFilter(const VD& T, int w);
// Moving average whose window shrinks symmetrically near the ends (centred on
// i + 1/2); the first and last samples are kept. Early return as BoxFilter.
VD oldBoxFilter(const VD& T, int w);
// oldBoxFilter on bytes; each mean's integer part, clamped to 0..255.
VUC BoxFilter(const VUC& T, int w);
// BoxFilter with the half-width Tw[i] at sample i; where the cut window is
// empty (Tw[i] <= 0) the sample is kept. Tw of another length gives a copy.
VD BoxFilter(const VD& T, const VI& Tw);

// Mean of the w samples ending at i (T[1]..T[i] near the start, T[0] kept).
// w of 0 or w >= N gives a copy.
VD BoxFilterG(const VD& T, int w);
// Mean of the w samples starting at i (T[i]..T[N-2] near the end, T[N-1]
// kept). w of 0 or w >= N gives a copy.
VD BoxFilterD(const VD& T, int w);
// BoxFilterD - BoxFilterG with w raised to at least 1.
VD DerivativeBoxFilter(const VD& T, int w);

// The samples in reverse order.
VD Reverse(const VD& T);

// Triangular smoothing: BoxFilter, reversed, BoxFilter again, reversed back, so
// the asymmetric windows of the two passes fall on opposite sides of i.
VD BartlettFilter(const VD& T, int w);
// The same with per-sample half-widths; the second pass, on the reversed
// signal, uses Tw[i] at position i of the reversed signal (Tw is not reversed).
VD BartlettFilter(const VD& T, const VI& Tw);
// BoxFilterG applied twice.
VD BartlettFilterG(const VD& T, int w);
// BoxFilterD applied twice.
VD BartlettFilterD(const VD& T, int w);
// Centred differences of BartlettFilter (one-sided at the ends); a signal of 3
// samples or fewer is returned as it is.
VD DerivativeBartlettFilter(const VD& T, int w);

}  // namespace strialis

// Mean-variance passes built from four box means on integral images, so a
// pass costs the same whatever the half-width.
#include "toolkit/adaptive_smoothing.h"

#include <cstddef>

#include "containers/conversion_rules.h"
#include "containers/type_conversions.h"
#include "orientation/box_filter.h"

namespace strialis {
namespace {

std::size_t Pixels(int W, int H) {
  return static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
}

F2DTModel<double> PlaneLike(const F2DTModel<double>& X) {
  F2DTModel<double> p;
  Resize(p, X.W, X.H);
  return p;
}

// One pass on X. The one-size box filter raises t to 1 and holds it below the
// image sides.
void MeanVarPass(F2DTModel<double>& X, int t) {
  const std::size_t n = Pixels(X.W, X.H);
  F2DTModel<double> squares = PlaneLike(X);
  for (std::size_t k = 0; k < n; ++k) squares.DT[k] = X.DT[k] * X.DT[k];
  F2DTModel<double> mean, meanSquare;
  BoxFilter(X, mean, t);
  BoxFilter(squares, meanSquare, t);
  // Reuse squares for the weights and meanSquare for the weighted means.
  F2DTModel<double>& weight = squares;
  F2DTModel<double>& weighted = meanSquare;
  for (std::size_t k = 0; k < n; ++k) {
    const double m = mean.DT[k];
    weight.DT[k] = 1.0 / (meanSquare.DT[k] - m * m + 1.0);
    weighted.DT[k] = m * weight.DT[k];
  }
  F2DTModel<double> num, den;
  BoxFilter(weighted, num, t);
  BoxFilter(weight, den, t);
  for (std::size_t k = 0; k < n; ++k) X.DT[k] = num.DT[k] / den.DT[k];
}

void StoreBytes(const F2DTModel<double>& X, F2DTModel<unsigned char>& R) {
  Resize(R, X.W, X.H);
  const std::size_t n = Pixels(X.W, X.H);
  for (std::size_t k = 0; k < n; ++k) R.DT[k] = detail::TruncToByte(X.DT[k]);
}

}  // namespace

bool ItMeanVarFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& RUC, int tv,
                     int nbit) {
  // I is read whole before RUC is resized, so RUC may be I itself.
  F2DTModel<double> X;
  F2UCToF2D(I, X);
  for (int it = 0; it < nbit; ++it) MeanVarPass(X, tv);
  StoreBytes(X, RUC);
  return true;
}

bool AutoAdaptativeSmoothFilter(const F2DTModel<double>& I, F2DTModel<double>& R, int nbit,
                                int tv) {
  if (&R != &I) R = I;
  if (tv < 1 || nbit < 1) return false;
  for (int it = 0; it < nbit; ++it) MeanVarPass(R, tv);
  return true;
}

bool AutoAdaptativeSmoothFilter(const F2DTModel<double>& I, F2DTModel<unsigned char>& R, int tv,
                                int nbit) {
  F2DTModel<double> smoothed;
  AutoAdaptativeSmoothFilter(I, smoothed, nbit, tv);  // false only means "copied as is"
  StoreBytes(smoothed, R);
  return true;
}

bool AutoAdaptativeSmoothFilter(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R,
                                int tv, int nbit) {
  F2DTModel<double> X;
  F2UCToF2D(I, X);
  return AutoAdaptativeSmoothFilter(X, R, tv, nbit);
}

}  // namespace strialis

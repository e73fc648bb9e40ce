// Closed-form eigenvalues and eigenvectors of a 2 x 2 matrix. The operation
// order is part of the contract: the orientation field must reproduce these
// values to the bit, so nothing here is rearranged or fused.
#include "orientation/eigen2x2.h"

#include <cmath>

namespace strialis {
namespace {

struct Column {
  double top;
  double bottom;
};

Column EigenColumn(const Mat2x2& M, double lambda) {
  const double sum = (M.A1 - lambda) * (M.A1 - lambda) + M.A2 * M.A2;
  double n = 0.0;
  if (sum > 0) n = std::sqrt(sum);
  if (n != 0) return {M.A2 / n, (lambda - M.A1) / n};
  return {1.0, 1.0};
}

}  // namespace

Mat2x2 Diag(const Mat2x2& M) {
  const double t = -M.A1 - M.A4;
  const double d = t * t - 4 * (M.A4 * M.A1 - M.A3 * M.A2);
  double s = 0.0;
  if (d > 0) s = std::sqrt(d);
  return Mat2x2((s - t) * 0.5, 0.0, 0.0, (-t - s) * 0.5);
}

Mat2x2 VectP(const Mat2x2& M) {
  const Mat2x2 D = Diag(M);
  const Column c1 = EigenColumn(M, D.A1);
  const Column c2 = EigenColumn(M, D.A4);
  return Mat2x2(c1.top, c2.top, c1.bottom, c2.bottom);
}

}  // namespace strialis

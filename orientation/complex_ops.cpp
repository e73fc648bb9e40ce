// Complex operations and the cubic solver. The solver follows Cardano's form
// with complex cube roots step by step, including the ten-decimal sqrt(3)/2,
// so that eigenvalues agree with results computed before.
#include "orientation/complex_ops.h"

#include <cmath>

#include "numerics/correct_atan2.h"

namespace strialis {
namespace {

constexpr double PI = 3.141592653589793;
// sqrt(3)/2 to ten decimals, as the roots have always been computed with it.
constexpr double kHalfRoot3 = 0.8660254038;

}  // namespace

CompX operator+(const CompX& A, const CompX& B) {
  return CompX(A.Re + B.Re, A.Im + B.Im);
}

CompX operator-(const CompX& A, const CompX& B) {
  return CompX(A.Re - B.Re, A.Im - B.Im);
}

double mod(const CompX& A) {
  return std::sqrt(A.Re * A.Re + A.Im * A.Im);
}

double arg(const CompX& A) {
  if (A.Re == 0.0 && A.Im == 0.0) return PI / 2;
  // The only arctangent of this module: keep it here.
  // Correctly rounded, so an angle never depends on the machine's C library.
  return platform::CorrectAtan2(A.Im, A.Re);
}

CompX Rac3(const CompX& A) {
  const double m = mod(A);
  const double phi = arg(A);
  // exp(ln 0 / 3) is already 0, but only through an infinity; say it plainly.
  const double root = m == 0.0 ? 0.0 : std::exp(std::log(m) / 3.0);
  return CompX(std::cos(phi / 3.0) * root, std::sin(phi / 3.0) * root);
}

void ResolvPolyD3(double /*a*/, double a2, double a1, double a0, double& r1, double& r2,
                  double& r3) {
  const double q = a1 / 3.0 - a2 * a2 / 9.0;
  const double r = (a2 * a1 - 3.0 * a0) / 6.0 - a2 * a2 * a2 / 27.0;
  double disc = q * q * q + r * r;
  // A double root puts the discriminant exactly at 0, where rounding can push
  // it just above and turn a symmetric matrix's eigenvalues into NaN. Within
  // the rounding error of q and r (a few ulps of their terms) it counts as 0;
  // a cubic with truly complex roots lies far beyond that and still gives NaN.
  if (disc > 0.0) {
    constexpr double eps = 2.220446049250313e-16;
    const double dq = 4.0 * eps * (std::fabs(a1) / 3.0 + a2 * a2 / 9.0);
    const double dr =
        4.0 * eps *
        (std::fabs(a2 * a1) / 6.0 + std::fabs(a0) / 2.0 + std::fabs(a2 * a2 * a2) / 27.0);
    const double bound =
        3.0 * q * q * dq + 2.0 * std::fabs(r) * dr + 4.0 * eps * (std::fabs(q * q * q) + r * r);
    if (disc <= 2.0 * bound) disc = 0.0;
  }
  const double w = std::sqrt(-disc);
  const CompX S = Rac3(CompX(r, w));
  const CompX T = Rac3(CompX(r, -w));
  const double u = T.Re + S.Re;
  const double v = S.Im - T.Im;
  r1 = u - a2 / 3.0;
  r2 = kHalfRoot3 * v - (0.5 * u + a2 / 3.0);
  r3 = (-0.5 * u - a2 / 3.0) - kHalfRoot3 * v;
}

void PolyCaracMat3x3(double m1, double m4, double m5, double m7, double m2, double m6, double m8,
                     double m9, double m3, double& ma3, double& ma2, double& ma1, double& ma0) {
  ma3 = 1.0;
  ma2 = -(m1 + m2 + m3);
  ma1 = m1 * m3 + m1 * m2 + m2 * m3 - m4 * m7 - m5 * m8 - m6 * m9;
  ma0 = m4 * m3 * m7 - m1 * m2 * m3 + m5 * m2 * m8 - m4 * m6 * m8 + m1 * m6 * m9 - m5 * m7 * m9;
}

}  // namespace strialis

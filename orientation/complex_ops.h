// Complex arithmetic on CompX (sum, difference, modulus, argument, cube root)
// and the closed-form eigenvalue tools for 3 x 3 matrices: the characteristic
// polynomial and Cardano's solution of a cubic with three real roots.
#pragma once

#include "containers/compx.h"

namespace strialis {

// Component-wise sum.
CompX operator+(const CompX& A, const CompX& B);
// Component-wise difference A - B.
CompX operator-(const CompX& A, const CompX& B);

// Modulus sqrt(Re^2 + Im^2), taken directly (parts past ~1e154 overflow).
double mod(const CompX& A);

// Angle from the positive real axis in [-PI, PI]; the number 0 gives PI/2.
double arg(const CompX& A);

// Principal cube root: modulus exp(ln(m) / 3), angle arg(A) / 3.
CompX Rac3(const CompX& A);

// The three real roots of x^3 + a2 x^2 + a1 x + a0 (a, the x^3 coefficient, is
// ignored: the cubic is taken as monic). Distinct roots come out in decreasing
// order. A cubic with two complex roots gives NaN in all three.
void ResolvPolyD3(double a, double a2, double a1, double a0, double& r1, double& r2, double& r3);

// Coefficients of det(x I - M) = ma3 x^3 + ma2 x^2 + ma1 x + ma0 for the matrix
// with rows (m1 m4 m5), (m7 m2 m6), (m8 m9 m3): the diagonal is named first.
void PolyCaracMat3x3(double m1, double m4, double m5, double m7, double m2, double m6, double m8,
                     double m9, double m3, double& ma3, double& ma2, double& ma1, double& ma0);

}  // namespace strialis

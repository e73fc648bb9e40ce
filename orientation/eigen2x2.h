// The 2 x 2 matrix value type and the closed-form eigen-decomposition of the
// structure tensor: eigenvalues in decreasing order and unit eigenvectors.
// Private to the orientation module; declared here so that its tests reach it.
#pragma once

namespace strialis {

// Row 1 is (A1, A2), row 2 is (A3, A4); symmetric when A2 == A3.
struct Mat2x2 {
  double A1;
  double A2;
  double A3;
  double A4;

  Mat2x2(double _A1, double _A2, double _A3, double _A4) : A1(_A1), A2(_A2), A3(_A3), A4(_A4) {}
  Mat2x2(const Mat2x2&) = default;
  Mat2x2& operator=(const Mat2x2&) = default;
};

// Eigenvalues of the characteristic quadratic: lambda1 in A1, lambda2 in A4
// (lambda1 >= lambda2), 0 in A2 and A3. A negative discriminant (complex
// eigenvalues, or rounding) gives two equal values, half the trace.
Mat2x2 Diag(const Mat2x2& M);

// Eigenvectors as columns: (A1, A3) belongs to lambda1, (A2, A4) to lambda2.
// Each column is (A2, lambda - A1) over its length, so its first component has
// the sign of M.A2; a zero-length candidate gives the column (1.0, 1.0).
Mat2x2 VectP(const Mat2x2& M);

}  // namespace strialis

// Tests of the closed-form 2 x 2 eigen-decomposition.
#include "orientation/eigen2x2.h"

#include <gtest/gtest.h>

#include <cmath>

namespace strialis {
namespace {

// One matrix with its expected eigenvalues and eigenvectors; l1 is compared with A1 of the
// diagonalised matrix and l2 with A4.
struct EigenCase {
  const char* name;
  Mat2x2 m;
  double l1, l2;
  Mat2x2 vectors;  // columns (A1, A3) and (A2, A4)
};

// Each component of a unit vector along a diagonal, such as (1, 1) or (1, -1) scaled to length
// one.
const double h = 1.0 / std::sqrt(2.0);
const EigenCase kCases[] = {
    {"symmetric", Mat2x2(2, 1, 1, 2), 3, 1, Mat2x2(h, h, h, -h)},
    {"off-diagonal only", Mat2x2(0, 0.1, 0.1, 0), 0.1, -0.1, Mat2x2(h, h, h, -h)},
    // A zero-length candidate gives the unnormalised (1, 1) column.
    {"diagonal, larger first", Mat2x2(5, 0, 0, 2), 5, 2, Mat2x2(1, 0, 1, -1)},
    {"diagonal, larger second", Mat2x2(2, 0, 0, 5), 5, 2, Mat2x2(0, 1, 1, 1)},
    {"zero", Mat2x2(0, 0, 0, 0), 0, 0, Mat2x2(1, 1, 1, 1)},
    // Complex eigenvalues: the discriminant is -16, both values half the trace.
    {"rotation-like", Mat2x2(1, 2, -2, 1), 1, 1, Mat2x2(1, 1, 0, 0)},
    // The first component follows the sign of A2.
    {"negative coupling", Mat2x2(2, -1, -1, 2), 3, 1, Mat2x2(-h, -h, h, -h)},
};

TEST(Diag, EigenvaluesOfKnownMatrices) {
  for (const EigenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Mat2x2 d = Diag(c.m);
    EXPECT_DOUBLE_EQ(d.A1, c.l1);
    EXPECT_DOUBLE_EQ(d.A4, c.l2);
    // The diagonalised matrix must hold exact zeros off the diagonal, not merely tiny values.
    EXPECT_EQ(d.A2, 0.0);
    EXPECT_EQ(d.A3, 0.0);
  }
}

TEST(VectP, EigenvectorsOfKnownMatrices) {
  for (const EigenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Mat2x2 v = VectP(c.m);
    EXPECT_NEAR(v.A1, c.vectors.A1, 1e-15);
    EXPECT_NEAR(v.A2, c.vectors.A2, 1e-15);
    EXPECT_NEAR(v.A3, c.vectors.A3, 1e-15);
    EXPECT_NEAR(v.A4, c.vectors.A4, 1e-15);
  }
}

// Traced by hand: t = -5, s = sqrt(25 - 4 * 3.99) ≈ 3.0067, so A1 ≈ (3.0067 + 5) / 2 ≈ 4.0033 and
// A4 ≈ 0.9967. The second eigenvector column is (0.1, l2 - 4) divided by its length n. Exact
// equality pins down the order of these operations.
TEST(Diag, FollowsTheFormulasToTheBit) {
  // A tensor of the orientation field: Sxx = 4, Syy = 1, Sxy = 0 becomes 0.1.
  const Mat2x2 m(4, 0.1, 0.1, 1);
  const double t = -4.0 - 1.0;
  const double s = std::sqrt(t * t - 4 * (1.0 * 4.0 - 0.1 * 0.1));
  const Mat2x2 d = Diag(m);
  EXPECT_EQ(d.A1, (s - t) * 0.5);
  EXPECT_EQ(d.A4, (-t - s) * 0.5);
  EXPECT_NEAR(d.A1, 4.0033, 1e-4);
  EXPECT_NEAR(d.A4, 0.9967, 1e-4);
  const double l2 = d.A4;
  const double n = std::sqrt((4.0 - l2) * (4.0 - l2) + 0.1 * 0.1);
  const Mat2x2 v = VectP(m);
  EXPECT_EQ(v.A2, 0.1 / n);
  EXPECT_EQ(v.A4, (l2 - 4.0) / n);
}

TEST(VectP, ColumnsAreUnitEigenvectorsOfSymmetricMatrices) {
  // Six values of mixed sign and magnitude give 216 symmetric matrices, including repeated
  // eigenvalues and zero coupling.
  const double vals[] = {-3.5, -1, 0.25, 1, 7, 1e3};
  for (double a : vals)
    for (double b : vals)
      for (double c : vals) {
        const Mat2x2 m(a, b, b, c);
        const Mat2x2 d = Diag(m);
        const Mat2x2 v = VectP(m);
        EXPECT_GE(d.A1, d.A4);
        const double cols[2][3] = {{v.A1, v.A3, d.A1}, {v.A2, v.A4, d.A4}};
        for (const auto& col : cols) {
          // The residual of M v = λ v grows with the size of the entries, so its tolerance scales
          // with their absolute sum.
          const double scale = std::fabs(a) + std::fabs(b) + std::fabs(c);
          EXPECT_NEAR(col[0] * col[0] + col[1] * col[1], 1.0, 1e-12);
          // These two checks are the rows of M v = λ v, written for the symmetric matrix [[a, b],
          // [b, c]].
          EXPECT_NEAR(a * col[0] + b * col[1], col[2] * col[0], 1e-9 * scale);
          EXPECT_NEAR(b * col[0] + c * col[1], col[2] * col[1], 1e-9 * scale);
        }
      }
}

}  // namespace
}  // namespace strialis

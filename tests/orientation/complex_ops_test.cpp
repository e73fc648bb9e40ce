// Tests of the complex operations and of the cubic solver with the
// characteristic polynomial of 3 x 3 matrices.
#include "orientation/complex_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "numerics/correct_atan2.h"

namespace strialis {
namespace {

constexpr double PI = 3.141592653589793;
// The ten-decimal sqrt(3)/2 of the solver leaves about 1e-11 on the roots.
constexpr double kRootTol = 1e-9;

TEST(CompX, ConstructorsAndArithmetic) {
  const CompX zero;
  EXPECT_EQ(zero.Re, 0.0);
  EXPECT_EQ(zero.Im, 0.0);
  const CompX real(2.5);
  EXPECT_EQ(real.Re, 2.5);
  EXPECT_EQ(real.Im, 0.0);
  CompX c(1.0, -2.0);
  c.init(3.0, 4.0);
  const CompX sum = c + CompX(0.5, -1.0);
  const CompX diff = c - CompX(0.5, -1.0);
  EXPECT_EQ(sum.Re, 3.5);
  EXPECT_EQ(sum.Im, 3.0);
  EXPECT_EQ(diff.Re, 2.5);
  EXPECT_EQ(diff.Im, 5.0);
  EXPECT_EQ(mod(c), 5.0);
}

TEST(CompX, ArgCoversEveryQuadrantAndZero) {
  const struct {
    CompX z;
    double angle;
  } rows[] = {{{1, 0}, 0.0},           {{0, 1}, PI / 2}, {{-1, 0}, PI},   {{0, -1}, -PI / 2},
              {{-1, -1}, -3 * PI / 4}, {{1, 1}, PI / 4}, {{0, 0}, PI / 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.z.Re << "," << row.z.Im);
    EXPECT_DOUBLE_EQ(arg(row.z), row.angle);
  }
}

// The C library's atan2 misses the nearest double on about one input in a
// thousand, and which ones depends on the CPU; arg must not.
TEST(CompX, ArgIsTheCorrectlyRoundedAngle) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> coord(-1000.0, 1000.0);
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    const CompX z(coord(gen), coord(gen));
    EXPECT_EQ(arg(z), platform::CorrectAtan2(z.Im, z.Re));
    if (arg(z) != std::atan2(z.Im, z.Re)) ++checked;
  }
  // The sample holds inputs where the two differ, so the check above means something.
  EXPECT_GT(checked, 0);
}

TEST(Rac3, PrincipalCubeRoot) {
  const struct {
    CompX z, root;
  } rows[] = {{{0, 0}, {0, 0}},
              {{8, 0}, {2, 0}},
              {{-8, 0}, {1, std::sqrt(3.0)}},
              {{0, 8}, {std::sqrt(3.0), 1}},
              {{0, -27}, {3 * std::sqrt(3.0) / 2, -1.5}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.z.Re << "," << row.z.Im);
    const CompX r = Rac3(row.z);
    EXPECT_NEAR(r.Re, row.root.Re, 1e-14);
    EXPECT_NEAR(r.Im, row.root.Im, 1e-14);
  }
  EXPECT_EQ(Rac3(CompX(0, 0)).Re, 0.0);
}

TEST(PolyCaracMat3x3, DiagonalFirstArgumentOrder) {
  double a3, a2, a1, a0;
  PolyCaracMat3x3(1, 0, 0, 0, 2, 0, 0, 0, 3, a3, a2, a1, a0);
  EXPECT_EQ(a3, 1.0);
  EXPECT_EQ(a2, -6.0);
  EXPECT_EQ(a1, 11.0);
  EXPECT_EQ(a0, -6.0);
  // Rows (1 2 3), (4 5 6), (7 8 10): trace 16, minors -3 - 11 + 2, det -3.
  PolyCaracMat3x3(1, 2, 3, 4, 5, 6, 7, 8, 10, a3, a2, a1, a0);
  EXPECT_EQ(a2, -16.0);
  EXPECT_EQ(a1, -12.0);
  EXPECT_EQ(a0, 3.0);
}

struct Matrix {
  const char* name;
  double m[9];  // row order
  double r1, r2, r3;
};

// Eigenvalues of M through its characteristic polynomial.
void Eigen(const Matrix& M, double& r1, double& r2, double& r3) {
  double a3, a2, a1, a0;
  const double* m = M.m;
  PolyCaracMat3x3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], a3, a2, a1, a0);
  ResolvPolyD3(a3, a2, a1, a0, r1, r2, r3);
}

TEST(ResolvPolyD3, EigenvaluesOfSymmetricMatrices) {
  const Matrix rows[] = {
      {"diag 1 2 3", {1, 0, 0, 0, 2, 0, 0, 0, 3}, 3, 2, 1},
      {"coupled", {2, 1, 0, 1, 2, 0, 0, 0, 5}, 5, 3, 1},
      {"negative", {-1, 0, 0, 0, -2, 0, 0, 0, -3}, -1, -2, -3},
      // Discriminant exactly 0: the double root comes first and last.
      {"diag 1 4 4", {1, 0, 0, 0, 4, 0, 0, 0, 4}, 4, 1, 4},
      {"triple root", {2, 0, 0, 0, 2, 0, 0, 0, 2}, 2, 2, 2},
      // Double roots where rounding leaves the discriminant just above 0.
      {"diag 1 2 2", {1, 0, 0, 0, 2, 0, 0, 0, 2}, 2, 1, 2},
      {"coupled double", {3, 1, 0, 1, 3, 0, 0, 0, 4}, 4, 2, 4},
      {"small double", {0.1, 0, 0, 0, 0.3, 0, 0, 0, 0.3}, 0.3, 0.1, 0.3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    double r1, r2, r3;
    Eigen(row, r1, r2, r3);
    EXPECT_NEAR(r1, row.r1, kRootTol);
    EXPECT_NEAR(r2, row.r2, kRootTol);
    EXPECT_NEAR(r3, row.r3, kRootTol);
  }
}

TEST(ResolvPolyD3, LeadingCoefficientIsIgnored) {
  double r1, r2, r3;
  ResolvPolyD3(2.0, -6.0, 11.0, -6.0, r1, r2, r3);
  EXPECT_NEAR(r1, 3.0, kRootTol);
  EXPECT_NEAR(r2, 2.0, kRootTol);
  EXPECT_NEAR(r3, 1.0, kRootTol);
}

TEST(ResolvPolyD3, ComplexRootsGiveNaN) {
  double r1 = 0, r2 = 0, r3 = 0;
  ResolvPolyD3(1.0, 0.0, 0.0, 1.0, r1, r2, r3);  // x^3 + 1
  EXPECT_TRUE(std::isnan(r1));
  EXPECT_TRUE(std::isnan(r2));
  EXPECT_TRUE(std::isnan(r3));
  // Roots 1 and 1 +- 1e-3 i: near a double root, but not within rounding of it.
  ResolvPolyD3(1.0, -3.0, 3.000001, -1.000001, r1, r2, r3);
  EXPECT_TRUE(std::isnan(r1));
}

}  // namespace
}  // namespace strialis

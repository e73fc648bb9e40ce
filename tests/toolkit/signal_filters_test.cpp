// Tests of the 1D filters: the window conventions at every border against
// direct window walks, the early returns, and hostile widths and samples.
#include "toolkit/signal_filters.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "containers/grid_conversions.h"

namespace strialis {
namespace {

const VD kRamp = {0, 10, 20, 30, 40};

// Mean of T[first..last], walked sample by sample.
double Mean(const VD& T, long first, long last) {
  double s = 0;
  for (long k = first; k <= last; ++k) s += T[k];
  return s / static_cast<double>(last - first + 1);
}

VD RandomSignal(int n, std::mt19937& rng) {
  std::uniform_int_distribution<int> d(-1000, 1000);
  VD T(n);
  for (double& v : T) v = d(rng);
  return T;
}

void ExpectNear(const VD& got, const VD& want, double tol = 1e-9) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

TEST(IntegralIntensity, ForwardAndReverse) {
  EXPECT_EQ(IntegralIntensity({1, 2, 3}), (VD{1, 3, 6}));
  EXPECT_EQ(ReverseIntegralIntensity({1, 2, 3}), (VD{6, 5, 3}));
  for (const VD& t : {VD{}, VD{7}}) {
    EXPECT_EQ(IntegralIntensity(t), t);
    EXPECT_EQ(ReverseIntegralIntensity(t), t);
  }
}

TEST(BoxFilter, WorkedExamples) {
  EXPECT_EQ(BoxFilter(kRamp, 1), (VD{10, 15, 25, 35, 40}));
  EXPECT_EQ(oldBoxFilter(kRamp, 1), (VD{0, 15, 25, 35, 40}));
  EXPECT_EQ(BoxFilterG(kRamp, 2), (VD{0, 10, 15, 25, 35}));
  EXPECT_EQ(BoxFilterD(kRamp, 2), (VD{5, 15, 25, 30, 40}));
  EXPECT_EQ(BoxFilter(VUC{0, 255, 255, 0}, 1), (VUC{0, 255, 127, 0}));
}

// Each moving average against its window written out sample by sample, on
// lengths and half-widths that put every sample in the start, inside or end
// zone of some case.
TEST(BoxFilter, EveryMemberMatchesItsWindows) {
  std::mt19937 rng(11);
  for (int n : {2, 3, 4, 7, 12, 31})
    for (int w = 1; w <= n; ++w) {
      SCOPED_TRACE(testing::Message() << "n " << n << " w " << w);
      const VD T = RandomSignal(n, rng);
      const long N = n;
      VD box(T), old(T), g(T), d(T);
      for (long i = 0; i < N; ++i) {
        if (2 * w < n) {
          box[i] = Mean(T, std::max(i - w, 0L) + 1, std::min(i + w, N - 1));
          if (i > 0 && i < N - 1) {
            if (i < w)
              old[i] = Mean(T, 1, 2 * i);
            else if (i < N - w)
              old[i] = Mean(T, i - w + 1, i + w);
            else
              old[i] = Mean(T, 2 * i - N + 2, N - 1);
          }
        }
        if (w < n) {
          if (i > 0) g[i] = i >= w ? Mean(T, i - w + 1, i) : Mean(T, 1, i);
          if (i < N - 1) d[i] = i + w <= N - 1 ? Mean(T, i, i + w - 1) : Mean(T, i, N - 2);
        }
      }
      ExpectNear(BoxFilter(T, w), box);
      ExpectNear(oldBoxFilter(T, w), old);
      ExpectNear(BoxFilterG(T, w), g);
      ExpectNear(BoxFilterD(T, w), d);
      ExpectNear(DerivativeBoxFilter(T, w), d - g);
      VI Tw(n, w);
      ExpectNear(BoxFilter(T, Tw), 2 * w < n ? box : VD([&] {
                   VD cut(T);  // the per-sample form cuts instead of returning early
                   for (long i = 0; i < N; ++i) {
                     const long a = std::max(i - w, 0L), b = std::min(i + w, N - 1);
                     if (b > a) cut[i] = Mean(T, a + 1, b);
                   }
                   return cut;
                 }()));
    }
}

TEST(BoxFilter, ByteMeansTruncateAndKeepEnds) {
  const VUC T = {255, 0, 255, 254, 1, 0, 255};
  const VD means = oldBoxFilter(VD(T.begin(), T.end()), 2);
  const VUC got = BoxFilter(T, 2);
  ASSERT_EQ(got.size(), T.size());
  for (std::size_t i = 0; i < T.size(); ++i)
    EXPECT_EQ(got[i], static_cast<unsigned char>(means[i])) << i;
  EXPECT_EQ(got.front(), 255);
  EXPECT_EQ(got.back(), 255);
}

TEST(BoxFilter, PerSampleWidths) {
  // Widths 0 and below keep the sample; each other sample gets its own window.
  const VI Tw = {3, 0, 1, -4, 2};
  EXPECT_EQ(BoxFilter(kRamp, Tw), (VD{20, 10, 25, 30, 35}));
  // Widths of another length: a copy.
  EXPECT_EQ(BoxFilter(kRamp, VI{1, 1}), kRamp);
  // Huge widths cut to the whole signal from sample 1 without overflowing.
  EXPECT_EQ(BoxFilter(kRamp, VI(5, INT_MAX)), VD(5, 25.0));
}

TEST(BoxFilter, DegenerateWidthsAndSignalsReturnCopies) {
  for (int w : {0, -1, INT_MIN, 3, INT_MAX}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(BoxFilter(kRamp, w), kRamp);
    EXPECT_EQ(oldBoxFilter(kRamp, w), kRamp);
    EXPECT_EQ(BoxFilter(VUC{1, 2, 3, 4, 5}, w), (VUC{1, 2, 3, 4, 5}));
    EXPECT_EQ(BartlettFilter(kRamp, w), kRamp);
  }
  for (int w : {0, -1, INT_MIN, 5, INT_MAX}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(BoxFilterG(kRamp, w), kRamp);
    EXPECT_EQ(BoxFilterD(kRamp, w), kRamp);
    EXPECT_EQ(BartlettFilterG(kRamp, w), kRamp);
    EXPECT_EQ(BartlettFilterD(kRamp, w), kRamp);
  }
  for (int w : {-5, 0, 1, 3}) {
    EXPECT_TRUE(BoxFilter(VD{}, w).empty());
    EXPECT_TRUE(BoxFilter(VUC{}, w).empty());
    EXPECT_TRUE(BoxFilterG(VD{}, w).empty());
    EXPECT_TRUE(DerivativeBoxFilter(VD{}, w).empty());
    EXPECT_TRUE(BartlettFilter(VD{}, VI{}).empty());
    EXPECT_TRUE(DerivativeBartlettFilter(VD{}, w).empty());
    EXPECT_EQ(BoxFilter(VD{4}, VI{w}), VD{4});
  }
}

TEST(BoxFilter, ConstantSignalsPassUnchanged) {
  const VD c(9, 3.5);
  const VI Tw = {0, 1, 2, 3, 4, 5, 1, 2, 9};
  for (int w : {1, 2, 3, 4}) {
    SCOPED_TRACE(w);
    for (const VD& out : {BoxFilter(c, w), oldBoxFilter(c, w), BoxFilter(c, Tw), BoxFilterG(c, w),
                          BoxFilterD(c, w), BartlettFilter(c, w), BartlettFilter(c, Tw),
                          BartlettFilterG(c, w), BartlettFilterD(c, w)})
      ExpectNear(out, c, 0.0);
    EXPECT_EQ(DerivativeBoxFilter(c, w), VD(9, 0.0));
    EXPECT_EQ(DerivativeBartlettFilter(c, w), VD(9, 0.0));
  }
}

TEST(DerivativeBoxFilter, WidthsOfOneOrLessGiveZero) {
  for (int w : {INT_MIN, -1, 0, 1}) EXPECT_EQ(DerivativeBoxFilter(kRamp, w), VD(5, 0.0)) << w;
  // A ramp's slope: right mean minus left mean, 10 per sample times w.
  EXPECT_EQ(DerivativeBoxFilter(kRamp, 2), (VD{5, 5, 10, 5, 5}));
}

TEST(BartlettFilter, TwoPassesOnOppositeSides) {
  EXPECT_EQ(Reverse(kRamp), (VD{40, 30, 20, 10, 0}));
  EXPECT_TRUE(Reverse(VD{}).empty());
  // An impulse inside a long signal spreads into a triangle peaking at it,
  // over T[i - 2w + 1] .. T[i + 2w - 1].
  VD T(21, 0.0);
  T[10] = 16;
  const VD B = BartlettFilter(T, 2);
  const VD want = {1, 2, 3, 4, 3, 2, 1};  // sixteenths of 16 at offsets -3..3
  for (int i = 0; i < 21; ++i) EXPECT_DOUBLE_EQ(B[i], (i >= 7 && i <= 13) ? want[i - 7] : 0.0) << i;
  // The per-sample form with a uniform width is the fixed form.
  EXPECT_EQ(BartlettFilter(T, VI(21, 2)), B);
  // Tw is not reversed for the second pass.
  const VI Tw = {1, 1, 1, 0, 0, 0};
  const VD S = {6, 0, 6, 0, 6, 0};
  EXPECT_EQ(BartlettFilter(S, Tw), Reverse(BoxFilter(Reverse(BoxFilter(S, Tw)), Tw)));
  EXPECT_EQ(BartlettFilterG(kRamp, 2), BoxFilterG(BoxFilterG(kRamp, 2), 2));
  EXPECT_EQ(BartlettFilterD(kRamp, 2), BoxFilterD(BoxFilterD(kRamp, 2), 2));
}

TEST(DerivativeBartlettFilter, CentredDifferences) {
  const VD T = {0, 1, 4, 9, 16, 25, 36};
  const VD B = BartlettFilter(T, 1);
  const VD D = DerivativeBartlettFilter(T, 1);
  EXPECT_EQ(D[0], B[1] - B[0]);
  EXPECT_EQ(D[6], B[6] - B[5]);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(D[i], (B[i + 1] - B[i - 1]) * 0.5);
  EXPECT_EQ(DerivativeBartlettFilter({1, 5, 2}, 1), (VD{1, 5, 2}));
}

// A NaN or an infinity spoils the windows that hold it and no other.
TEST(BoxFilter, NonFiniteSamplesStayLocal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  VD T(12, 2.0);
  T[3] = nan;
  T[8] = inf;
  const VD R = BoxFilter(T, 1);  // window i .. i+1
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    if (i == 2 || i == 3)
      EXPECT_TRUE(std::isnan(R[i]));
    else if (i == 7 || i == 8)
      EXPECT_EQ(R[i], inf);
    else
      EXPECT_EQ(R[i], 2.0);
  }
  VD U(8, 1.0);
  U[2] = inf;
  U[3] = -inf;
  const VD D = BoxFilterD(U, 2);  // window i .. i+1
  EXPECT_EQ(D[1], inf);
  EXPECT_TRUE(std::isnan(D[2]));
  EXPECT_EQ(D[3], -inf);
  EXPECT_EQ(D[4], 1.0);
  EXPECT_EQ(D[0], 1.0);
}

}  // namespace
}  // namespace strialis

// Tests of the orientation field. The engine is checked bit for bit against a
// literal composition of the public gradient, integer box filter and 2 x 2
// eigen functions, on a table of sizes, window sizes and image kinds.
#include "orientation/strialis.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "orientation/box_filter.h"
#include "orientation/eigen2x2.h"
#include "orientation/gradient.h"
#include "numerics/correct_atan2.h"

namespace strialis {
namespace {

// Used only for expected angles: 3PI/4 for the uniform tensor and the ramp, and the PI/2 to PI
// bounds of the stripe directions.
constexpr double PI = 3.141592653589793;

// Per-pixel grids of the reference, indexed [y][x], one per engine output plus the three smoothed
// sums that the streamed rows expose as jxx, jyy and jxy.
struct Field {
  V2D theta, vx, vy, conf;
  V2D sxx, syy, sxy;  // the smoothed tensor, before a zero cross term becomes 0.1
};

// The algorithm step by step, on whole grids, with the public functions.
Field Reference(const V2UC& Im, int tailleV) {
  const int W = GetW(Im);
  const int H = GetH(Im);
  // The window is cut to half of each side in turn, then negatives become 0: on 20 x 10, tailleV
  // 100 goes to 10 and then 5, and INT_MIN goes to 0; only comparisons touch tv before it is
  // limited.
  int tv = tailleV;
  if (tv > W / 2) tv = W / 2;
  if (tv > H / 2) tv = H / 2;
  if (tv < 0) tv = 0;
  // The radius is a quarter of the limited window, never below 1: tailleV 0 to 7 give radius 1, 32
  // to 35 give 8, 36 gives 9.
  int r = tv / 4;
  if (r < 1) r = 1;
  // The gradients come back as integer grids; products and box sums stay in that integer type
  // until each sum is converted to double below.
  const V2I gx = GradientX(Im);
  const V2I gy = GradientY(Im);
  V2I pxx = CreateV2I(W, H), pyy = CreateV2I(W, H), pxy = CreateV2I(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      pxx[y][x] = gx[y][x] * gx[y][x];
      pyy[y][x] = gy[y][x] * gy[y][x];
      pxy[y][x] = gy[y][x] * gx[y][x];
    }
  // Each sum is the box filter of radius r applied twice, the same two passes for all three
  // products, which the engine has to reproduce to match bit for bit.
  const V2I sxx = BoxFilter(BoxFilter(pxx, r), r);
  const V2I syy = BoxFilter(BoxFilter(pyy, r), r);
  const V2I sxy = BoxFilter(BoxFilter(pxy, r), r);
  // Seven grids in the member order of Field: theta, vx, vy, conf, then sxx, syy, sxy.
  Field f{CreateV2D(W, H), CreateV2D(W, H), CreateV2D(W, H), CreateV2D(W, H),
          CreateV2D(W, H), CreateV2D(W, H), CreateV2D(W, H)};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // The raw sums are stored before the zero test below, so the streamed jxy of a flat region
      // is compared against 0, not 0.1.
      f.sxx[y][x] = sxx[y][x];
      f.syy[y][x] = syy[y][x];
      f.sxy[y][x] = sxy[y][x];
      // A zero cross term is replaced by 0.1, so the matrix handed to the eigen functions is never
      // diagonal; on a uniform image it becomes [[0, 0.1], [0.1, 0]].
      double off = static_cast<double>(sxy[y][x]);
      if (sxy[y][x] == 0) off = 0.1;
      // The same off term goes into both off-diagonal positions, so the matrix is symmetric.
      const Mat2x2 m(static_cast<double>(sxx[y][x]), off, off, static_cast<double>(syy[y][x]));
      // Eigenvalues are read from A1 and A4 of Diag, the vector from A2 and A4 of VectP; the
      // engine has to take the same entries.
      const Mat2x2 d = Diag(m);
      const Mat2x2 v = VectP(m);
      double vx = v.A2, vy = v.A4;
      // The vector is turned to have vx >= 0; when vx is exactly 0 both components keep the signs
      // VectP gave them.
      if (vx < 0) {
        vx = -vx;
        vy = -vy;
      }
      double theta = 0;
      // The angle is computed only when both components are nonzero; a vector lying on an axis
      // gets theta 0, not that axis's angle.
      if (vx != 0 && vy != 0) theta = platform::CorrectAtan2(vx, vy);
      double conf = 0;
      // Confidence is the absolute eigenvalue ratio only when both are strictly positive; a zero
      // or negative eigenvalue, as in the uniform case with +-0.1, gives 0.
      if (d.A1 > 0 && d.A4 > 0) conf = std::fabs(d.A1 / d.A4);
      f.theta[y][x] = theta;
      f.vx[y][x] = vx;
      f.vy[y][x] = vy;
      f.conf[y][x] = conf;
    }
  return f;
}

// The synthetic images; each kind is one pixel formula in MakeImage.
enum class Kind {
  Uniform,
  Ramp,
  VerticalStripes,
  HorizontalStripes,
  Noise,
  CurvedStripes,
  Checker
};
// Only feeds SCOPED_TRACE messages; a value outside the enumeration falls through to the empty
// string.
const char* Name(Kind k) {
  switch (k) {
    case Kind::Uniform:
      return "uniform";
    case Kind::Ramp:
      return "ramp";
    case Kind::VerticalStripes:
      return "vertical stripes";
    case Kind::HorizontalStripes:
      return "horizontal stripes";
    case Kind::Noise:
      return "noise";
    case Kind::CurvedStripes:
      return "curved stripes with noise";
    case Kind::Checker:
      return "full-contrast checker";
  }
  return "";
}

// Deterministic for a given seed: only Noise and CurvedStripes draw from the generator, one draw
// per pixel in row order.
V2UC MakeImage(Kind kind, int W, int H, unsigned seed) {
  std::mt19937 rng(seed);
  V2UC im(H, VUC(W));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int v = 0;
      switch (kind) {
        case Kind::Uniform:
          v = 77;
          break;
        case Kind::Ramp:
          v = (x + y) % 256;
          break;
        case Kind::VerticalStripes:
          // 120 sin(0.7 x) truncated toward zero gives values from 8 to 248, varying along x only.
          v = 128 + static_cast<int>(120 * std::sin(x * 0.7));
          break;
        case Kind::HorizontalStripes:
          // Bands of three rows alternately 200 and 30, varying along y only.
          v = (y / 3) % 2 ? 200 : 30;
          break;
        case Kind::Noise:
          v = static_cast<int>(rng() % 256);
          break;
        case Kind::CurvedStripes: {
          // The phase grows with x squared plus 3 y squared, so the stripes bend; rng() % 31 - 15
          // then adds noise from -15 to 15.
          const double phase = 0.05 * (x * x + 3.0 * y * y) / (1.0 + W);
          v = 128 + static_cast<int>(90 * std::sin(phase + 0.3 * x)) +
              static_cast<int>(rng() % 31) - 15;
          break;
        }
        case Kind::Checker:
          // Blocks of 2 x 2 pixels alternating 0 and 255, the full byte contrast.
          v = ((x / 2 + y / 2) % 2) ? 255 : 0;
          break;
      }
      im[y][x] = static_cast<unsigned char>(std::clamp(v, 0, 255));
    }
  return im;
}

// Bitwise equality of a flat output with a grid; reports the first mismatch.
testing::AssertionResult SameBits(const char* what, const std::vector<double>& flat,
                                  const V2D& grid) {
  // Whole rows are compared with memcmp first and single pixels scanned only inside a differing
  // row; flat must hold W x H values in row-major order.
  const int H = GetH(grid);
  const int W = GetW(grid);
  for (int y = 0; y < H; ++y)
    if (std::memcmp(flat.data() + static_cast<std::size_t>(y) * W, grid[y].data(),
                    sizeof(double) * W) != 0)
      for (int x = 0; x < W; ++x) {
        const double a = flat[static_cast<std::size_t>(y) * W + x];
        // Comparing bits rather than values tells 0 from -0 and lets identical NaN patterns match,
        // which == would not.
        if (std::memcmp(&a, &grid[y][x], sizeof a) != 0)
          return testing::AssertionFailure() << what << " differs at (" << x << ", " << y
                                             << "): " << a << " instead of " << grid[y][x];
      }
  return testing::AssertionSuccess();
}

// Checks heights, then each row's width and bits; it names only the row, enough for the whole-grid
// comparisons of the Strialis overloads.
testing::AssertionResult SameBits(const char* what, const V2D& a, const V2D& b) {
  if (a.size() != b.size()) return testing::AssertionFailure() << what << " heights differ";
  for (std::size_t y = 0; y < a.size(); ++y)
    if (a[y].size() != b[y].size() ||
        std::memcmp(a[y].data(), b[y].data(), sizeof(double) * a[y].size()) != 0)
      return testing::AssertionFailure() << what << " differs in row " << y;
  return testing::AssertionSuccess();
}

// Runs the flat engine and compares all four outputs with the reference.
void ExpectMatchesReference(const V2UC& im, int tailleV) {
  const int W = GetW(im);
  const int H = GetH(im);
  const std::size_t n = static_cast<std::size_t>(W) * H;
  // Every output starts as -9, so a pixel the engine never writes is left holding it for the
  // comparison to show.
  std::vector<double> theta(n, -9), vx(n, -9), vy(n, -9), conf(n, -9);
  // The engine reads rows through an array of pointers, so rows need not be contiguous; each
  // points into the image's own row.
  std::vector<const unsigned char*> rows(H);
  for (int y = 0; y < H; ++y) rows[y] = im[y].data();
  StrialisRows(rows.data(), W, H, tailleV, theta.data(), vx.data(), vy.data(), conf.data());
  const Field ref = Reference(im, tailleV);
  EXPECT_TRUE(SameBits("theta", theta, ref.theta));
  EXPECT_TRUE(SameBits("vx", vx, ref.vx));
  EXPECT_TRUE(SameBits("vy", vy, ref.vy));
  EXPECT_TRUE(SameBits("conf", conf, ref.conf));

  // The streamed form delivers the same rows, each once, top to bottom.
  std::vector<double> s_theta(n, -9), s_vx(n, -9), s_vy(n, -9), s_conf(n, -9);
  std::vector<double> s_jxx(n, -9), s_jyy(n, -9), s_jxy(n, -9);
  int next = 0;
  // The callback sees each finished row; ASSERT_EQ inside the lambda only returns from that call,
  // so next keeps counting and the check after the run catches a missing or extra row.
  StrialisRows(rows.data(), W, H, tailleV, [&](const StrialisRow& row) {
    ASSERT_EQ(row.y, next++);
    const std::size_t at = static_cast<std::size_t>(row.y) * W;
    std::copy_n(row.theta, W, s_theta.begin() + at);
    std::copy_n(row.vx, W, s_vx.begin() + at);
    std::copy_n(row.vy, W, s_vy.begin() + at);
    std::copy_n(row.conf, W, s_conf.begin() + at);
    std::copy_n(row.jxx, W, s_jxx.begin() + at);
    std::copy_n(row.jyy, W, s_jyy.begin() + at);
    std::copy_n(row.jxy, W, s_jxy.begin() + at);
  });
  EXPECT_EQ(next, H);
  EXPECT_TRUE(SameBits("streamed theta", s_theta, ref.theta));
  EXPECT_TRUE(SameBits("streamed vx", s_vx, ref.vx));
  EXPECT_TRUE(SameBits("streamed vy", s_vy, ref.vy));
  EXPECT_TRUE(SameBits("streamed conf", s_conf, ref.conf));
  // The tensor rows are the smoothed sums before the zero cross term becomes 0.1, hence the
  // comparison with sxx, syy and sxy.
  EXPECT_TRUE(SameBits("streamed jxx", s_jxx, ref.sxx));
  EXPECT_TRUE(SameBits("streamed jyy", s_jyy, ref.syy));
  EXPECT_TRUE(SameBits("streamed jxy", s_jxy, ref.sxy));
}

TEST(StrialisRows, SmallImagesMatchReferenceForEveryWindow) {
  // On images of at most 9 x 9 the limit leaves at most 4, so every window here gives radius 1;
  // what varies is the path through the limit, from INT_MIN to INT_MAX.
  std::vector<int> windows = {INT_MIN, -3, INT_MAX, 1 << 30};
  for (int tv = 0; tv <= 40; ++tv) windows.push_back(tv);
  for (int W = 1; W <= 9; ++W)
    for (int H = 1; H <= 9; ++H)
      for (Kind kind : {Kind::Noise, Kind::VerticalStripes}) {
        const V2UC im = MakeImage(kind, W, H, static_cast<unsigned>(W * 31 + H));
        for (int tv : windows) {
          SCOPED_TRACE(testing::Message() << Name(kind) << " " << W << "x" << H << " tv " << tv);
          ExpectMatchesReference(im, tv);
        }
      }
}

// Sizes around the band boundaries of the engine (ring of 2r + 2 rows,
// windows wider than the image), odd and prime sizes, and the image kinds
// that drive each branch of the eigen step. With a stride above 1, only the
// combinations whose index sum is a multiple of it: for a stride up to the
// number of kinds, every size still meets every window and every kind, and
// every kind every window.
void ExpectLargerImagesMatchReference(int stride) {
  const std::pair<int, int> sizes[] = {{31, 17}, {17, 31}, {64, 64},   {97, 61},
                                       {128, 5}, {5, 128}, {257, 129}, {130, 258}};
  const int windows[] = {INT_MIN, -5, 0, 1, 4, 7, 8, 11, 12, 15, 16, 32, 33, 40, 64, 1000, INT_MAX};
  const Kind kinds[] = {
      Kind::Uniform, Kind::Ramp,          Kind::VerticalStripes, Kind::HorizontalStripes,
      Kind::Noise,   Kind::CurvedStripes, Kind::Checker};
  for (int s = 0; s < static_cast<int>(std::size(sizes)); ++s)
    for (int k = 0; k < static_cast<int>(std::size(kinds)); ++k) {
      const auto [W, H] = sizes[s];
      // The seed depends on size only; Noise and CurvedStripes are the kinds that consume it.
      const V2UC im = MakeImage(kinds[k], W, H, static_cast<unsigned>(W + 1000 * H));
      for (int w = 0; w < static_cast<int>(std::size(windows)); ++w) {
        // With stride 7 and seven kinds, each size and window pair runs with exactly one kind: for
        // s = 1 and w = 3 it is k = 3, horizontal stripes.
        if ((s + k + w) % stride != 0) continue;
        SCOPED_TRACE(testing::Message()
                     << Name(kinds[k]) << " " << W << "x" << H << " tv " << windows[w]);
        ExpectMatchesReference(im, windows[w]);
      }
    }
}

TEST(StrialisRows, LargerImagesMatchReferenceBitForBit) {
  ExpectLargerImagesMatchReference(7);
}

// Every combination: seven times the work of the sample above.
TEST(StrialisRows, LargerImagesMatchReferenceBitForBitExhaustive) {
  ExpectLargerImagesMatchReference(1);
}

// Both images let 256 to 259 pass the limit unchanged (half sides 300 and 260), and all three
// quarter to radius 64.
TEST(StrialisRows, WideWindowsWithFullContrastMatchReference) {
  // Radii up to 64 with products of 65025 give window sums near 2^34.
  for (int tv : {256, 257, 259}) {
    SCOPED_TRACE(tv);
    ExpectMatchesReference(MakeImage(Kind::Checker, 600, 520, 1), tv);
    ExpectMatchesReference(MakeImage(Kind::CurvedStripes, 520, 600, 2), tv);
  }
}

TEST(StrialisRows, SkippedOutputsLeaveTheOthersUnchanged) {
  const V2UC im = MakeImage(Kind::CurvedStripes, 45, 38, 4);
  // 45 x 38 limits window 12 to nothing, so the radius is 3.
  const Field ref = Reference(im, 12);
  std::vector<const unsigned char*> rows(38);
  for (int y = 0; y < 38; ++y) rows[y] = im[y].data();
  const std::size_t n = 45 * 38;
  // Bit k of mask requests output k in the order theta, vx, vy, conf; skipped outputs are passed
  // as null, and mask 0 passes four nulls.
  for (int mask = 0; mask < 16; ++mask) {
    SCOPED_TRACE(mask);
    std::vector<double> out[4];
    double* ptr[4];
    for (int k = 0; k < 4; ++k) {
      if (mask & (1 << k)) out[k].assign(n, -9);
      ptr[k] = out[k].empty() ? nullptr : out[k].data();
    }
    StrialisRows(rows.data(), 45, 38, 12, ptr[0], ptr[1], ptr[2], ptr[3]);
    const V2D* expected[4] = {&ref.theta, &ref.vx, &ref.vy, &ref.conf};
    for (int k = 0; k < 4; ++k) {
      if (ptr[k]) {
        // Each requested output must equal the reference whichever others are skipped.
        EXPECT_TRUE(SameBits("output", out[k], *expected[k])) << k;
      }
    }
  }
}

TEST(StrialisRows, SharedOutputBuffersLeaveThetaIntact) {
  // The angle comes from the computed vector, not from what the outputs hold
  // after the other outputs have been written over them.
  const V2UC im = MakeImage(Kind::CurvedStripes, 33, 21, 6);
  const Field ref = Reference(im, 8);
  std::vector<const unsigned char*> rows(21);
  for (int y = 0; y < 21; ++y) rows[y] = im[y].data();
  std::vector<double> theta(33 * 21), shared(33 * 21);
  // vx, vy and conf alias one buffer; theta must still be right, and the buffer must end holding
  // conf, so conf is the last of the three written for each pixel.
  StrialisRows(rows.data(), 33, 21, 8, theta.data(), shared.data(), shared.data(), shared.data());
  EXPECT_TRUE(SameBits("theta", theta, ref.theta));
  EXPECT_TRUE(SameBits("last written", shared, ref.conf));
}

TEST(StrialisRows, NothingHappensWithoutPixels) {
  double out = -9;
  const unsigned char pixel = 5;
  const unsigned char* row = &pixel;
  // Zero width, zero height, negative sizes and a null row array must all return without writing;
  // out stays -9 through all four calls.
  StrialisRows(&row, 0, 1, 8, &out, &out, &out, &out);
  StrialisRows(&row, 1, 0, 8, &out, &out, &out, &out);
  StrialisRows(&row, -4, -4, 8, &out, &out, &out, &out);
  StrialisRows(static_cast<const unsigned char* const*>(nullptr), 1, 1, 8, &out, &out, &out, &out);
  EXPECT_EQ(out, -9);
}

// Stripes of rows on several workers: the same bits as the reference for any
// count, including more workers than rows and stripes thinner than a window.
TEST(StrialisRows, EveryWorkerCountGivesTheSameField) {
  // 3 x 2 on up to 8 workers gives more workers than rows; 40 x 7 and 3 x 2 leave stripes thinner
  // than a window.
  const std::pair<int, int> sizes[] = {{97, 61}, {40, 7}, {3, 2}, {130, 258}};
  for (const auto& [W, H] : sizes)
    for (int tv : {0, 13, 32, 1000}) {
      const V2UC im = MakeImage(Kind::CurvedStripes, W, H, static_cast<unsigned>(W * H + tv));
      const Field ref = Reference(im, tv);
      std::vector<const unsigned char*> rows(H);
      for (int y = 0; y < H; ++y) rows[y] = im[y].data();
      const std::size_t n = static_cast<std::size_t>(W) * H;
      for (int workers : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message()
                     << W << "x" << H << " tv " << tv << ", " << workers << " workers");
        std::vector<double> theta(n, -9), vx(n, -9), vy(n, -9), conf(n, -9);
        StrialisRows(rows.data(), W, H, tv, theta.data(), vx.data(), vy.data(), conf.data(),
                     workers);
        EXPECT_TRUE(SameBits("theta", theta, ref.theta));
        EXPECT_TRUE(SameBits("vx", vx, ref.vx));
        EXPECT_TRUE(SameBits("vy", vy, ref.vy));
        EXPECT_TRUE(SameBits("conf", conf, ref.conf));

        // The concurrent rows: each once, ready before the first.
        std::vector<double> c_theta(n, -9), c_jxy(n, -9);
        // One call counter per row, atomic because workers deliver rows concurrently.
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(H));
        std::atomic<bool> ready{false}, early{false};
        // The last callback must run before any row reaches the sink; a row arriving earlier sets
        // early.
        StrialisRowsConcurrent(
            rows.data(), W, H, tv,
            [&](const StrialisRow& row) {
              if (!ready) early = true;
              ++seen[static_cast<std::size_t>(row.y)];
              const std::size_t at = static_cast<std::size_t>(row.y) * W;
              std::copy_n(row.theta, W, c_theta.begin() + at);
              std::copy_n(row.jxy, W, c_jxy.begin() + at);
            },
            workers, [&] { ready = true; });
        EXPECT_FALSE(early);
        // Each row exactly once: a duplicate or a lost row shows here.
        for (int y = 0; y < H; ++y) EXPECT_EQ(seen[y], 1) << y;
        EXPECT_TRUE(SameBits("concurrent theta", c_theta, ref.theta));
        EXPECT_TRUE(SameBits("concurrent jxy", c_jxy, ref.sxy));
      }
    }
}

// 200 rows on 4 workers with the sink throwing at row 120; the caller must receive the same
// exception type.
TEST(StrialisRows, ASinkErrorReachesTheCallerOnceEveryWorkerStopped) {
  const V2UC im = MakeImage(Kind::Noise, 64, 200, 5);
  std::vector<const unsigned char*> rows(200);
  for (int y = 0; y < 200; ++y) rows[y] = im[y].data();
  std::atomic<int> calls{0};
  EXPECT_THROW(StrialisRowsConcurrent(
                   rows.data(), 64, 200, 8,
                   [&](const StrialisRow& row) {
                     ++calls;
                     if (row.y == 120) throw std::runtime_error("disk full");
                   },
                   4),
               std::runtime_error);
  const int after = calls;
  // Fewer than 200 sink calls: the workers stop without delivering every row.
  EXPECT_LT(after, 200);  // the other stripes ended early
}

TEST(Strialis, AllFormsGiveTheReferenceField) {
  const V2UC im = MakeImage(Kind::CurvedStripes, 61, 43, 8);
  for (int tv : {0, 9, 21}) {
    SCOPED_TRACE(tv);
    const Field ref = Reference(im, tv);
    // Outputs arrive with stale contents and wrong sizes; both are replaced.
    V2D vx = CreateV2D(3, 70, 5.0), vy, conf = CreateV2D(100, 2, 5.0);
    EXPECT_TRUE(SameBits("theta, five outputs", Strialis(im, tv, vx, vy, conf), ref.theta));
    EXPECT_TRUE(SameBits("vx", vx, ref.vx));
    EXPECT_TRUE(SameBits("vy", vy, ref.vy));
    EXPECT_TRUE(SameBits("conf", conf, ref.conf));

    V2D vx2 = CreateV2D(1, 1), vy2 = CreateV2D(1, 1), conf2;
    EXPECT_TRUE(SameBits("theta, vectors", Strialis(im, tv, vx2, vy2), ref.theta));
    EXPECT_TRUE(SameBits("vx", vx2, ref.vx));
    EXPECT_TRUE(SameBits("vy", vy2, ref.vy));
    // The confidence-only overload, conf2 starting empty.
    EXPECT_TRUE(SameBits("theta, confidence", Strialis(im, tv, conf2), ref.theta));
    EXPECT_TRUE(SameBits("conf", conf2, ref.conf));
    EXPECT_TRUE(SameBits("theta alone", Strialis(im, tv), ref.theta));
  }
}

TEST(Strialis, WindowIsLimitedByTheImageThenQuartered) {
  // On 20 x 10, tailleV 100 becomes 5 (H/2) and -3 becomes 0: radius 1 both,
  // as for tailleV 0..7. On 128 x 80, 32..35 give radius 8, 31 gives 7 and
  // 36 gives 9; 1000 becomes 40 (H/2), radius 10.
  const V2UC small = MakeImage(Kind::Noise, 20, 10, 5);
  // Window 0 gives radius 1, the same as every window the 20 x 10 image limits to 5 or less.
  const V2D base = Strialis(small, 0);
  for (int tv : {100, 5, -3, 7, INT_MAX, INT_MIN})
    EXPECT_TRUE(SameBits("theta", Strialis(small, tv), base)) << tv;
  const V2UC large = MakeImage(Kind::Noise, 128, 80, 6);
  const V2D r8 = Strialis(large, 32);
  EXPECT_TRUE(SameBits("theta", Strialis(large, 35), r8));
  // 36 gives radius 9 and 31 radius 7, so on noise both must differ from radius 8.
  EXPECT_FALSE(SameBits("theta", Strialis(large, 36), r8));
  EXPECT_FALSE(SameBits("theta", Strialis(large, 31), r8));
  // 1000 is limited to 40 by the height; 39 gives radius 9.
  EXPECT_TRUE(SameBits("theta", Strialis(large, 1000), Strialis(large, 40)));
  EXPECT_FALSE(SameBits("theta", Strialis(large, 1000), Strialis(large, 39)));
}

TEST(Strialis, UniformImageGivesTheOffDiagonalTensorEverywhere) {
  // Tensor [[0, 0.1], [0.1, 0]]: eigenvalues +-0.1, eigenvector (1, -1)/sqrt 2.
  for (const auto& [W, H] : {std::pair{1, 1}, {6, 4}, {33, 20}})
    for (int tv : {-1, 0, 5, 100}) {
      V2D vx, vy, conf;
      // A constant image has zero gradients, so every tensor is the 0.1 off-diagonal matrix
      // whatever the window or size.
      const V2D theta = Strialis(V2UC(H, VUC(W, 200)), tv, vx, vy, conf);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          EXPECT_NEAR(theta[y][x], 3 * PI / 4, 1e-15);
          EXPECT_NEAR(vx[y][x], std::sqrt(2.0) / 2, 1e-15);
          EXPECT_NEAR(vy[y][x], -std::sqrt(2.0) / 2, 1e-15);
          // Eigenvalues +0.1 and -0.1: one is not positive, so confidence is exactly 0.
          EXPECT_EQ(conf[y][x], 0.0);
        }
    }
}

TEST(Strialis, StructureDirectionsFarFromTheBorder) {
  struct Case {
    Kind kind;
    double theta_min, theta_max;
  };
  // A ramp along x + y runs along the anti-diagonal: exactly 3PI/4 with
  // lambda2 = 0. Stripes down the image give just below PI, across it just
  // above PI/2; confidence is 0 for perfectly one-directional structure.
  const Case cases[] = {{Kind::Ramp, 3 * PI / 4 - 1e-12, 3 * PI / 4 + 1e-12},
                        {Kind::VerticalStripes, PI - 1e-3, PI},
                        {Kind::HorizontalStripes, PI / 2, PI / 2 + 1e-3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    V2D vx, vy, conf;
    // Window 8 on 60 x 60 gives radius 2; the checked block 10..49 keeps gradients and boxes off
    // the border.
    const V2D theta = Strialis(MakeImage(c.kind, 60, 60, 0), 8, vx, vy, conf);
    for (int y = 10; y < 50; ++y)
      for (int x = 10; x < 50; ++x) {
        EXPECT_GT(theta[y][x], c.theta_min);
        EXPECT_LT(theta[y][x], c.theta_max);
        EXPECT_GE(vx[y][x], 0.0);
        EXPECT_EQ(conf[y][x], 0.0);
      }
  }
}

TEST(Strialis, ConfidenceOfAnisotropicStructure) {
  // Noise gives both eigenvalues positive: confidence at least 1 wherever it
  // is not 0, and vx never negative.
  V2D vx, vy, conf;
  Strialis(MakeImage(Kind::Noise, 40, 40, 3), 8, vx, vy, conf);
  int positive = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      EXPECT_TRUE(conf[y][x] == 0.0 || conf[y][x] >= 1.0) << conf[y][x];
      EXPECT_GE(vx[y][x], 0.0);
      EXPECT_LE(std::fabs(vy[y][x]), 1.0);
      positive += conf[y][x] > 0;
    }
  // More than 1000 of the 1600 pixels must have positive confidence.
  EXPECT_GT(positive, 1000);
}

TEST(Strialis, ShortRowsAreRejectedAndEmptyImagesGiveEmptyResults) {
  // The second row is shorter than the first.
  const V2UC ragged = {{1, 2, 3}, {4, 5}};
  V2D vx, vy, conf;
  EXPECT_THROW(Strialis(ragged, 8, vx, vy, conf), std::invalid_argument);
  // An empty image returns empty theta and leaves the outputs empty.
  EXPECT_TRUE(Strialis(V2UC{}, 8, vx, vy, conf).empty());
  EXPECT_TRUE(vx.empty());
  EXPECT_TRUE(conf.empty());
}

}  // namespace
}  // namespace strialis

// Every code path of the eigen step against the one-pixel reference, to the
// bit: on tensors chosen to take every branch, on random ones, and through
// the whole engine with the path forced.
#include "orientation/eigen_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "field_support.h"

namespace strialis {
namespace {

using detail::EigenPath;
using detail::EigenRun;

// A run's inputs, and everything a path writes.
struct Tensors {
  std::vector<double> m[3];  // means; or lower prefix sums, with the upper ones at span
  std::vector<double> count;
  std::ptrdiff_t span = 0;
  int n = 0;
};

struct Results {
  std::vector<double> vx, vy, conf, bx, by, J[3];
};

Results RunPath(detail::EigenRunFn fn, const Tensors& t, bool with_tensor) {
  Results r;
  const std::size_t n = static_cast<std::size_t>(t.n);
  // Sentinels past the end catch a path that writes beyond n.
  for (auto* v : {&r.vx, &r.vy, &r.conf, &r.bx, &r.by, &r.J[0], &r.J[1], &r.J[2]})
    v->assign(n + 9, -7.0);
  EigenRun run;
  for (int k = 0; k < 3; ++k) {
    run.m[k] = t.m[k].data();
    if (with_tensor) run.J[k] = r.J[k].data();
  }
  run.span = t.span;
  run.count = t.span ? t.count.data() : nullptr;
  run.vx = r.vx.data();
  run.vy = r.vy.data();
  run.conf = r.conf.data();
  run.bx = r.bx.data();
  run.by = r.by.data();
  run.n = t.n;
  fn(run);
  return r;
}

testing::AssertionResult SameBits(const std::vector<double>& got, const std::vector<double>& want,
                                  const Tensors& t, const char* what) {
  for (std::size_t i = 0; i < want.size(); ++i)
    if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i])) {
      auto failure = testing::AssertionFailure();
      failure << what << "[" << i << "] is " << got[i] << " instead of " << want[i];
      if (i < t.m[0].size())
        failure << " for (" << t.m[0][i] << ", " << t.m[1][i] << ", " << t.m[2][i] << ")";
      return failure;
    }
  return testing::AssertionSuccess();
}

void ExpectSameAsReference(const EigenPath& path, const Tensors& t) {
  const std::vector<EigenPath> paths = detail::EigenPathChoice().Runnable();
  const EigenPath& ref = paths.front();
  for (bool scale_free : {false, true}) {
    if (scale_free && t.span) continue;  // prefix sums are for bytes, never scale-free
    for (bool with_tensor : {false, true}) {
      SCOPED_TRACE(std::string(path.name) + (scale_free ? ", scale-free" : ", integer") +
                   (with_tensor ? ", tensor" : "") + ", n = " + std::to_string(t.n));
      const Results want = RunPath(scale_free ? ref.scale_free : ref.integer, t, with_tensor);
      const Results got = RunPath(scale_free ? path.scale_free : path.integer, t, with_tensor);
      EXPECT_TRUE(SameBits(got.vx, want.vx, t, "vx"));
      EXPECT_TRUE(SameBits(got.vy, want.vy, t, "vy"));
      EXPECT_TRUE(SameBits(got.conf, want.conf, t, "conf"));
      EXPECT_TRUE(SameBits(got.bx, want.vx, t, "bx"));
      EXPECT_TRUE(SameBits(got.by, want.vy, t, "by"));
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(SameBits(got.J[k], want.J[k], t, "J"));
    }
  }
}

TEST(EigenPaths, ReferenceFirstAndEveryPathNamed) {
  const std::vector<EigenPath> paths = detail::EigenPathChoice().Runnable();
  ASSERT_GE(paths.size(), 2u);
  EXPECT_STREQ(paths.front().name, "scalar");
  EXPECT_STREQ(paths[1].name, "sse2");
  EXPECT_STREQ(detail::ActiveEigenPath().name, paths.back().name);
}

// Tensors that take each branch of the step: a zero tensor and a zero cross
// term (the stand-in), a zero trace (the scale-free stand-in's own 0.1), equal
// eigenvalues (zero discriminant), one or two negative eigenvalues, means at
// the 16-bit bound, and for float data denormals and magnitudes whose squares
// overflow.
std::vector<std::array<double, 3>> BranchTensors() {
  const double big = 65535.0 * 65535.0;
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {0, 0, 0},
      {5, 2, 0},
      {2, 5, 0},
      {3, 3, 0},
      {3, 3, 1},
      {3, 3, -1},
      {1, 1, 5},
      {1, 1, -5},
      {-2, -3, 0},
      {-2, -3, 1},
      {0, 4, 0},
      {4, 0, 0},
      {0, 0, 7},
      {2, -2, 0},
      {1, -1, 0},
      {big, big, 0},
      {big, big, big},
      {big, big, -big},
      {big, 0, 0},
      {0, big, -big},
      {big, 1, 1},
      {1e-310, 0, 0},
      {tiny, tiny, tiny},
      {tiny, 0, tiny},
      {1e-300, 1e-300, 0},
      {1e200, 1e200, 1e200},
      {1e200, 0, 1},
      {1e300, 1e300, 0},
      {inf, 0, 0},
      {0.1, 0.1, 0},
      {-0.0, 0, -0.0},
      {0, -0.0, 0},
      {65025, 65025, -65025},
      {7, 7, 7},
  };
}

TEST(EigenPaths, EveryPathGivesTheReferenceBitsOnEveryBranch) {
  const auto cases = BranchTensors();
  for (const EigenPath& path : detail::EigenPathChoice().Runnable()) {
    // Every case in every lane: the list rotated through runs of every
    // length up to two vectors of eight past it, so that tails are covered.
    for (int shift = 0; shift < 8; ++shift) {
      Tensors t;
      t.n = static_cast<int>(cases.size()) + shift * 3;
      for (int k = 0; k < 3; ++k) t.m[k].resize(static_cast<std::size_t>(t.n));
      for (int i = 0; i < t.n; ++i)
        for (int k = 0; k < 3; ++k)
          t.m[k][i] = cases[static_cast<std::size_t>(i + shift) % cases.size()][k];
      ExpectSameAsReference(path, t);
    }
  }
}

// Byte window sums as prefix differences: the sums are exact integers up to
// count * 65025 in magnitude, the cross term's of either sign, with the
// sums that truncate to zero from either side and the largest quotients.
Tensors ByteWindows(std::mt19937_64& rng, int n) {
  const int span = n;
  Tensors t;
  t.n = n;
  t.span = span;
  t.count.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < 3; ++k) t.m[k].assign(static_cast<std::size_t>(n + span), 0.0);
  std::vector<double> sums[3];
  for (int x = 0; x < n; ++x) {
    const double c = static_cast<double>(1 + rng() % (513 * 513));
    t.count[x] = c;
    for (int k = 0; k < 3; ++k) {
      const double top = c * 65025;
      double s;
      switch (rng() % 6) {
        case 0:
          s = 0;
          break;
        case 1:
          s = c - 1;
          break;
        case 2:
          s = top;
          break;
        case 3:
          s = k == 2 ? -top : top - 1;
          break;
        default:
          s = static_cast<double>(rng() % static_cast<std::uint64_t>(top + 1));
      }
      if (k == 2 && rng() % 2) s = -s;
      sums[k].push_back(s);
    }
  }
  // The lower prefix sums, exact integers far below 2^53, at 0..n-1 and the
  // upper ones at span..span+n-1 (span >= n: apart, each set as wanted).
  for (int k = 0; k < 3; ++k) {
    double base = static_cast<double>(rng() % (std::uint64_t{1} << 40));
    for (int x = 0; x < n; ++x) {
      t.m[k][x] = base;
      t.m[k][x + span] = base + sums[k][x];
      base += static_cast<double>(rng() % 1000);
    }
  }
  return t;
}

TEST(EigenPaths, EveryPathGivesTheReferenceMeansAndBitsFromByteWindowSums) {
  std::mt19937_64 rng(16);
  for (const EigenPath& path : detail::EigenPathChoice().Runnable())
    for (int n : {0, 1, 3, 7, 8, 9, 17, 128, 131}) ExpectSameAsReference(path, ByteWindows(rng, n));
}

TEST(EigenPaths, EveryPathGivesTheReferenceBitsOnRandomTensors) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const EigenPath& path : detail::EigenPathChoice().Runnable()) {
    Tensors t;
    t.n = 4099;
    for (int k = 0; k < 3; ++k) t.m[k].resize(static_cast<std::size_t>(t.n));
    for (int i = 0; i < t.n; ++i) {
      // Integer means, as from bytes and 16-bit samples, then float means
      // of scattered magnitudes; a few cross terms zero.
      const double scale =
          i % 2 ? 65535.0 * 65535.0 : std::ldexp(1.0, static_cast<int>(rng() % 200) - 100);
      for (int k = 0; k < 3; ++k) {
        double v = unit(rng) * scale;
        if (i % 2) v = std::trunc(v);
        if (k == 2 && rng() % 2) v = -v;
        if (k == 2 && rng() % 9 == 0) v = 0;
        t.m[k][i] = v;
      }
    }
    ExpectSameAsReference(path, t);
  }
}

// The byte box passes of every path against the reference's, for every
// combination of entering row, leaving row and prefix sums: gradient
// products of random rows with the extreme gradients, rows of means of
// either sign, column sums that start anywhere, prefix sums (in a different
// order on each path) in the engine's layout with its guard entries, and
// truncated means; for widths around the vector lengths.
TEST(EigenPaths, EveryPathGivesTheReferenceBoxPasses) {
  const std::vector<EigenPath> paths = detail::EigenPathChoice().Runnable();
  const EigenPath& ref = paths.front();
  std::mt19937_64 rng(99);
  for (int W : {1, 2, 3, 7, 8, 9, 10, 15, 16, 17, 18, 33, 64, 250}) {
    const std::size_t w = static_cast<std::size_t>(W);
    for (int r : {1, 6}) {
      std::vector<unsigned char> image[6];
      for (auto& row : image) {
        row.resize(w);
        for (auto& v : row) v = rng() % 3 == 0 ? (rng() % 2 ? 255 : 0) : rng() % 256;
      }
      std::vector<std::int32_t> means[6];
      for (int k = 0; k < 6; ++k) {
        means[k].resize(w);
        for (auto& v : means[k])
          v = static_cast<std::int32_t>(rng() % 65026) * (k % 3 == 2 && rng() % 2 ? -1 : 1);
      }
      std::vector<double> start[3];
      for (auto& col : start) {
        col.resize(w);
        for (auto& v : col) v = static_cast<double>(rng() % 400000);
      }
      const unsigned char* enter_rows[3] = {image[0].data(), image[1].data(), image[2].data()};
      // A border row: all three the same row.
      const unsigned char* leave_rows[3] = {image[3].data(), image[3].data(), image[3].data()};
      const std::int32_t* enter_means[3] = {means[0].data(), means[1].data(), means[2].data()};
      const std::int32_t* leave_means[3] = {means[3].data(), means[4].data(), means[5].data()};
      struct Out {
        std::vector<double> col[3], B[3], count;
        std::vector<std::int32_t> quotients;
      };
      auto run = [&](const EigenPath& path, int mode, bool of_bytes) {
        Out out;
        double* col[3];
        double* B[3];
        for (int k = 0; k < 3; ++k) {
          out.col[k] = start[k];
          out.B[k].assign(w + 2 * static_cast<std::size_t>(r) + 1, -3.0);
          std::fill_n(out.B[k].begin(), r + 1, 0.0);
          col[k] = out.col[k].data();
          B[k] = out.B[k].data();
        }
        double* const* prefix = mode & 1 ? B : nullptr;
        if (of_bytes)
          path.byte_pass(mode & 4 ? enter_rows : nullptr, mode & 2 ? leave_rows : nullptr, col,
                         prefix, W, r);
        else
          path.mean_pass(mode & 4 ? enter_means : nullptr, mode & 2 ? leave_means : nullptr, col,
                         prefix, W, r);
        out.count.resize(w);
        for (std::size_t x = 0; x < w; ++x) out.count[x] = static_cast<double>(1 + x % 5);
        out.quotients.assign(w, -1);
        path.byte_means(out.B[2].data(), out.count.data(), W, 2 * r + 1, out.quotients.data());
        return out;
      };
      for (bool of_bytes : {true, false})
        for (int mode = 0; mode < 8; ++mode) {
          const Out want = run(ref, mode, of_bytes);
          for (const EigenPath& path : paths) {
            SCOPED_TRACE(std::string(path.name) + (of_bytes ? ", products" : ", means") +
                         ", mode " + std::to_string(mode) + ", W " + std::to_string(W) + ", r " +
                         std::to_string(r));
            const Out got = run(path, mode, of_bytes);
            for (int k = 0; k < 3; ++k) {
              EXPECT_EQ(got.col[k], want.col[k]);
              EXPECT_EQ(got.B[k], want.B[k]);
            }
            EXPECT_EQ(got.quotients, want.quotients);
          }
        }
    }
  }
}

// The byte gradients at a scale, step by step: horizontal results of rows
// of full-contrast bytes (the largest values), gradients from n + 1 of them,
// and the first box pass from rows of gradients, with the reference's bits on
// every path, for widths below, at and around each vector length (where the
// kernel reaches past both edges, one, or none).
TEST(EigenPaths, EveryPathGivesTheReferenceGradientsAtAScale) {
  const std::vector<EigenPath> paths = detail::EigenPathChoice().Runnable();
  const EigenPath& ref = paths.front();
  std::mt19937_64 rng(7);
  for (int W = 1; W <= 72; W += W < 40 ? 1 : 7)
    for (int n : {2, 4}) {
      const std::size_t w = static_cast<std::size_t>(W);
      std::vector<unsigned char> image[5];
      for (auto& row : image) {
        row.resize(w);
        for (auto& v : row) v = rng() % 2 ? (rng() % 2 ? 255 : 0) : rng() % 256;
      }
      struct Out {
        std::vector<std::int16_t> hx[5], hs[5], gx[2], gy[2];
        std::vector<double> col[3], B[3];
      };
      auto run = [&](const EigenPath& path, int mode) {
        Out out;
        const std::int16_t* hx[5];
        const std::int16_t* hs[5];
        for (int i = 0; i <= n; ++i) {
          out.hx[i].assign(w, -7);
          out.hs[i].assign(w, -7);
          path.byte_gradient_row(image[i].data(), W, n, out.hx[i].data(), out.hs[i].data());
          hx[i] = out.hx[i].data();
          hs[i] = out.hs[i].data();
        }
        // The second gradient row from the rows the other way up.
        const std::int16_t* hx_up[5];
        const std::int16_t* hs_up[5];
        for (int i = 0; i <= n; ++i) {
          hx_up[i] = hx[n - i];
          hs_up[i] = hs[n - i];
        }
        for (int g = 0; g < 2; ++g) {
          out.gx[g].assign(w, -7);
          out.gy[g].assign(w, -7);
          path.gradient_columns(g ? hx_up : hx, g ? hs_up : hs, W, n, out.gx[g].data(),
                                out.gy[g].data());
        }
        double* col[3];
        double* B[3];
        for (int k = 0; k < 3; ++k) {
          out.col[k].assign(w, 1000.0 * k);
          out.B[k].assign(w + 2 * 3 + 1, -3.0);
          std::fill_n(out.B[k].begin(), 3 + 1, 0.0);
          col[k] = out.col[k].data();
          B[k] = out.B[k].data();
        }
        const std::int16_t* enter[2] = {out.gx[0].data(), out.gy[0].data()};
        const std::int16_t* leave[2] = {out.gx[1].data(), out.gy[1].data()};
        path.gradient_pass(mode & 4 ? enter : nullptr, mode & 2 ? leave : nullptr, col,
                           mode & 1 ? B : nullptr, W, 3);
        return out;
      };
      for (int mode = 0; mode < 8; ++mode) {
        const Out want = run(ref, mode);
        for (const EigenPath& path : paths) {
          SCOPED_TRACE(std::string(path.name) + ", W " + std::to_string(W) + ", n " +
                       std::to_string(n) + ", mode " + std::to_string(mode));
          const Out got = run(path, mode);
          for (int i = 0; i <= n; ++i) {
            ASSERT_EQ(got.hx[i], want.hx[i]) << i;
            ASSERT_EQ(got.hs[i], want.hs[i]) << i;
          }
          for (int g = 0; g < 2; ++g) {
            ASSERT_EQ(got.gx[g], want.gx[g]);
            ASSERT_EQ(got.gy[g], want.gy[g]);
          }
          for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(got.col[k], want.col[k]);
            ASSERT_EQ(got.B[k], want.B[k]);
          }
        }
      }
    }
}

// The whole engine with each path forced gives the reference path's maps and
// tensor, for every sample type, the flat, streamed and region forms.
template <class T>
field_support::Image<T> Noise(int W, int H, std::uint32_t seed) {
  std::mt19937 rng(seed);
  field_support::Image<T> im(W, H);
  for (T& v : im.data) {
    if constexpr (std::is_same_v<T, float>)
      v = static_cast<float>(rng() % 1000) / 997.0f;
    else
      v = static_cast<T>(rng() >> (std::is_same_v<T, unsigned char> ? 24 : 16));
  }
  // A flat patch, where the tensor is zero and the stand-ins decide.
  for (int y = 0; y < H / 3; ++y)
    for (int x = 0; x < W / 3; ++x) im.at(x, y) = T{};
  return im;
}

struct ScopedPath {
  explicit ScopedPath(const EigenPath* p) { detail::EigenPathChoice().Force(p); }
  ~ScopedPath() { detail::EigenPathChoice().Force(nullptr); }
};

template <class T>
void ExpectEveryPathGivesTheReferenceField() {
  const auto im = Noise<T>(53, 41, 3);
  const std::vector<EigenPath> paths = detail::EigenPathChoice().Runnable();
  auto region = [&](int tailleV) {
    field_support::Field f;
    f.W = 30;
    f.H = 20;
    for (auto* m : {&f.theta, &f.vx, &f.vy, &f.conf}) m->assign(600, -9);
    std::vector<const T*> rows;
    for (int y = 0; y < 20; ++y) rows.push_back(im.Rows()[static_cast<std::size_t>(y + 11)] + 9);
    StrialisRegion(rows.data(), 30, 20, 9, 11, im.W, im.H, tailleV, f.theta.data(), f.vx.data(),
                   f.vy.data(), f.conf.data(), 2);
    return f;
  };
  for (int tailleV : {4, 20}) {
    field_support::Field flat, streamed, part;
    {
      ScopedPath forced(&paths.front());
      flat = field_support::Flat(im, tailleV, 3);
      streamed = field_support::Streamed(im, tailleV);
      part = region(tailleV);
    }
    for (const EigenPath& path : paths) {
      SCOPED_TRACE(std::string(path.name) + ", tailleV " + std::to_string(tailleV));
      ScopedPath forced(&path);
      field_support::ExpectSameField(field_support::Flat(im, tailleV, 3), flat);
      field_support::ExpectSameField(field_support::Streamed(im, tailleV), streamed);
      field_support::ExpectSameField(region(tailleV), part);
    }
  }
}

TEST(EigenPaths, EveryPathForcedGivesTheSameFieldForBytes) {
  ExpectEveryPathGivesTheReferenceField<unsigned char>();
}
TEST(EigenPaths, EveryPathForcedGivesTheSameFieldFor16BitSamples) {
  ExpectEveryPathGivesTheReferenceField<std::uint16_t>();
}
TEST(EigenPaths, EveryPathForcedGivesTheSameFieldForFloats) {
  ExpectEveryPathGivesTheReferenceField<float>();
}

}  // namespace
}  // namespace strialis

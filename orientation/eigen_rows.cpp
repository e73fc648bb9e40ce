// The reference path, pixel by pixel and in integers for the box passes,
// the SSE2 path, which every x86-64 CPU runs, and the list of the paths.
#include "orientation/eigen_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "numerics/cpu_paths.h"
#include "orientation/eigen_kernel.h"
#include "orientation/smooth_gradient.h"

namespace strialis::detail {
namespace {

// For each of the n pixels this gets the three tensor components in one of two ways. With span 0
// they are read as given. With span above 0 they are box means from the prefix sums, which
// ByteMean forms from the two sums and the count. It then runs the eigen step into the private bx,
// by and conf, and copies bx and by into vx and vy.
template <bool kScaleFree>
void Scalar(const EigenRun& r) {
  for (int x = 0; x < r.n; ++x) {
    double m[3];
    for (int k = 0; k < 3; ++k) {
      m[k] = r.span == 0 ? r.m[k][x] : ByteMean(r.m[k][x + r.span], r.m[k][x], r.count[x]);
      // Only means made here go to J; with span 0 the means already sit in m, so J is not written.
      if (r.span != 0 && r.J[k]) r.J[k][x] = m[k];
    }
    EigenScalar<kScaleFree>(m[0], m[1], m[2], r.bx + x, r.by + x, r.conf + x);
    r.vx[x] = r.bx[x];
    r.vy[x] = r.by[x];
  }
}

// The reference's box passes in separate steps, in integers and in order.
void ScalarProducts(const unsigned char* const* rows, int W, int x, std::int32_t* p) {
  const unsigned char *up = rows[0], *mid = rows[1], *down = rows[2];
  // Pxx, Pyy and Pxy are at most 255 * 255 = 65025 in magnitude, so the products fit in 32 bits.
  // Example: mid = {10, 20, 40} at x = 1 gives gx = 40 - 10 = 30. gy needs no edge test, since all
  // three rows are passed in.
  const std::int32_t gx = x == 0 || x == W - 1 ? 0 : mid[x + 1] - mid[x - 1];
  const std::int32_t gy = down[x] - up[x];
  p[0] = gx * gx;
  p[1] = gy * gy;
  p[2] = gy * gx;
}

// A null in or out is a row missing from the window. With both present, the difference is taken in
// integers before the one conversion. With neither, the column sum stays as it was.
void ScalarUpdate(const std::int32_t* in, const std::int32_t* out, double* col) {
  if (in && out)
    *col += static_cast<double>(*in - *out);
  else if (in)
    *col += static_cast<double>(*in);
  else if (out)
    *col -= static_cast<double>(*out);
}

// Writing starts at B[k] + r + 1, so B[k][0..r] keep what they hold. Example: W = 3, r = 1 and col
// = {2, 3, 5} give B[2..4] = {2, 5, 10} and B[5] = 10, with B[0] and B[1] untouched.
void ScalarPrefix(double* const* col, double* const* B, int W, int r) {
  for (int k = 0; k < 3; ++k) {
    double s = 0;
    double* b = B[k] + r + 1;
    for (int x = 0; x < W; ++x) b[x] = s += col[k][x];
    for (int i = 0; i < r; ++i) b[W + i] = s;
  }
}

// Each column's products are made from its three-row neighbourhood of the entering and leaving
// rows, then added into and taken from col. The prefix sums follow only when B is given.
void ScalarBytePass(const unsigned char* const* enter, const unsigned char* const* leave,
                    double* const* col, double* const* B, int W, int r) {
  for (int x = 0; x < W; ++x) {
    std::int32_t pi[3], po[3];
    if (enter) ScalarProducts(enter, W, x, pi);
    if (leave) ScalarProducts(leave, W, x, po);
    for (int k = 0; k < 3; ++k)
      ScalarUpdate(enter ? pi + k : nullptr, leave ? po + k : nullptr, col[k] + x);
  }
  if (B) ScalarPrefix(col, B, W, r);
}

void ScalarMeanPass(const std::int32_t* const* enter, const std::int32_t* const* leave,
                    double* const* col, double* const* B, int W, int r) {
  for (int k = 0; k < 3; ++k)
    for (int x = 0; x < W; ++x)
      ScalarUpdate(enter ? enter[k] + x : nullptr, leave ? leave[k] + x : nullptr, col[k] + x);
  if (B) ScalarPrefix(col, B, W, r);
}

// The cast truncates toward zero: a difference of -7 over a count of 2 gives -3.5 and then -3.
void ScalarMeans(const double* B, const double* count, int W, std::ptrdiff_t span,
                 std::int32_t* out) {
  for (int x = 0; x < W; ++x) out[x] = static_cast<std::int32_t>((B[x + span] - B[x]) / count[x]);
}

// The gradients at a scale from their definition (smooth_gradient.h), pixel
// by pixel in 32 bits, where the byte gradients of orders 2 and 4 are exact.
void ScalarByteGradientRow(const unsigned char* row, int W, int n, std::int16_t* hx,
                           std::int16_t* hs) {
  // at() clamps the index, so the row's ends repeat. sx is the antisymmetric difference over the
  // kernel's half-width. ss runs the n + 1 smoothing taps centred on x. Both are summed in 32 bits
  // before the cast to 16.
  const BinomialKernel k = MakeBinomialKernel(n);
  auto at = [&](int i) { return static_cast<std::int32_t>(row[std::clamp(i, 0, W - 1)]); };
  for (int x = 0; x < W; ++x) {
    std::int32_t sx = 0, ss = 0;
    for (int d = 1; d <= k.half; ++d)
      sx += static_cast<std::int32_t>(k.diff[d]) * (at(x + d) - at(x - d));
    for (int i = 0; i <= n; ++i) ss += static_cast<std::int32_t>(k.smooth[i]) * at(x - k.half + i);
    hx[x] = static_cast<std::int16_t>(sx);
    hs[x] = static_cast<std::int16_t>(ss);
  }
}

// hx[i] and hs[i] belong to row y - half + i, so hs[half] is the centre row. gx smooths hx down
// the columns. gy differences hs symmetrically around the centre.
void ScalarGradientColumns(const std::int16_t* const* hx, const std::int16_t* const* hs, int W,
                           int n, std::int16_t* gx, std::int16_t* gy) {
  const BinomialKernel k = MakeBinomialKernel(n);
  for (int x = 0; x < W; ++x) {
    std::int32_t sx = 0, sy = 0;
    for (int i = 0; i <= n; ++i) sx += static_cast<std::int32_t>(k.smooth[i]) * hx[i][x];
    for (int d = 1; d <= k.half; ++d)
      sy += static_cast<std::int32_t>(k.diff[d]) * (hs[k.half + d][x] - hs[k.half - d][x]);
    gx[x] = static_cast<std::int16_t>(sx);
    gy[x] = static_cast<std::int16_t>(sy);
  }
}

void ScalarGradientPass(const std::int16_t* const* enter, const std::int16_t* const* leave,
                        double* const* col, double* const* B, int W, int r) {
  auto products = [](const std::int16_t* const* rows, int x, std::int32_t* p) {
    const std::int32_t gx = rows[0][x], gy = rows[1][x];
    p[0] = gx * gx;
    p[1] = gy * gy;
    p[2] = gy * gx;
  };
  for (int x = 0; x < W; ++x) {
    std::int32_t pi[3], po[3];
    if (enter) products(enter, x, pi);
    if (leave) products(leave, x, po);
    for (int k = 0; k < 3; ++k)
      ScalarUpdate(enter ? pi + k : nullptr, leave ? po + k : nullptr, col[k] + x);
  }
  if (B) ScalarPrefix(col, B, W, r);
}

#if defined(__x86_64__) || defined(__i386__)
// A GCC vector of two doubles, the lane pair that EigenLanes<Sse2> works on. M is the type of a
// lane-wise comparison result.
typedef double V2d __attribute__((vector_size(16)));

struct Sse2 {
  using V = V2d;
  using M = decltype(V2d{} < V2d{});
  static V Sqrt(V v) { return (V)_mm_sqrt_pd((__m128d)v); }
  // Quotients below 2^31 in magnitude, as byte means are.
  static V Truncate(V q) { return (V)_mm_cvtepi32_pd(_mm_cvttpd_epi32((__m128d)q)); }
  // memcpy reads exactly two bytes, with no alignment need and no read past them. The bytes are
  // then zero-extended to 32 bits and converted to two doubles.
  static V Bytes(const unsigned char* p) {
    std::uint16_t two;
    std::memcpy(&two, p, sizeof two);
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(two);
    return (V)_mm_cvtepi32_pd(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
  }
  static V Ints(const std::int32_t* p) {
    return (V)_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  // The shuffle takes lane 1 of the zero vector and lane 0 of v, giving {0, v0}. The sum is
  // therefore {v0, v0 + v1}, the inclusive prefix of the pair.
  static V Prefix(V v) { return v + __builtin_shufflevector(V{}, v, 1, 2); }
  // Lane 1, the pair's total, is broadcast so that it can carry into the next pair.
  static V Last(V v) { return __builtin_shufflevector(v, v, 1, 1); }
};
#endif

// Slowest first, with what each needs.
std::vector<platform::CpuPath<EigenPath>> Candidates() {
  using platform::CpuFeature;
  // The scalar and SSE2 paths need only the baseline. The AVX-512 path asks for both AVX2 and
  // AVX-512F.
  std::vector<platform::CpuPath<EigenPath>> candidates = {
    {CpuFeature::kBaseline,
     {"scalar", Scalar<false>, Scalar<true>, ScalarBytePass, ScalarMeanPass, ScalarMeans,
      ScalarByteGradientRow, ScalarGradientColumns, ScalarGradientPass}},
#if defined(__x86_64__) || defined(__i386__)
    {CpuFeature::kBaseline, EigenLanes<Sse2>::Path("sse2")},
    {CpuFeature::kAvx2, EigenPathAvx2()},
    {CpuFeature::kAvx2 | CpuFeature::kAvx512f, EigenPathAvx512()},
#endif
  };
  return candidates;
}

}  // namespace

platform::PathChoice<EigenPath>& EigenPathChoice() {
  // The function-local static builds the choice once, on the first call, and that initialisation
  // is thread-safe.
  static platform::PathChoice<EigenPath> choice(Candidates());
  return choice;
}

const EigenPath& ActiveEigenPath() {
  return EigenPathChoice().Active();
}

}  // namespace strialis::detail

// The gradient of the orientation field taken at a scale: integer binomial
// kernels, separable, applied as a horizontal step on each image row and a
// vertical step on n + 1 rows of its results.
//
// For an even order n, B_n is the binomial smoothing C(n, i), i = 0..n, and
// D_n = B_(n-1) * [1, -1] the binomial derivative (n + 1 taps, antisymmetric,
// 0 at the centre). Both have the variance n / 4 of a Gaussian of sigma
// sqrt(n) / 2, which is what the order stands for:
//   n     2      4    6      8      10     12     14     16
//   sigma 0.707  1    1.225  1.414  1.581  1.732  1.871  2
// n = 2 is Sobel: D = [1, 0, -1], B = [1, 2, 1]. The x derivative is D along
// x and B along y, the y derivative the converse, with the signs of the
// central difference: gx = sum over i, k of B[i] d_k (s(x + k, y - n/2 + i) -
// s(x - k, y - n/2 + i)), d_k the weight of D at distance k.
//
// Samples beyond a side of the image (or of the part at hand) repeat the
// sample on that side, so that every pixel has a gradient, the border
// included.
#pragma once

#include <cstdint>

namespace strialis::detail {

constexpr int kMaxBinomialOrder = 16;

// The order for a gradient scale sigma in pixels: 0 for sigma 0 (the central
// difference), else max(2, 2 round(2 sigma^2)), the even order whose variance
// is nearest sigma^2. Throws std::invalid_argument for a negative sigma, a NaN
// or one whose order would pass kMaxBinomialOrder (sigma above about 2.06).
int BinomialOrder(double sigma);

struct BinomialKernel {
  int n = 0;
  int half = 0;
  std::int64_t smooth[kMaxBinomialOrder + 1] = {};  // B_n
  // diff[k], k = 1..half: the weight of s(x + k) - s(x - k), C(n - 1, half -
  // k) - C(n - 1, half - k - 1) > 0; diff[0] is 0.
  std::int64_t diff[kMaxBinomialOrder / 2 + 1] = {};
  // 2^n and C(n - 1, half - 1), the sums of B_n and of the positive weights
  // of D_n: no gradient exceeds the largest sample times their product.
  std::int64_t smooth_sum = 0;
  std::int64_t diff_sum = 0;
};

// The kernels of an even order 2..kMaxBinomialOrder.
BinomialKernel MakeBinomialKernel(int n);

// The horizontal step of one row of W samples, through pad (W + n values of
// scratch): hx[x] = sum over k = 1..half of diff[k] (s(x + k) - s(x - k)) and
// hs[x] = sum over i = 0..n of smooth[i] s(x - half + i), added in that order
// (for doubles, whose sums round), samples beyond either end repeating it.
template <class V, class S>
void BinomialRow(const S* row, int W, const BinomialKernel& k, V* pad, V* hx, V* hs) {
  const int h = k.half;
  for (int x = 0; x < h; ++x) pad[x] = static_cast<V>(row[0]);
  for (int x = 0; x < W; ++x) pad[h + x] = static_cast<V>(row[x]);
  for (int x = 0; x < h; ++x) pad[h + W + x] = static_cast<V>(row[W - 1]);
  const V* c = pad + h;
  for (int x = 0; x < W; ++x) hx[x] = static_cast<V>(k.diff[1]) * (c[x + 1] - c[x - 1]);
  for (int d = 2; d <= h; ++d) {
    const V w = static_cast<V>(k.diff[d]);
    for (int x = 0; x < W; ++x) hx[x] = hx[x] + w * (c[x + d] - c[x - d]);
  }
  for (int x = 0; x < W; ++x) hs[x] = static_cast<V>(k.smooth[0]) * pad[x];
  for (int i = 1; i <= k.n; ++i) {
    const V w = static_cast<V>(k.smooth[i]);
    for (int x = 0; x < W; ++x) hs[x] = hs[x] + w * pad[x + i];
  }
}

// The vertical step: from the horizontal results of rows y - half .. y + half
// (hx[i], hs[i] for row y - half + i), gx = sum over i of smooth[i] hx[i][x]
// and gy = sum over k = 1..half of diff[k] (hs[half + k][x] - hs[half -
// k][x]), in that order.
template <class V>
void BinomialColumns(const V* const* hx, const V* const* hs, int W, const BinomialKernel& k, V* gx,
                     V* gy) {
  const int h = k.half;
  for (int x = 0; x < W; ++x) gx[x] = static_cast<V>(k.smooth[0]) * hx[0][x];
  for (int i = 1; i <= k.n; ++i) {
    const V w = static_cast<V>(k.smooth[i]);
    const V* row = hx[i];
    for (int x = 0; x < W; ++x) gx[x] = gx[x] + w * row[x];
  }
  for (int x = 0; x < W; ++x) gy[x] = static_cast<V>(k.diff[1]) * (hs[h + 1][x] - hs[h - 1][x]);
  for (int d = 2; d <= h; ++d) {
    const V w = static_cast<V>(k.diff[d]);
    const V* up = hs[h - d];
    const V* down = hs[h + d];
    for (int x = 0; x < W; ++x) gy[x] = gy[x] + w * (down[x] - up[x]);
  }
}

}  // namespace strialis::detail

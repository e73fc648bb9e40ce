#include "orientation/smooth_gradient.h"

#include <cmath>
#include <stdexcept>

namespace strialis::detail {

int BinomialOrder(double sigma) {
  // Also refuses NaN, for which every comparison is false.
  if (!(sigma >= 0)) throw std::invalid_argument("the gradient scale must be 0 or more");
  if (sigma == 0) return 0;
  // Past this the order is above the largest; the test also keeps the square
  // and its rounding far from any overflow.
  if (sigma > 3) throw std::invalid_argument("the gradient scale may be 2 at most");
  const int n = 2 * static_cast<int>(std::round(2 * sigma * sigma));
  if (n > kMaxBinomialOrder) throw std::invalid_argument("the gradient scale may be 2 at most");
  return n < 2 ? 2 : n;
}

BinomialKernel MakeBinomialKernel(int n) {
  if (n < 2 || n > kMaxBinomialOrder || n % 2 != 0)
    throw std::invalid_argument("binomial kernels have an even order from 2 to 16");
  BinomialKernel k;
  k.n = n;
  k.half = n / 2;
  // Pascal's triangle up to row n; row n - 1 is kept for D_n.
  std::int64_t row[kMaxBinomialOrder + 1] = {1};
  std::int64_t previous[kMaxBinomialOrder + 1] = {};
  for (int m = 1; m <= n; ++m) {
    for (int i = 0; i <= n; ++i) previous[i] = row[i];
    for (int i = m; i >= 1; --i) row[i] += row[i - 1];
  }
  for (int i = 0; i <= n; ++i) {
    k.smooth[i] = row[i];
    k.smooth_sum += row[i];
  }
  // previous holds C(n - 1, i).
  for (int d = 1; d <= k.half; ++d) {
    const int i = k.half - d;
    k.diff[d] = previous[i] - (i >= 1 ? previous[i - 1] : 0);
    k.diff_sum += k.diff[d];
  }
  return k;
}

}  // namespace strialis::detail

// Soft extrema from a 256-entry power table and box means, and the min-max
// normalisation. The power function is evaluated for the table and for one
// root per pixel, never per window element.
#include "toolkit/normalisation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "containers/conversion_rules.h"
#include "orientation/box_filter.h"

namespace strialis {
namespace {

// Relative slack granted to a window mean before its root is rounded down.
// The box mean of a constant region of v carries the rounding of the integral
// image, and pow(v^p, 1/p) itself lands just below v for most p (1/p is
// inexact): without slack a flat area of 100 would come out as 99. The slack
// is far below the relative gap between consecutive table entries
// ((256/255)^p - 1 > 0.0039), so it never merges two grey levels.
constexpr double kRootSlack = 1e-7;

class PowerTable {
 public:
  explicit PowerTable(int power) : p_(std::max(power, 1)) {
    for (int i = 0; i < 256; ++i) {
      const double v = i;
      entry_[i] = p_ == 2 ? v * v : std::pow(v, static_cast<double>(p_));
    }
  }

  double operator[](int i) const { return entry_[i]; }

  // Integer part of mean^(1/p), held to 0..255: the largest grey level whose
  // table entry the mean reaches, within the slack. The root gives the first
  // guess; the table settles it, so the result does not hang on the last bit
  // of pow.
  unsigned char Root(double mean) const {
    if (!(mean > 0.0)) return 0;
    const double guess = p_ == 1 ? mean : p_ == 2 ? std::sqrt(mean) : std::pow(mean, 1.0 / p_);
    int k = detail::TruncToByte(guess);
    const double reach = mean * (1.0 + kRootSlack);
    while (k < 255 && entry_[k + 1] <= reach) ++k;
    while (k > 0 && entry_[k] > reach) --k;
    return static_cast<unsigned char>(k);
  }

 private:
  int p_;
  double entry_[256];
};

std::size_t Pixels(const F2DTModel<unsigned char>& I) {
  return static_cast<std::size_t>(I.W) * static_cast<std::size_t>(I.H);
}

// Soft maximum of I (or of its complements, complemented back) into R.
void SoftExtremum(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power, int a,
                  int b, bool minimum) {
  const PowerTable table(power);
  const std::size_t n = Pixels(I);
  F2DTModel<double> powered;
  Resize(powered, I.W, I.H);
  for (std::size_t k = 0; k < n; ++k) powered.DT[k] = table[minimum ? 255 - I.DT[k] : I.DT[k]];
  F2DTModel<double> means;
  BoxFilter(powered, means, a, b);
  Resize(R, I.W, I.H);
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char root = table.Root(means.DT[k]);
    R.DT[k] = minimum ? static_cast<unsigned char>(255 - root) : root;
  }
}

void SoftExtremumOf(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power,
                    int a, int b, bool minimum) {
  if (&I == &R) {
    // R is resized before I is read; work from a copy.
    const F2DTModel<unsigned char> copy(I);
    SoftExtremum(copy, R, power, a, b, minimum);
  } else {
    SoftExtremum(I, R, power, a, b, minimum);
  }
}

}  // namespace

void LocalPowerMax(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power, int a,
                   int b) {
  SoftExtremumOf(I, R, power, a, b, false);
}

void LocalPowerMin(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power, int a,
                   int b) {
  SoftExtremumOf(I, R, power, a, b, true);
}

bool MinMaxNormalisation(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power,
                         int tvw, int tvh) {
  if (&I == &R) {
    const F2DTModel<unsigned char> copy(I);
    return MinMaxNormalisation(copy, R, power, tvw, tvh);
  }
  tvw = std::max(tvw, 1);
  tvh = std::max(tvh, 1);
  if (tvh >= I.H) tvh = I.H - 1;
  if (tvw >= I.W) tvw = I.W - 1;
  F2DTModel<unsigned char> hi, lo;
  LocalPowerMax(I, hi, power, tvw, tvh);
  LocalPowerMin(I, lo, power, tvw, tvh);
  Resize(R, I.W, I.H);
  const std::size_t n = Pixels(I);
  for (std::size_t k = 0; k < n; ++k) {
    const double h = hi.DT[k], l = lo.DT[k];
    if (l == h) {
      R.DT[k] = hi.DT[k];
      continue;
    }
    const double d = std::max(h - l, 1.0);
    R.DT[k] = detail::TruncToByte((I.DT[k] - l) / d * 255.0);
  }
  return true;
}

bool MinMaxNormalisation(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int power,
                         int tv) {
  return MinMaxNormalisation(I, R, power, tv, tv);
}

bool MinMaxNormalisation(const F2DTModel<unsigned char>& I, F2DTModel<unsigned char>& R, int tv) {
  return MinMaxNormalisation(I, R, 6, tv, tv);
}

}  // namespace strialis

// 1D filters: every window is read as the difference of two entries of a
// running sum, so the cost per sample does not depend on the half-width.
// Indices run in 64 bits so that i + w cannot overflow for any int half-width.
#include "toolkit/signal_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "containers/conversion_rules.h"
#include "containers/grid_conversions.h"

namespace strialis {
namespace {

using Index = std::int64_t;

Index Length(const VD& T) {
  return static_cast<Index>(T.size());
}

VD RunningSumOf(const VD& T, bool from_end) {
  VD P(T);
  const Index N = Length(T);
  if (from_end) {
    for (Index i = N - 2; i >= 0; --i) P[i] = P[i + 1] + T[i];
  } else {
    for (Index i = 1; i < N; ++i) P[i] = P[i - 1] + T[i];
  }
  return P;
}

// A running sum whose window differences stay local around non-finite
// samples. A plain running sum carries a NaN or an infinity into every later
// entry, and inf - inf turns every later window into NaN; here those samples
// are counted apart and a window gets NaN or an infinity only when it holds
// one, as a direct sum of its samples would. For finite signals the sums are
// the plain running sum, bit for bit.
class RunningSum {
 public:
  RunningSum(const VD& T, bool from_end) {
    const bool all_finite =
        std::all_of(T.begin(), T.end(), [](double v) { return std::isfinite(v); });
    if (all_finite) {
      sum_ = RunningSumOf(T, from_end);
      return;
    }
    VD finite(T);
    std::vector<Counts> own(T.size());
    for (std::size_t i = 0; i < T.size(); ++i) {
      if (std::isfinite(T[i])) continue;
      finite[i] = 0.0;
      Counts& c = own[i];
      (std::isnan(T[i]) ? c.nan : T[i] > 0 ? c.pos : c.neg) = 1;
    }
    sum_ = RunningSumOf(finite, from_end);
    bad_ = own;
    const Index N = Length(T);
    auto add = [this](Index to, Index from) {
      bad_[to].nan += bad_[from].nan;
      bad_[to].pos += bad_[from].pos;
      bad_[to].neg += bad_[from].neg;
    };
    if (from_end) {
      for (Index i = N - 2; i >= 0; --i) add(i, i + 1);
    } else {
      for (Index i = 1; i < N; ++i) add(i, i - 1);
    }
  }

  // P[i] - P[j]: the sum of the samples that entry i holds and entry j lacks.
  double Diff(Index i, Index j) const {
    if (!bad_.empty()) {
      const Index nan = bad_[i].nan - bad_[j].nan;
      const Index pos = bad_[i].pos - bad_[j].pos;
      const Index neg = bad_[i].neg - bad_[j].neg;
      if (nan != 0 || (pos != 0 && neg != 0)) return std::numeric_limits<double>::quiet_NaN();
      if (pos != 0) return std::numeric_limits<double>::infinity();
      if (neg != 0) return -std::numeric_limits<double>::infinity();
    }
    return sum_[i] - sum_[j];
  }

 private:
  struct Counts {
    Index nan = 0, pos = 0, neg = 0;
  };
  VD sum_;
  std::vector<Counts> bad_;  // empty when every sample is finite
};

// The means of oldBoxFilter, for a w that passed the early return.
VD OldBoxMeans(const VD& T, Index w) {
  const Index N = Length(T);
  const RunningSum P(T, false);
  VD R(T);
  for (Index i = 1; i < N - 1; ++i) {
    if (i < w) {
      R[i] = P.Diff(2 * i, 0) / static_cast<double>(2 * i);
    } else if (i < N - w) {
      R[i] = P.Diff(i + w, i - w) / static_cast<double>(2 * w);
    } else {
      R[i] = P.Diff(N - 1, 2 * i - N + 1) / static_cast<double>(2 * (N - 1 - i));
    }
  }
  return R;
}

// Early return shared by the symmetric moving averages.
bool KeepsInput(Index N, int w) {
  return w <= 0 || 2 * static_cast<Index>(w) >= N;
}

// The double BoxFilter's cut window at i, or T[i] when it is empty.
double CutWindowMean(const VD& T, const RunningSum& P, Index i, Index w) {
  const Index a = std::max<Index>(i - w, 0);
  const Index b = std::min<Index>(i + w, Length(T) - 1);
  if (b <= a) return T[i];
  return P.Diff(b, a) / static_cast<double>(b - a);
}

}  // namespace

VD IntegralIntensity(const VD& T) {
  return RunningSumOf(T, false);
}

VD ReverseIntegralIntensity(const VD& T) {
  return RunningSumOf(T, true);
}

VD BoxFilter(const VD& T, int w) {
  const Index N = Length(T);
  if (KeepsInput(N, w)) return T;
  const RunningSum P(T, false);
  VD R(T.size());
  for (Index i = 0; i < N; ++i) R[i] = CutWindowMean(T, P, i, w);
  return R;
}

VD oldBoxFilter(const VD& T, int w) {
  if (KeepsInput(Length(T), w)) return T;
  return OldBoxMeans(T, w);
}

VUC BoxFilter(const VUC& T, int w) {
  if (KeepsInput(static_cast<Index>(T.size()), w)) return T;
  const VD means = OldBoxMeans(ToVD(T), w);
  VUC R(T.size());
  for (std::size_t i = 0; i < T.size(); ++i)
    R[i] = detail::TruncToByte(means[i]);
  return R;
}

VD BoxFilter(const VD& T, const VI& Tw) {
  if (Tw.size() != T.size()) return T;
  const Index N = Length(T);
  const RunningSum P(T, false);
  VD R(T.size());
  for (Index i = 0; i < N; ++i) R[i] = CutWindowMean(T, P, i, Tw[i]);
  return R;
}

VD BoxFilterG(const VD& T, int w) {
  const Index N = Length(T);
  if (w <= 0 || w >= N) return T;
  const RunningSum P(T, false);
  VD R(T);
  for (Index i = 1; i < N; ++i)
    R[i] = i - w >= 0 ? P.Diff(i, i - w) / w : P.Diff(i, 0) / static_cast<double>(i);
  return R;
}

VD BoxFilterD(const VD& T, int w) {
  const Index N = Length(T);
  if (w <= 0 || w >= N) return T;
  const RunningSum S(T, true);
  VD R(T);
  for (Index i = 0; i < N - 1; ++i)
    R[i] =
        i + w <= N - 1 ? S.Diff(i, i + w) / w : S.Diff(i, N - 1) / static_cast<double>(N - 1 - i);
  return R;
}

VD DerivativeBoxFilter(const VD& T, int w) {
  w = std::max(w, 1);
  return BoxFilterD(T, w) - BoxFilterG(T, w);
}

VD Reverse(const VD& T) {
  return VD(T.rbegin(), T.rend());
}

VD BartlettFilter(const VD& T, int w) {
  return Reverse(BoxFilter(Reverse(BoxFilter(T, w)), w));
}

VD BartlettFilter(const VD& T, const VI& Tw) {
  return Reverse(BoxFilter(Reverse(BoxFilter(T, Tw)), Tw));
}

VD BartlettFilterG(const VD& T, int w) {
  return BoxFilterG(BoxFilterG(T, w), w);
}

VD BartlettFilterD(const VD& T, int w) {
  return BoxFilterD(BoxFilterD(T, w), w);
}

VD DerivativeBartlettFilter(const VD& T, int w) {
  const Index N = Length(T);
  if (N <= 3) return T;
  const VD B = BartlettFilter(T, w);
  VD R(T.size());
  R[0] = B[1] - B[0];
  R[N - 1] = B[N - 1] - B[N - 2];
  for (Index i = 1; i < N - 1; ++i) R[i] = (B[i + 1] - B[i - 1]) * 0.5;
  return R;
}

}  // namespace strialis

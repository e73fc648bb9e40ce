// The 3D orientation field, streamed.
//
// Integer samples (u8, u16): the box sums are exact integers. A plane S
// holds, per voxel, the six products summed over the xy-box and over the
// z-window of the current output slice; moving to the next slice adds the
// xy-box sums of the entering gradient slice minus those of the leaving one,
// both recomputed from the ring of input slices, so that nothing but S keeps
// sums. Exact integers make the order of the additions irrelevant, so the
// bits depend on neither the workers nor the slab. A u16 gradient reaches
// 65535 and its square 2^32, so the sums stay exact in 64 bits while the
// clipped box holds fewer than 2^31 voxels (2^47 for u8); a larger window is
// refused. A u8 run whose clipped box holds at most 33025 voxels sums in 32
// bits, half the memory traffic (see the Engine's constructor).
//
// A gradient scale or several passes take the general exact path. The
// P-fold box of width w = 2r + 1 is ((1 - t^w) / (1 - t))^P: its P-th
// difference has P + 1 taps w apart, the signed binomials, so along each
// axis the sums are P running sums of that sparse difference. Along z the P
// levels of running sums are planes, stepped once an output slice with the
// P + 1 slices of the difference (a single pass: entering minus leaving, as
// above); along y they are rows per band, started far enough above the band
// that the rows they skip reach none of its rows; along x they run over a
// row. The gradient is recomputed from the ring for each of those slices
// (its rows combined along z kept for the next rows), so that again nothing
// but the levels keeps sums. Wrapping arithmetic in 32, 64 or 128 bits,
// chosen from a bound on the largest sum, keeps every result exact.
//
// Float samples (f32): the gradient and its products in double, and each
// window summed directly in one order fixed by the voxel's position: the
// 2rx + 1 terms of a row left to right, those row sums top to bottom, those
// plane sums from the lowest slice up. S is rebuilt for every output slice
// from the ring of input slices, so float runs cost 2rz + 1 xy-box passes an
// output slice instead of two, and no more memory than integer ones. With
// several passes each term of those sums is weighted by the P-fold box.
//
// The mean of a box is the exact sum over the count of its voxels inside the
// volume, one division in double, then divided by s_i x s_j.
//
// Memory: the ring of slab + 2 rz + 3 input slices (the leaving gradient
// slice still needs the slice below it), S (6 x W x H values of 8 bytes, 4
// for 32-bit sums), the outputs of one slab (7 maps of W x H doubles), and
// per worker a few rows of 6 (or 8) x W values plus a ring of 2 ry + 1 of
// them (2 ry + 2 for integer runs).
#include "orientation/volume_field.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "numerics/correct_atan2.h"
#include "orientation/volume_eigen.h"
#include "orientation/volume_tensor.h"
#include "system/cpu_cores.h"

namespace strialis {
namespace {

constexpr double kDegrees = 57.295779513082320876798154814105;  // 180 / pi

// Below this many voxels a step, a second worker or a longer slab pays.
constexpr std::int64_t kVoxelsPerExtraWorker = std::int64_t{1} << 16;
constexpr std::int64_t kVoxelsPerStep = std::int64_t{1} << 18;
constexpr int kMaxSlab = 16;

// Half away from zero, for v >= 0.
int RoundHalfAway(double v) {
  const double f = std::floor(v);
  return static_cast<int>(v - f >= 0.5 ? f + 1 : f);
}

bool SettingsUsable(const VolumeFieldSettings& s, std::string& error) {
  if (s.window < 1) {
    error = "the window must be at least 1";
    return false;
  }
  for (double sp : s.spacing)
    if (!(sp > 0) || !std::isfinite(sp)) {
      error = "the voxel spacing must be positive and finite";
      return false;
    }
  if (!(s.gradient_sigma >= 0 && s.gradient_sigma <= kMaxGradientSigma)) {
    error = "the gradient scale must be between 0 and 3 voxels";
    return false;
  }
  if (s.window_passes < 1 || s.window_passes > kMaxWindowPasses) {
    error = "the window passes must be 1, 2, 3 or 4";
    return false;
  }
  return true;
}

int SlabFor(const VolumeFieldSettings& s, int W, int H) {
  if (s.slab > 0) return std::min(s.slab, 1024);
  const std::int64_t plane = std::max<std::int64_t>(1, std::int64_t{W} * H);
  return static_cast<int>(std::clamp<std::int64_t>(kVoxelsPerStep / plane, 1, kMaxSlab));
}

int WorkersFor(const VolumeFieldSettings& s, int W, int H, int slab) {
  int n = s.workers;
  if (n < 1) {
    const std::int64_t voxels = std::int64_t{W} * H * slab;
    const std::int64_t useful = std::max<std::int64_t>(1, voxels / kVoxelsPerExtraWorker);
    n = static_cast<int>(std::min<std::int64_t>(platform::UsableCoreCount(), useful));
  }
  return std::max(1, std::min(n, H));
}

// Voxels of the clipped box at position i along an axis of n samples.
std::int64_t AxisCount(int i, int n, int r) {
  return std::min<std::int64_t>(n - 1, std::int64_t{i} + r) - std::max<std::int64_t>(0, i - r) + 1;
}

std::vector<std::int64_t> AxisCounts(int n, int r) {
  std::vector<std::int64_t> c(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) c[i] = AxisCount(i, n, r);
  return c;
}

__extension__ using U128 = unsigned __int128;
__extension__ using I128 = __int128;

// Position i of an axis of n samples mirrored about the faces' voxels
// (sample -k is sample k), folded as often as it takes.
int Mirror(int i, int n) {
  if (n == 1) return 0;
  const std::int64_t period = 2 * (std::int64_t{n} - 1);
  std::int64_t m = i % period;
  if (m < 0) m += period;
  return static_cast<int>(m < n ? m : period - m);
}

// Row n of Pascal's triangle: the binomial B_n, n + 1 taps.
std::vector<std::int64_t> BinomialRow(int n) {
  std::vector<std::int64_t> b(static_cast<std::size_t>(n) + 1, 0);
  b[0] = 1;
  for (int i = 1; i <= n; ++i)
    for (int k = i; k > 0; --k) b[k] += b[k - 1];
  return b;
}

// The gradient's kernels along one axis as correlation weights, the lowest
// offset first: the smoothing taps and the derivative's, and their
// half-widths. Order 0 is the central difference without smoothing.
struct AxisTaps {
  std::vector<std::int64_t> b{1}, d{-1, 0, 1};
  int hb = 0, hd = 1;
  int Half() const { return std::max(hb, hd); }
  std::int64_t Gain() const {  // sum of the smoothing taps
    std::int64_t s = 0;
    for (auto v : b) s += v;
    return s;
  }
  std::int64_t Positive() const {  // sum of the derivative's positive taps
    std::int64_t s = 0;
    for (auto v : d) s += v > 0 ? v : 0;
    return s;
  }
};

AxisTaps TapsFor(int n) {
  AxisTaps t;
  if (n == 0) return t;
  t.b = BinomialRow(n);
  // D_n = B_(n-1) * [1, -1], taken as correlation: reversed, so that a
  // sample rising with the position gives a positive derivative.
  const std::vector<std::int64_t> c = BinomialRow(n - 1);
  t.d.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 0; k <= n; ++k) t.d[k] = (k >= 1 ? c[k - 1] : 0) - (k < n ? c[k] : 0);
  t.hb = t.hd = n / 2;
  return t;
}

int OrderFor(double sigma) {
  if (!(sigma > 0)) return 0;
  return std::max(2, 2 * RoundHalfAway(2 * sigma * sigma));
}

// The P-fold box of radius r (r, P small enough that its weights, at most
// (2r + 1)^P in all, fit 62 bits): 2 P r + 1 weights.
std::vector<std::int64_t> FoldedBox(int r, int passes) {
  std::vector<std::int64_t> k{1};
  const std::size_t w = 2 * static_cast<std::size_t>(r) + 1;
  for (int p = 0; p < passes; ++p) {
    // next[i] = k[i - w + 1] + ... + k[i], as a running sum.
    std::vector<std::int64_t> next(k.size() + w - 1, 0);
    std::int64_t run = 0;
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (i < k.size()) run += k[i];
      if (i >= w) run -= k[i - w];
      next[i] = run;
    }
    k.swap(next);
  }
  return k;
}

// The signed binomial coefficients (-1)^j C(P, j), j = 0..P: the P-fold box
// of width w is ((1 - t^w) / (1 - t))^P, so its P-th difference is sparse,
// these P + 1 taps w apart, and P running sums rebuild it from them.
std::vector<std::int64_t> CascadeTaps(int passes) {
  std::vector<std::int64_t> c = BinomialRow(passes);
  for (int j = 1; j <= passes; j += 2) c[j] = -c[j];
  return c;
}

// Per position of an axis of n samples, the sum of the P-fold box weights of
// radius r over the samples inside: the denominator of the normalised
// convolution (for one pass, the clipped box's voxel count). By P running
// sums of the sparse difference, in wrapping unsigned arithmetic: every
// count is below 2^62, so the wrapped result is exact.
std::vector<std::int64_t> FoldedCounts(int n, int r, int passes) {
  const std::vector<std::int64_t> c = CascadeTaps(passes);
  const std::int64_t reach = std::int64_t{passes} * r, w = 2 * std::int64_t{r} + 1;
  std::vector<std::uint64_t> level(static_cast<std::size_t>(passes), 0);
  std::vector<std::int64_t> out(static_cast<std::size_t>(n));
  for (std::int64_t i = -reach; i < n; ++i) {
    std::uint64_t e = 0;
    for (int j = 0; j <= passes; ++j) {
      const std::int64_t u = i + reach - j * w;
      if (u >= 0 && u < n) e += static_cast<std::uint64_t>(c[j]);
    }
    level[0] += e;
    for (int p = 1; p < passes; ++p) level[p] += level[p - 1];
    if (i >= 0) out[i] = static_cast<std::int64_t>(level[passes - 1]);
  }
  return out;
}

// out[i] = w x in[i] (assign) or out[i] += w x in[i], in V's arithmetic.
// The weights the kernels and the passes use, the binomials up to 6, are
// constants here, so that the products become shifts and adds the compiler
// can vectorise (the baseline instruction set has no vector multiply of 32-
// or 64-bit integers).
template <class V, class R>
void AddScaled(V* out, const R* in, std::size_t n, std::int64_t w, bool assign) {
  auto run = [&](auto constant) {
    const V k = static_cast<V>(decltype(constant)::value);
    if (assign)
      for (std::size_t i = 0; i < n; ++i) out[i] = k * static_cast<V>(in[i]);
    else
      for (std::size_t i = 0; i < n; ++i) out[i] += k * static_cast<V>(in[i]);
  };
  switch (w) {
    case 1:
      if (assign)
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<V>(in[i]);
      else
        for (std::size_t i = 0; i < n; ++i) out[i] += static_cast<V>(in[i]);
      return;
    case -1:
      if (assign)
        for (std::size_t i = 0; i < n; ++i) out[i] = V(0) - static_cast<V>(in[i]);
      else
        for (std::size_t i = 0; i < n; ++i) out[i] -= static_cast<V>(in[i]);
      return;
    case 2:
      return run(std::integral_constant<int, 2>{});
    case -2:
      return run(std::integral_constant<int, -2>{});
    case 3:
      return run(std::integral_constant<int, 3>{});
    case -3:
      return run(std::integral_constant<int, -3>{});
    case 4:
      return run(std::integral_constant<int, 4>{});
    case -4:
      return run(std::integral_constant<int, -4>{});
    case 6:
      return run(std::integral_constant<int, 6>{});
    default: {
      const V k = static_cast<V>(w);
      if (assign)
        for (std::size_t i = 0; i < n; ++i) out[i] = k * static_cast<V>(in[i]);
      else
        for (std::size_t i = 0; i < n; ++i) out[i] += k * static_cast<V>(in[i]);
    }
  }
}

template <class T>
struct SampleTraits {
  using Acc = std::int64_t;  // exact gradient products and sums
  static constexpr bool kExact = true;
};
template <>
struct SampleTraits<float> {
  using Acc = double;
  static constexpr bool kExact = false;
};

// Per-worker rows of a gradient at a scale: per slice in use a small ring of
// rows already combined along z (the smoothing's and the derivative's), the
// rows combined along y (padded for the mirror along x), and the gradient.
template <class G>
struct GradRows {
  struct Cache {
    std::vector<G> zb, zd;
    std::vector<std::int64_t> tag;  // slice x H + row held in each slot, -1: none
  };
  GradRows(int W, int slots, int caches, int hx) : W_(W), slots_(slots), pad_(hx) {
    const std::size_t w = static_cast<std::size_t>(W);
    cache.resize(static_cast<std::size_t>(caches));
    for (Cache& c : cache) {
      c.zb.resize(static_cast<std::size_t>(slots) * w);
      c.zd.resize(static_cast<std::size_t>(slots) * w);
      c.tag.assign(static_cast<std::size_t>(slots), -1);
    }
    const std::size_t padded = w + 2 * static_cast<std::size_t>(hx);
    bb.resize(padded);
    bd.resize(padded);
    db.resize(padded);
    gx.resize(w);
    gy.resize(w);
    gz.resize(w);
  }
  static std::size_t Bytes(int W, int slots, int caches, int hx) {
    const std::size_t w = static_cast<std::size_t>(W);
    return (static_cast<std::size_t>(caches) * 2 * static_cast<std::size_t>(slots) * w +
            3 * (w + 2 * static_cast<std::size_t>(hx)) + 3 * w) *
           sizeof(G);
  }

  int W_, slots_, pad_;
  std::vector<Cache> cache;
  std::vector<G> bb, bd, db, gx, gy, gz;
};

// Per-worker rows of an f32 run: the products of one row, a ring of x-box
// rows, the column sums over y, and the tensor of one row.
template <class Acc>
struct Scratch {
  Scratch(int W, int ry) : W_(W), slots(2 * ry + 1) {
    const std::size_t w = static_cast<std::size_t>(W);
    prod.resize(6 * w);
    ring.resize(static_cast<std::size_t>(slots) * 6 * w);
    col.resize(6 * w);
    tensor.resize(7 * w);
  }
  Acc* Prod(int k) { return prod.data() + static_cast<std::size_t>(k) * W_; }
  Acc* Slot(int yy, int k) {
    return ring.data() + (static_cast<std::size_t>(yy % slots) * 6 + k) * W_;
  }
  Acc* Col(int k) { return col.data() + static_cast<std::size_t>(k) * W_; }
  double* Tensor(int k) { return tensor.data() + static_cast<std::size_t>(k) * W_; }
  double* Count() { return Tensor(6); }
  static std::size_t Bytes(int W, int ry) {
    const std::size_t w = static_cast<std::size_t>(W);
    return (6 * w + (2 * static_cast<std::size_t>(ry) + 1) * 6 * w + 6 * w) * sizeof(Acc) +
           7 * w * sizeof(double);
  }

  int W_;
  int slots;
  std::vector<Acc> prod, ring, col;
  std::vector<double> tensor;
  std::unique_ptr<GradRows<double>> grad;  // with a gradient scale
};

// Per-worker rows of the exact (integer) path, the six products of a voxel
// side by side (L lanes, the last two of 8 idle in 32 bits) so that one
// vector step moves all six: the products of one row (entering slice minus
// leaving slice), a ring of their x-box sums, the running column sums over
// y, and the tensor of one row. The ring has a slot more than the y-box so
// that the row leaving the column sums and the row entering it never share
// one.
template <class P>
struct BoxScratch {
  static constexpr int L = sizeof(P) == 4 ? 8 : 6;
  BoxScratch(int W, int ry) : WL(static_cast<std::size_t>(W) * L), slots(2 * ry + 2) {
    const std::size_t w = static_cast<std::size_t>(W);
    diff.resize(WL);
    ring.resize(static_cast<std::size_t>(slots) * WL);
    col.resize(WL);
    tensor.resize(7 * w);
  }
  P* Slot(int yy) { return ring.data() + static_cast<std::size_t>(yy % slots) * WL; }
  double* Tensor(int k) { return tensor.data() + static_cast<std::size_t>(k) * (WL / L); }
  static std::size_t Bytes(int W, int ry) {
    const std::size_t wl = static_cast<std::size_t>(W) * L;
    return (2 + 2 * static_cast<std::size_t>(ry) + 2) * wl * sizeof(P) +
           7 * static_cast<std::size_t>(W) * sizeof(double);
  }

  std::size_t WL;
  int slots;
  std::vector<P> diff, ring, col;
  std::vector<double> tensor;
};

// Per-worker rows of the exact path with a gradient at a scale or several
// passes: the gradient's rows, the products of one row (the step's slices
// combined with their signed binomial weights), a ring of their x-filtered
// rows, P levels of running sums over y, and the tensor of one row.
template <class P, class G>
struct GeneralScratch {
  static constexpr int L = sizeof(P) == 4 ? 8 : 6;
  GeneralScratch(int W, int H, int passes, int rx, int ry, int gslots, int hx)
      : WL(static_cast<std::size_t>(W) * L),
        slots(Slots(H, passes, ry)),
        grad(W, gslots, passes + 1, hx) {
    d.resize(WL);
    q.resize(WL);
    ext.resize(WL + static_cast<std::size_t>(passes) * rx * L);
    ring.resize(static_cast<std::size_t>(slots) * WL);
    col.resize(static_cast<std::size_t>(passes) * WL);
    tensor.resize(7 * static_cast<std::size_t>(W));
  }
  // Rows y - P (2 ry + 1) .. y are in use at once.
  static int Slots(int H, int passes, int ry) {
    return static_cast<int>(
        std::min<std::int64_t>(std::int64_t{passes} * (2 * std::int64_t{ry} + 1) + 1, H));
  }
  P* Slot(int yy) { return ring.data() + static_cast<std::size_t>(yy % slots) * WL; }
  P* Col(int level) { return col.data() + static_cast<std::size_t>(level) * WL; }
  double* Tensor(int k) { return tensor.data() + static_cast<std::size_t>(k) * (WL / L); }
  static std::size_t Bytes(int W, int H, int passes, int rx, int ry, int gslots, int hx) {
    const std::size_t wl = static_cast<std::size_t>(W) * L;
    return (3 + static_cast<std::size_t>(Slots(H, passes, ry)) + static_cast<std::size_t>(passes)) *
               wl * sizeof(P) +
           static_cast<std::size_t>(passes) * rx * L * sizeof(P) +
           7 * static_cast<std::size_t>(W) * sizeof(double) +
           GradRows<G>::Bytes(W, gslots, passes + 1, hx);
  }

  std::size_t WL;
  int slots;
  GradRows<G> grad;
  std::vector<P> d, q, ext, ring, col;
  std::vector<double> tensor;
};

struct Outputs {
  // vx, vy, vz, polar, azimuth, coherency, energy; then J[6] when kept.
  static constexpr int kMaps = 7;
};

template <class T>
class Engine {
  using Acc = typename SampleTraits<T>::Acc;

 public:
  Engine(VolumeSlices& source, const VolumeFieldSettings& settings, bool keep_tensor)
      : source_(source),
        W_(source.Width()),
        H_(source.Height()),
        Z_(source.Depth()),
        membrane_(settings.mode == VolumeMode::kMembrane),
        keep_tensor_(keep_tensor) {
    r_ = VolumeBoxRadius(settings);
    // A box reaching past every face along an axis sums the same voxels as
    // one that just reaches them: the radius is cut there, so that a window
    // larger than the volume costs no more memory than the volume's own.
    r_.x = std::max(1, std::min(r_.x, W_ - 1));
    r_.y = std::max(1, std::min(r_.y, H_ - 1));
    r_.z = std::max(1, std::min(r_.z, Z_ - 1));
    slab_ = std::min(SlabFor(settings, W_, H_), Z_);
    workers_ = WorkersFor(settings, W_, H_, slab_);
    const double* s = settings.spacing;
    const int axis_i[6] = {0, 1, 2, 0, 0, 1}, axis_j[6] = {0, 1, 2, 1, 2, 2};
    for (int k = 0; k < 6; ++k) spacing2_[k] = s[axis_i[k]] * s[axis_j[k]];
    // A u8 product is at most 255^2 = 65025, so the sum over a clipped box of
    // up to 33025 voxels stays below 2^31: the sums then fit 32 bits, and
    // wrapping arithmetic makes every partial sum on the way exact too.
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      const std::int64_t voxels = std::min(2 * std::int64_t{r_.x} + 1, std::int64_t{W_}) *
                                  std::min(2 * std::int64_t{r_.y} + 1, std::int64_t{H_}) *
                                  std::min(2 * std::int64_t{r_.z} + 1, std::int64_t{Z_});
      narrow_ = voxels <= 33025;
    }
    passes_ = std::clamp(settings.window_passes, 1, kMaxWindowPasses);
    const VolumeGradientOrder order = VolumeGradientOrders(settings);
    taps_[0] = TapsFor(order.x);
    taps_[1] = TapsFor(order.y);
    taps_[2] = TapsFor(order.z);
    const int orders = order.x + order.y + order.z;
    scaled_ = orders > 0;
    general_ = scaled_ || passes_ > 1;
    // The kernels' gain over the central difference is 2^(orders - 2) for
    // each component; dividing by its square is exact in double.
    if (scaled_) gain2_ = std::ldexp(1.0, 2 * orders - 4);
    cascade_ = CascadeTaps(passes_);
    if (passes_ > 1) {
      double total = 1;
      for (int r : {r_.x, r_.y, r_.z})
        for (int p = 0; p < passes_; ++p) total *= 2 * static_cast<double>(r) + 1;
      weights_fit_ = total < 0x1p62;
    }
    if (general_) {
      narrow_ = false;
      PlanSums();
    }
  }

  // Empty when the settings can be computed; else the reason.
  std::string CheckWindow() const {
    if (passes_ > 1 && !weights_fit_)
      return "the window is too large for " + std::to_string(passes_) +
             " passes: its weights add up to 2^62 or more";
    if constexpr (SampleTraits<T>::kExact) {
      if (general_) return plan_refusal_ ? plan_refusal_ : "";
      const double voxels =
          static_cast<double>(std::min(2 * std::int64_t{r_.x} + 1, std::int64_t{W_})) *
          static_cast<double>(std::min(2 * std::int64_t{r_.y} + 1, std::int64_t{H_})) *
          static_cast<double>(std::min(2 * std::int64_t{r_.z} + 1, std::int64_t{Z_}));
      const double limit = sizeof(T) == 1 ? 0x1p47 : 0x1p31;
      if (voxels >= limit)
        return sizeof(T) == 1
                   ? "the window holds 2^47 voxels or more: too large for exact sums"
                   : "the window holds 2^31 voxels or more: too large for exact 16-bit sums";
    }
    return "";
  }

  bool Run(const std::function<bool(const VolumeTensorSlice&)>& tensor_sink,
           const std::function<bool(const VolumeFieldSlice&)>& field_sink, std::string& error) {
    const std::size_t plane = static_cast<std::size_t>(W_) * static_cast<std::size_t>(H_);
    ring_slots_ = static_cast<int>(std::min<std::int64_t>(slab_ + ZSpan(), Z_));
    // A hostile header can claim sizes whose byte counts wrap: refuse them
    // before any size_t product is taken.
    const double sums =
        general_ && SampleTraits<T>::kExact ? passes_ * 6.0 * sum_bits_ / 8 : 6.0 * sizeof(Acc);
    const double bytes =
        static_cast<double>(plane) * (static_cast<double>(ring_slots_) * sizeof(T) + sums +
                                      static_cast<double>(slab_) * (maps_ + 6) * 8.0);
    if (bytes > 0x1p60) {
      error = "the volume's slices are too large for the volume field";
      return false;
    }
    if (general_) {
      cx_ = FoldedCounts(W_, r_.x, passes_);
      cy_ = FoldedCounts(H_, r_.y, passes_);
      cz_ = FoldedCounts(Z_, r_.z, passes_);
    } else {
      cx_ = AxisCounts(W_, r_.x);
      cy_ = AxisCounts(H_, r_.y);
    }
    ring_.resize(static_cast<std::size_t>(ring_slots_) * plane);
    maps_ = Outputs::kMaps + (keep_tensor_ ? 6 : 0);
    out_.resize(static_cast<std::size_t>(slab_) * static_cast<std::size_t>(maps_) * plane);
    if constexpr (SampleTraits<T>::kExact) {
      if (general_) {
        AllocateGeneral(plane);
      } else if (narrow_) {
        S32_.resize(6 * plane);
        for (int k = 0; k < workers_; ++k)
          box32_.push_back(std::make_unique<BoxScratch<std::uint32_t>>(W_, r_.y));
      } else {
        S64_.resize(6 * plane);
        for (int k = 0; k < workers_; ++k)
          box64_.push_back(std::make_unique<BoxScratch<std::uint64_t>>(W_, r_.y));
      }
    } else {
      S_.resize(6 * plane);
      for (int k = 0; k < workers_; ++k) {
        scratch_.push_back(std::make_unique<Scratch<Acc>>(W_, passes_ * r_.y));
        if (scaled_)
          scratch_.back()->grad =
              std::make_unique<GradRows<double>>(W_, GradSlots(), 1, taps_[0].Half());
      }
      if (passes_ > 1) {
        const int r[3] = {r_.x, r_.y, r_.z};
        for (int a = 0; a < 3; ++a) {
          const std::vector<std::int64_t> k = FoldedBox(r[a], passes_);
          weights_[a].assign(k.begin(), k.end());
        }
      }
    }

    int next_read = 0;
    for (int z0 = 0; z0 < Z_; z0 += slab_) {
      const int z1 = std::min(Z_, z0 + slab_);
      const int need =
          static_cast<int>(std::min<std::int64_t>(Z_ - 1, z1 - 1 + ZReach() + taps_[2].Half()));
      for (; next_read <= need; ++next_read)
        if (!source_.ReadSlice(next_read, Slice(next_read), error)) return false;
      if (!RunStep(z0, z1, error)) return false;
      for (int z = z0; z < z1; ++z) {
        double* m = Map(z - z0, 0);
        if (tensor_sink) {
          VolumeTensorSlice t;
          t.z = z;
          for (int k = 0; k < 6; ++k) t.J[k] = Map(z - z0, Outputs::kMaps + k);
          if (!tensor_sink(t)) return false;
        }
        if (field_sink) {
          VolumeFieldSlice f;
          f.z = z;
          f.vx = m;
          f.vy = m + plane;
          f.vz = m + 2 * plane;
          f.polar = m + 3 * plane;
          f.azimuth = m + 4 * plane;
          f.coherency = m + 5 * plane;
          f.energy = m + 6 * plane;
          if (!field_sink(f)) return false;
        }
      }
    }
    return true;
  }

  // An estimate for a volume deeper than the window (the radii uncut).
  static std::size_t Memory(int W, int H, int slab, int workers,
                            const VolumeFieldSettings& settings) {
    VolumeRadius r = VolumeBoxRadius(settings);
    // Cut like the engine's along the slice's axes.
    r.x = std::max(1, std::min(r.x, W - 1));
    r.y = std::max(1, std::min(r.y, H - 1));
    const VolumeGradientOrder order = VolumeGradientOrders(settings);
    const int passes = std::clamp(settings.window_passes, 1, kMaxWindowPasses);
    const int hy = std::max(1, order.y / 2), hz = std::max(1, order.z / 2), hx = order.x / 2;
    const bool general = passes > 1 || order.x > 0;
    const std::size_t plane = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
    // Integer runs take the widest sums their form may use here.
    std::size_t rows, sums;
    if constexpr (SampleTraits<T>::kExact) {
      if (general) {
        const int wide = order.x > 0 ? 16 : 8;
        rows = wide == 16 ? GeneralScratch<U128, std::int64_t>::Bytes(W, H, passes, r.x, r.y,
                                                                      2 * hy + 1, hx)
                          : GeneralScratch<std::uint64_t, std::int32_t>::Bytes(W, H, passes, r.x,
                                                                               r.y, 2 * hy + 1, hx);
        sums = static_cast<std::size_t>(passes) * 6 * plane * wide;
      } else {
        rows = BoxScratch<std::uint64_t>::Bytes(W, r.y);
        sums = 6 * plane * sizeof(Acc);
      }
    } else {
      rows = Scratch<Acc>::Bytes(W, passes * r.y) +
             (order.x > 0 ? GradRows<double>::Bytes(W, 2 * hy + 1, 1, hx) : 0);
      sums = 6 * plane * sizeof(Acc);
    }
    const std::size_t span = static_cast<std::size_t>(2 * passes * r.z + passes + 2 * hz);
    return (static_cast<std::size_t>(slab) + span) * plane * sizeof(T) + sums +
           static_cast<std::size_t>(slab) * Outputs::kMaps * plane * 8 +
           static_cast<std::size_t>(workers) * rows;
  }

 private:
  void* Slice(int z) {
    return ring_.data() +
           static_cast<std::size_t>(z % ring_slots_) * W_ * static_cast<std::size_t>(H_);
  }
  const T* Row(int z, int y) const {
    return ring_.data() + (static_cast<std::size_t>(z % ring_slots_) * H_ + y) * W_;
  }
  double* Map(int slot, int k) {
    return out_.data() +
           (static_cast<std::size_t>(slot) * maps_ + k) * W_ * static_cast<std::size_t>(H_);
  }
  Acc* SRow(int k, int y) { return S_.data() + (static_cast<std::size_t>(k) * H_ + y) * W_; }

  bool RunStep(int z0, int z1, std::string& error) {
    const int n = workers_;
    // Each worker takes the next band of rows while any is left, so that a
    // worker the system leaves waiting holds the others up by one band at
    // most. A band's rows of S belong to it alone, and every sum is fixed by
    // the voxel's position, so the bands may go in any order. A band first
    // sums the 2 ry rows above it: bands much taller than that.
    const std::int64_t reach_y = general_ ? YReach() + taps_[1].Half() : r_.y;
    const int bands = n == 1 ? 1
                             : static_cast<int>(std::clamp<std::int64_t>(
                                   H_ / (4 * (2 * reach_y + 1)), n, std::min(4 * n, H_)));
    std::atomic<int> next{0};
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(n));
    auto band = [&](int k) {
      try {
        for (int b = next++; b < bands; b = next++) {
          const int y0 = static_cast<int>(std::int64_t{H_} * b / bands);
          const int y1 = static_cast<int>(std::int64_t{H_} * (b + 1) / bands);
          for (int z = z0; z < z1; ++z) {
            if constexpr (SampleTraits<T>::kExact) {
              if (general_)
                BandGeneralAny(k, z, z0, y0, y1);
              else if (narrow_)
                BandExact(*box32_[k], S32_.data(), z, z0, y0, y1);
              else
                BandExact(*box64_[k], S64_.data(), z, z0, y0, y1);
            } else {
              Band(*scratch_[k], z, z0, y0, y1);
            }
          }
        }
      } catch (...) {
        errors[k] = std::current_exception();
      }
    };
    std::vector<std::thread> threads;
    int k = 1;
    try {
      threads.reserve(static_cast<std::size_t>(n - 1));
      for (; k < n; ++k) threads.emplace_back(band, k);
    } catch (const std::exception&) {
      // No more threads to be had: the calling thread takes the rest.
    }
    band(0);
    for (int j = k; j < n; ++j) band(j);
    for (auto& t : threads) t.join();
    for (auto& e : errors) {
      if (!e) continue;
      try {
        std::rethrow_exception(e);
      } catch (const std::bad_alloc&) {
        error = "not enough memory for the volume field";
      } catch (const std::exception& x) {
        error = x.what();
      }
      return false;
    }
    return true;
  }

  // The six gradient products of row y of gradient slice g (f32 runs).
  void Products(Scratch<Acc>& sc, int g, int y) const {
    const int W = W_;
    if (sc.grad) {
      GradientRow(*sc.grad, 0, g, y);
      const double *gx = sc.grad->gx.data(), *gy = sc.grad->gy.data(), *gz = sc.grad->gz.data();
      Acc *pxx = sc.Prod(0), *pyy = sc.Prod(1), *pzz = sc.Prod(2), *pxy = sc.Prod(3),
          *pxz = sc.Prod(4), *pyz = sc.Prod(5);
      for (int x = 0; x < W; ++x) {
        pxx[x] = gx[x] * gx[x];
        pyy[x] = gy[x] * gy[x];
        pzz[x] = gz[x] * gz[x];
        pxy[x] = gx[x] * gy[x];
        pxz[x] = gx[x] * gz[x];
        pyz[x] = gy[x] * gz[x];
      }
      return;
    }
    const T* c = Row(g, y);
    // On a face the gradient across it is 0: the row itself stands on both
    // sides, so the loop needs no branch.
    const bool inside_y = y > 0 && y<H_ - 1, inside_z = g> 0 && g < Z_ - 1;
    const T* up = inside_y ? Row(g, y - 1) : c;
    const T* down = inside_y ? Row(g, y + 1) : c;
    const T* below = inside_z ? Row(g - 1, y) : c;
    const T* above = inside_z ? Row(g + 1, y) : c;
    Acc *pxx = sc.Prod(0), *pyy = sc.Prod(1), *pzz = sc.Prod(2), *pxy = sc.Prod(3),
        *pxz = sc.Prod(4), *pyz = sc.Prod(5);
    using G = Acc;
    auto one = [&](int x, G gx) {
      const G gy = G(down[x]) - G(up[x]);
      const G gz = G(above[x]) - G(below[x]);
      pxx[x] = Acc(gx * gx);
      pyy[x] = Acc(gy * gy);
      pzz[x] = Acc(gz * gz);
      pxy[x] = Acc(gx * gy);
      pxz[x] = Acc(gx * gz);
      pyz[x] = Acc(gy * gz);
    };
    one(0, G(0));
    for (int x = 1; x < W - 1; ++x) one(x, G(c[x + 1]) - G(c[x - 1]));
    if (W > 1) one(W - 1, G(0));
  }

  // Row yy of the x-box sums of the products of slice g into the ring slot
  // of yy, each sum left to right.
  void XRow(Scratch<Acc>& sc, int yy, int g) const {
    const int W = W_, rx = r_.x;
    Products(sc, g, yy);
    if (passes_ > 1) {
      // The P-fold box's weights, each term weighted, left to right.
      const int reach = passes_ * rx;
      const double* wx = weights_[0].data() + reach;
      for (int k = 0; k < 6; ++k) {
        const double* p = sc.Prod(k);
        double* out = sc.Slot(yy, k);
        for (int x = 0; x < W; ++x) {
          const int lo = std::max(0, x - reach), hi = std::min(W - 1, x + reach);
          double s = wx[lo - x] * p[lo];
          for (int i = lo + 1; i <= hi; ++i) s += wx[i - x] * p[i];
          out[x] = s;
        }
      }
      return;
    }
    for (int k = 0; k < 6; ++k) {
      const double* p = sc.Prod(k);
      double* out = sc.Slot(yy, k);
      for (int x = 0; x < W; ++x) {
        const int lo = std::max(0, x - rx), hi = std::min(W - 1, x + rx);
        double s = p[lo];
        for (int i = lo + 1; i <= hi; ++i) s += p[i];
        out[x] = s;
      }
    }
  }

  // The six gradient products of row y of slice enter minus those of slice
  // leave (either may be -1), side by side, into diff.
  template <class P, bool kEnter, bool kLeave>
  void DiffProducts(P* diff, int y, int enter, int leave) const {
    constexpr int L = BoxScratch<P>::L;
    const int W = W_;
    // u8 gradients square within 32 bits; u16 ones need 64.
    using G = std::conditional_t<std::is_same_v<T, std::uint8_t>, std::int32_t, std::int64_t>;
    struct Rows {
      const T *c, *up, *down, *below, *above;
    };
    // On a face the gradient across it is 0: the row itself stands on both
    // sides, so the loop needs no branch.
    auto rows = [&](int g) {
      const T* c = Row(g, y);
      const bool inside_y = y > 0 && y<H_ - 1, inside_z = g> 0 && g < Z_ - 1;
      return Rows{c, inside_y ? Row(g, y - 1) : c, inside_y ? Row(g, y + 1) : c,
                  inside_z ? Row(g - 1, y) : c, inside_z ? Row(g + 1, y) : c};
    };
    const Rows e = kEnter ? rows(enter) : Rows{}, l = kLeave ? rows(leave) : Rows{};
    // Products as unsigned: a signed value converts modulo 2^n, and the
    // differences and sums wrap back to the exact signed result.
    auto products = [](G gx, G gy, G gz, P * p) __attribute__((always_inline)) {
      p[0] = P(gx * gx);
      p[1] = P(gy * gy);
      p[2] = P(gz * gz);
      p[3] = P(gx * gy);
      p[4] = P(gx * gz);
      p[5] = P(gy * gz);
    };
    auto one = [&](int x, bool inside_x) __attribute__((always_inline)) {
      P pe[L] = {}, pl[L] = {};
      if constexpr (kEnter)
        products(inside_x ? G(e.c[x + 1]) - G(e.c[x - 1]) : G(0), G(e.down[x]) - G(e.up[x]),
                 G(e.above[x]) - G(e.below[x]), pe);
      if constexpr (kLeave)
        products(inside_x ? G(l.c[x + 1]) - G(l.c[x - 1]) : G(0), G(l.down[x]) - G(l.up[x]),
                 G(l.above[x]) - G(l.below[x]), pl);
      P* d = diff + static_cast<std::size_t>(x) * L;
      for (int k = 0; k < L; ++k) d[k] = pe[k] - pl[k];
    };
    one(0, false);
    for (int x = 1; x < W - 1; ++x) one(x, true);
    if (W > 1) one(W - 1, false);
  }

  // Row yy of the x-box sums of (products of slice enter) - (products of
  // slice leave) into the ring slot of yy, as running sums: the box at x + 1
  // is the box at x with one column in and one out.
  template <class P>
  void DiffRow(BoxScratch<P>& sc, int yy, int enter, int leave) const {
    constexpr int L = BoxScratch<P>::L;
    const int W = W_, rx = r_.x;
    P* d = sc.diff.data();
    if (enter >= 0 && leave >= 0)
      DiffProducts<P, true, true>(d, yy, enter, leave);
    else if (enter >= 0)
      DiffProducts<P, true, false>(d, yy, enter, leave);
    else
      DiffProducts<P, false, true>(d, yy, enter, leave);
    P run[L] = {};
    for (int x = 0; x <= std::min(rx, W - 1); ++x)
      for (int k = 0; k < L; ++k) run[k] += d[static_cast<std::size_t>(x) * L + k];
    P* out = sc.Slot(yy);
    for (int x = 0; x < W; ++x) {
      P* o = out + static_cast<std::size_t>(x) * L;
      for (int k = 0; k < L; ++k) o[k] = run[k];
      if (x + rx + 1 < W) {
        const P* in = d + static_cast<std::size_t>(x + rx + 1) * L;
        for (int k = 0; k < L; ++k) run[k] += in[k];
      }
      if (x - rx >= 0) {
        const P* gone = d + static_cast<std::size_t>(x - rx) * L;
        for (int k = 0; k < L; ++k) run[k] -= gone[k];
      }
    }
  }

  // S rows [y0, y1) += xy-box sums of (enter - leave); with solve, each row
  // then goes through the eigen step while it is still in cache.
  template <class P>
  void PassExact(BoxScratch<P>& sc, P* S, int y0, int y1, int enter, int leave, bool solve, int z,
                 int slot) {
    constexpr int L = BoxScratch<P>::L;
    const std::size_t WL = sc.WL, W6 = 6 * static_cast<std::size_t>(W_);
    const int ry = r_.y;
    if (enter < 0 && leave < 0) {
      if (solve)
        for (int y = y0; y < y1; ++y) SolveExactRow<P>(sc, S + y * W6, nullptr, z, slot, y);
      return;
    }
    P* col = sc.col.data();
    std::fill_n(col, WL, P(0));
    for (int yy = std::max(0, y0 - ry); yy <= std::min(H_ - 1, y0 + ry); ++yy) {
      DiffRow(sc, yy, enter, leave);
      const P* a = sc.Slot(yy);
      for (std::size_t i = 0; i < WL; ++i) col[i] += a[i];
    }
    for (int y = y0; y < y1; ++y) {
      P* d = S + y * W6;
      if (solve) {
        SolveExactRow(sc, d, col, z, slot, y);
      } else {
        for (int x = 0; x < W_; ++x)
          for (int k = 0; k < 6; ++k) d[x * 6 + k] += col[x * std::size_t{L} + k];
      }
      if (y + 1 == y1) break;
      const int yl = y - ry, ye = y + ry + 1;
      if (ye < H_) DiffRow(sc, ye, enter, leave);
      if (yl >= 0 && ye < H_) {
        const P *a = sc.Slot(ye), *b = sc.Slot(yl);
        for (std::size_t i = 0; i < WL; ++i) col[i] += a[i] - b[i];
      } else if (yl >= 0) {
        const P* b = sc.Slot(yl);
        for (std::size_t i = 0; i < WL; ++i) col[i] -= b[i];
      } else if (ye < H_) {
        const P* a = sc.Slot(ye);
        for (std::size_t i = 0; i < WL; ++i) col[i] += a[i];
      }
    }
  }

  std::int64_t ZReach() const { return std::int64_t{passes_} * r_.z; }
  std::int64_t YReach() const { return std::int64_t{passes_} * r_.y; }
  // Input slices one step needs beyond its outputs: the P-fold box's P + 1
  // slices w apart, the lowest of them leaving, and the gradient's reach.
  std::int64_t ZSpan() const { return 2 * ZReach() + passes_ + 2 * std::int64_t{taps_[2].Half()}; }
  int GradSlots() const { return 2 * taps_[1].Half() + 1; }

  // The exact path's integer widths, from the largest gradient and the
  // largest sum of box weights, or the reason it cannot be exact.
  void PlanSums() {
    if constexpr (SampleTraits<T>::kExact) {
      const U128 top = sizeof(T) == 1 ? 255 : 65535;
      U128 gmax = 0, gabs = 0;
      for (int c = 0; c < 3; ++c) {
        U128 other = 1;
        for (int b = 0; b < 3; ++b)
          if (b != c) other *= static_cast<U128>(taps_[b].Gain());
        const U128 positive = top * static_cast<U128>(taps_[c].Positive()) * other;
        gmax = std::max(gmax, positive);
        // Every partial sum on the way stays within the sum of |taps|, and
        // a derivative's taps add up to 0.
        gabs = std::max(gabs, 2 * positive);
      }
      if (gabs >= (U128{1} << 62)) {
        plan_refusal_ = "the gradient scale is too large for exact sums";
        return;
      }
      grad_bits_ = gabs < (U128{1} << 31) ? 32 : 64;
      if (passes_ > 1 && !weights_fit_) return;  // refused by CheckWindow
      U128 weights = 1;
      const std::int64_t r[3] = {r_.x, r_.y, r_.z}, n[3] = {W_, H_, Z_};
      for (int a = 0; a < 3; ++a) {
        if (passes_ == 1) {
          weights *= static_cast<U128>(std::min(2 * r[a] + 1, n[a]));
        } else {
          for (int p = 0; p < passes_; ++p) weights *= static_cast<U128>(2 * r[a] + 1);
        }
      }
      U128 bound;
      if (__builtin_mul_overflow(gmax * gmax, weights, &bound) || bound >= (U128{1} << 127)) {
        plan_refusal_ = "the gradient scale and the window are too large for exact sums";
        return;
      }
      sum_bits_ = bound < (U128{1} << 31) ? 32 : bound < (U128{1} << 63) ? 64 : 128;
    }
  }

  template <class P, class G>
  GeneralScratch<P, G>& General(int k) {
    return *static_cast<GeneralScratch<P, G>*>(general_scratch_[k].get());
  }
  template <class P>
  P* Levels() {
    return static_cast<std::vector<P>*>(levels_.get())->data();
  }
  template <class P>
  P* LevelRow(P* levels, int level, int y) const {
    return levels + (static_cast<std::size_t>(level) * H_ + y) * 6 * static_cast<std::size_t>(W_);
  }

  template <class P, class G>
  void AllocateTyped(std::size_t plane) {
    auto levels = std::make_shared<std::vector<P>>(static_cast<std::size_t>(passes_) * 6 * plane);
    levels_ = levels;
    for (int k = 0; k < workers_; ++k)
      general_scratch_.push_back(std::make_shared<GeneralScratch<P, G>>(
          W_, H_, passes_, r_.x, r_.y, GradSlots(), taps_[0].Half()));
  }
  void AllocateGeneral(std::size_t plane) {
    if (sum_bits_ == 32)
      AllocateTyped<std::uint32_t, std::int32_t>(plane);
    else if (sum_bits_ == 64 && grad_bits_ == 32)
      AllocateTyped<std::uint64_t, std::int32_t>(plane);
    else if (sum_bits_ == 64)
      AllocateTyped<std::uint64_t, std::int64_t>(plane);
    else if (grad_bits_ == 32)
      AllocateTyped<U128, std::int32_t>(plane);
    else
      AllocateTyped<U128, std::int64_t>(plane);
  }
  void BandGeneralAny(int k, int z, int z0, int y0, int y1) {
    if (sum_bits_ == 32)
      BandGeneral(General<std::uint32_t, std::int32_t>(k), z, z0, y0, y1);
    else if (sum_bits_ == 64 && grad_bits_ == 32)
      BandGeneral(General<std::uint64_t, std::int32_t>(k), z, z0, y0, y1);
    else if (sum_bits_ == 64)
      BandGeneral(General<std::uint64_t, std::int64_t>(k), z, z0, y0, y1);
    else if (grad_bits_ == 32)
      BandGeneral(General<U128, std::int32_t>(k), z, z0, y0, y1);
    else
      BandGeneral(General<U128, std::int64_t>(k), z, z0, y0, y1);
  }

  // out = the taps' weighted sum along z of row m of the slices around g,
  // mirrored at the faces, the lowest offset first (zero taps skipped).
  template <class G>
  void CombineZ(G* out, const std::vector<std::int64_t>& taps, int h, int g, int m) const {
    const int W = W_;
    bool first = true;
    for (int k = 0; k <= 2 * h; ++k) {
      if (taps[k] == 0) continue;
      AddScaled(out, Row(Mirror(g + k - h, Z_), m), static_cast<std::size_t>(W), taps[k], first);
      first = false;
    }
  }

  // out[x] = sum over k of taps[k] x rows[k][x + shift(k)]: a weighted sum of
  // rows in tap order, zero taps skipped.
  template <class G, class RowOf>
  void CombineRows(G* out, const std::vector<std::int64_t>& taps, int W, RowOf row) const {
    bool first = true;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      if (taps[k] == 0) continue;
      AddScaled(out, row(static_cast<int>(k)), static_cast<std::size_t>(W), taps[k], first);
      first = false;
    }
  }

  // gr.gx, gy, gz = the gradient of row y of slice g at the run's scale:
  // along z first (rows kept in cache ci for the next rows), then y, then x.
  template <class G>
  void GradientRow(GradRows<G>& gr, int ci, int g, int y) const {
    const AxisTaps &tx = taps_[0], &ty = taps_[1], &tz = taps_[2];
    const int W = W_, hx = gr.pad_;
    auto& cache = gr.cache[static_cast<std::size_t>(ci)];
    auto slot_of = [&](int m) {
      const int slot = m % gr.slots_;
      const std::int64_t tag = std::int64_t{g} * H_ + m;
      if (cache.tag[slot] != tag) {
        CombineZ(cache.zb.data() + static_cast<std::size_t>(slot) * W, tz.b, tz.hb, g, m);
        CombineZ(cache.zd.data() + static_cast<std::size_t>(slot) * W, tz.d, tz.hd, g, m);
        cache.tag[slot] = tag;
      }
      return static_cast<std::size_t>(slot) * W;
    };
    G *bb = gr.bb.data() + hx, *bd = gr.bd.data() + hx, *db = gr.db.data() + hx;
    CombineRows<G>(bb, ty.b, W,
                   [&](int k) { return cache.zb.data() + slot_of(Mirror(y + k - ty.hb, H_)); });
    CombineRows<G>(bd, ty.d, W,
                   [&](int k) { return cache.zb.data() + slot_of(Mirror(y + k - ty.hd, H_)); });
    CombineRows<G>(db, ty.b, W,
                   [&](int k) { return cache.zd.data() + slot_of(Mirror(y + k - ty.hb, H_)); });
    for (int i = 1; i <= hx; ++i)
      for (G* p : {bb, bd, db}) {
        p[-i] = p[Mirror(-i, W)];
        p[W - 1 + i] = p[Mirror(W - 1 + i, W)];
      }
    CombineRows<G>(gr.gx.data(), tx.d, W, [&](int k) { return bb + (k - tx.hd); });
    CombineRows<G>(gr.gy.data(), tx.b, W, [&](int k) { return bd + (k - tx.hb); });
    CombineRows<G>(gr.gz.data(), tx.b, W, [&](int k) { return db + (k - tx.hb); });
  }

  struct Term {
    int g;           // gradient slice
    std::int64_t c;  // its weight
  };

  // Row yy of the x-filtered (P-fold box, clipped) sum over the terms of
  // weight x gradient products, into the ring slot of yy: the sparse P-th
  // difference along x, then P running sums, from x = -P rx where every sum
  // is still 0.
  template <class P, class G>
  void XRowGeneral(GeneralScratch<P, G>& sc, int yy, const Term* terms, int nterms) const {
    constexpr int L = GeneralScratch<P, G>::L;
    const int W = W_, passes = passes_;
    P* d = sc.d.data();
    for (int t = 0; t < nterms; ++t) {
      GradientRow(sc.grad, t, terms[t].g, yy);
      const G *gx = sc.grad.gx.data(), *gy = sc.grad.gy.data(), *gz = sc.grad.gz.data();
      // Unsigned products: a signed value converts modulo 2^n, and the
      // products, weights and sums wrap back to the exact signed result.
      // A lone term of weight 1 goes straight into d.
      P* q = nterms == 1 && terms[0].c == 1 ? d : sc.q.data();
      for (int x = 0; x < W; ++x) {
        const P a = static_cast<P>(gx[x]), b = static_cast<P>(gy[x]), e = static_cast<P>(gz[x]);
        P* o = q + static_cast<std::size_t>(x) * L;
        o[0] = a * a;
        o[1] = b * b;
        o[2] = e * e;
        o[3] = a * b;
        o[4] = a * e;
        o[5] = b * e;
      }
      if (q != d) AddScaled(d, q, sc.WL, terms[t].c, t == 0);
    }
    // e[i + reach] for i in [-reach, W): the difference, then the sums in
    // place; the row's outputs are the last W of them.
    const std::size_t reach = static_cast<std::size_t>(passes) * r_.x,
                      w = 2 * static_cast<std::size_t>(r_.x) + 1, n = W + reach;
    P* e = sc.ext.data();
    std::fill_n(e, n * L, P(0));
    for (int j = 0; j <= passes; ++j) {
      const std::size_t start = j * w;
      if (start >= n) break;
      AddScaled(e + start * L, d, std::min<std::size_t>(W, n - start) * L, cascade_[j], false);
    }
    for (int p = 0; p < passes; ++p)
      for (std::size_t i = 1; i < n; ++i)
        for (int k = 0; k < L; ++k) e[i * L + k] += e[(i - 1) * L + k];
    std::copy_n(e + reach * L, static_cast<std::size_t>(W) * L, sc.Slot(yy));
  }

  // One step of the running sums along z for rows [y0, y1): the terms'
  // xy-filtered products (the sparse P-th difference along z) go into level
  // 0, each level into the next; with solve, level P - 1 holds the output
  // slice's sums. The y-filter is the same cascade along the band's rows,
  // started 2 P ry rows above it from rows at most P ry above it: the rows
  // further up reach no row of the band, so they may count as 0.
  template <class P, class G>
  void PassGeneral(GeneralScratch<P, G>& sc, P* levels, int y0, int y1, const Term* terms,
                   int nterms, bool solve, int z, int slot) {
    const std::size_t WL = sc.WL;
    const int passes = passes_;
    if (nterms == 0) {
      for (int y = y0; y < y1; ++y)
        LevelStep(sc, levels, y, static_cast<const P*>(nullptr), solve, z, slot);
      return;
    }
    const std::int64_t reach = YReach(), w = 2 * std::int64_t{r_.y} + 1;
    const std::int64_t ylo = std::max<std::int64_t>(0, y0 - reach),
                       yhi = std::min<std::int64_t>(H_ - 1, y1 - 1 + reach);
    std::fill(sc.col.begin(), sc.col.end(), P(0));
    for (std::int64_t y = ylo - reach; y < y1; ++y) {
      const std::int64_t yy = y + reach;
      if (yy <= yhi) XRowGeneral(sc, static_cast<int>(yy), terms, nterms);
      P* c0 = sc.Col(0);
      for (int j = 0; j <= passes; ++j) {
        const std::int64_t row = yy - j * w;
        if (row < ylo || row > yhi) continue;
        AddScaled(c0, sc.Slot(static_cast<int>(row)), WL, cascade_[j], false);
      }
      for (int p = 1; p < passes; ++p) {
        P* c = sc.Col(p);
        const P* b = sc.Col(p - 1);
        for (std::size_t i = 0; i < WL; ++i) c[i] += b[i];
      }
      if (y >= y0) LevelStep(sc, levels, static_cast<int>(y), sc.Col(passes - 1), solve, z, slot);
    }
  }

  // Row y of the z levels: level 0 += add (null: nothing), each level +=
  // the one below; with solve, the tensor from the last level's exact sums,
  // then the eigen step.
  template <class P, class G>
  void LevelStep(GeneralScratch<P, G>& sc, P* levels, int y, const P* add, bool solve, int z,
                 int slot) {
    constexpr int L = GeneralScratch<P, G>::L;
    using Signed =
        std::conditional_t<sizeof(P) == 16, I128,
                           std::conditional_t<sizeof(P) == 8, std::int64_t, std::int32_t>>;
    const int W = W_;
    const std::size_t W6 = 6 * static_cast<std::size_t>(W);
    P* l0 = LevelRow(levels, 0, y);
    if (add)
      for (int x = 0; x < W; ++x)
        for (int k = 0; k < 6; ++k)
          l0[static_cast<std::size_t>(x) * 6 + k] += add[static_cast<std::size_t>(x) * L + k];
    for (int p = 1; p < passes_; ++p) {
      P* l = LevelRow(levels, p, y);
      const P* b = LevelRow(levels, p - 1, y);
      for (std::size_t i = 0; i < W6; ++i) l[i] += b[i];
    }
    if (!solve) return;
    const P* sums = LevelRow(levels, passes_ - 1, y);
    double* J[6];
    for (int k = 0; k < 6; ++k) J[k] = sc.Tensor(k);
    double* count = sc.Tensor(6);
    const U128 cyz = static_cast<U128>(cy_[y]) * static_cast<U128>(cz_[z]);
    for (int x = 0; x < W; ++x) {
      count[x] = static_cast<double>(static_cast<U128>(cx_[x]) * cyz) * gain2_;
      for (int k = 0; k < 6; ++k)
        J[k][x] =
            static_cast<double>(static_cast<Signed>(sums[static_cast<std::size_t>(x) * 6 + k]));
    }
    // The rank where the eigenvalues leave it in doubt, from the exact sums.
    const detail::ExactRanks exact{SumsRank<P>, sums};
    EigenRow(J, count, slot, y, &exact);
  }

  // Output slice z, rows [y0, y1), of an exact run with a gradient scale or
  // several passes: the z levels stepped to z (from z = -P rz, where every
  // level is 0, for the first slice).
  template <class P, class G>
  void BandGeneral(GeneralScratch<P, G>& sc, int z, int z0, int y0, int y1) {
    P* levels = Levels<P>();
    const std::int64_t reach = ZReach(), w = 2 * std::int64_t{r_.z} + 1;
    if (z == 0)
      for (int p = 0; p < passes_; ++p)
        std::fill(LevelRow(levels, p, y0),
                  LevelRow(levels, p, y0) + (y1 - y0) * 6 * std::size_t(W_), P(0));
    for (std::int64_t i = z == 0 ? -reach : z; i <= z; ++i) {
      Term terms[kMaxWindowPasses + 1];
      int n = 0;
      for (int j = 0; j <= passes_; ++j) {
        const std::int64_t g = i + reach - j * w;
        if (g >= 0 && g < Z_) terms[n++] = Term{static_cast<int>(g), cascade_[j]};
      }
      PassGeneral(sc, levels, y0, y1, terms, n, i == z, z, z - z0);
    }
  }

  // Output slice z, rows [y0, y1), of an integer run.
  template <class P>
  void BandExact(BoxScratch<P>& sc, P* S, int z, int z0, int y0, int y1) {
    const int rz = r_.z;
    if (z == 0) {
      const std::size_t W6 = 6 * static_cast<std::size_t>(W_);
      std::fill(S + y0 * W6, S + y1 * W6, P(0));
      const int last = std::min(Z_ - 1, rz);
      for (int g = 0; g <= last; ++g) PassExact(sc, S, y0, y1, g, -1, g == last, z, z - z0);
    } else {
      const int enter = z + rz < Z_ ? z + rz : -1;
      const int leave = z - rz - 1 >= 0 ? z - rz - 1 : -1;
      PassExact(sc, S, y0, y1, enter, leave, true, z, z - z0);
    }
  }

  // The exact rank of voxel x's tensor in a row of sums (6 a voxel, wrapped
  // unsigned values of the exact signed sums).
  template <class P>
  static int SumsRank(const void* row, int x) {
    using Signed =
        std::conditional_t<sizeof(P) == 16, ExactSum,
                           std::conditional_t<sizeof(P) == 8, std::int64_t, std::int32_t>>;
    const P* s = static_cast<const P*>(row) + static_cast<std::size_t>(x) * 6;
    std::conditional_t<sizeof(P) == 16, ExactSum, std::int64_t> t[6];
    for (int k = 0; k < 6; ++k) t[k] = static_cast<Signed>(s[k]);
    return IntegerTensorRank(t);
  }

  // Row y of S brought up to date by add (null: nothing to add), its tensor
  // taken from the exact sums in the same pass, then the eigen step.
  template <class P>
  void SolveExactRow(BoxScratch<P>& sc, P* sums, const P* add, int z, int slot, int y) {
    constexpr int L = BoxScratch<P>::L;
    using Signed = std::make_signed_t<P>;
    const int W = W_;
    double* count = sc.Tensor(6);
    const std::int64_t cyz = cy_[y] * AxisCount(z, Z_, r_.z);
    for (int x = 0; x < W; ++x) count[x] = static_cast<double>(cx_[x] * cyz);
    double* J[6];
    for (int k = 0; k < 6; ++k) J[k] = sc.Tensor(k);
    auto row = [&](auto with_add) {
      for (int x = 0; x < W; ++x) {
        P* s = sums + static_cast<std::size_t>(x) * 6;
        if constexpr (decltype(with_add)::value) {
          const P* a = add + static_cast<std::size_t>(x) * L;
          for (int k = 0; k < 6; ++k) s[k] += a[k];
        }
        for (int k = 0; k < 6; ++k) J[k][x] = static_cast<double>(static_cast<Signed>(s[k]));
      }
    };
    if (add)
      row(std::true_type{});
    else
      row(std::false_type{});
    // The rank where the eigenvalues leave it in doubt, from the exact sums.
    const detail::ExactRanks exact{SumsRank<P>, sums};
    EigenRow(J, count, slot, y, &exact);
  }

  // S rows [y0, y1) += xy-box sums of the products of slice g, each row's
  // sum taken top to bottom. With several passes each term is weighted by
  // the P-fold box, and the sums by wz, slice g's weight.
  void AddOrdered(Scratch<Acc>& sc, int y0, int y1, int g, double wz) {
    const int W = W_, ry = passes_ * r_.y;
    const bool weighted = passes_ > 1;
    const double* wy = weighted ? weights_[1].data() + ry : nullptr;
    int made = std::max(0, y0 - ry);  // next x-box row to make
    for (int y = y0; y < y1; ++y) {
      const int lo = std::max(0, y - ry), hi = std::min(H_ - 1, y + ry);
      for (; made <= hi; ++made) XRow(sc, made, g);
      for (int k = 0; k < 6; ++k) {
        Acc* c = sc.Col(k);
        const Acc* s = sc.Slot(lo, k);
        Acc* d = SRow(k, y);
        if (weighted) {
          for (int x = 0; x < W; ++x) c[x] = wy[lo - y] * s[x];
          for (int yy = lo + 1; yy <= hi; ++yy) {
            s = sc.Slot(yy, k);
            for (int x = 0; x < W; ++x) c[x] += wy[yy - y] * s[x];
          }
          for (int x = 0; x < W; ++x) d[x] += wz * c[x];
          continue;
        }
        for (int x = 0; x < W; ++x) c[x] = s[x];
        for (int yy = lo + 1; yy <= hi; ++yy) {
          s = sc.Slot(yy, k);
          for (int x = 0; x < W; ++x) c[x] += s[x];
        }
        for (int x = 0; x < W; ++x) d[x] += c[x];
      }
    }
  }

  // Output slice z, rows [y0, y1), of an f32 run: S rebuilt for z's window,
  // then the eigen step.
  void Band(Scratch<Acc>& sc, int z, int z0, int y0, int y1) {
    const int rz = r_.z;
    for (int k = 0; k < 6; ++k)
      for (int y = y0; y < y1; ++y) std::fill_n(SRow(k, y), W_, Acc(0));
    const int reach = passes_ * rz;
    for (int g = std::max(0, z - reach); g <= std::min(Z_ - 1, z + reach); ++g)
      AddOrdered(sc, y0, y1, g, passes_ > 1 ? weights_[2][g - z + reach] : 1.0);
    const int W = W_;
    double* J[6];
    for (int k = 0; k < 6; ++k) J[k] = sc.Tensor(k);
    const std::int64_t cz = general_ ? cz_[z] : AxisCount(z, Z_, r_.z);
    for (int y = y0; y < y1; ++y) {
      const std::int64_t cyz = cy_[y] * cz;
      double* count = sc.Count();
      for (int x = 0; x < W; ++x) count[x] = static_cast<double>(cx_[x] * cyz) * gain2_;
      for (int k = 0; k < 6; ++k) {
        const Acc* s = SRow(k, y);
        std::copy_n(s, W, J[k]);
      }
      EigenRow(J, count, z - z0, y, nullptr);
    }
  }

  // Row y of output slot from its sums J (in double) and the voxel counts:
  // the division by the counts and the spacings, the eigen step, the angles.
  // exact: the ranks of an integer run's exact sums (null for f32).
  void EigenRow(double* const* J, const double* count, int slot, int y,
                const detail::ExactRanks* exact) {
    const int W = W_;
    const std::size_t plane = static_cast<std::size_t>(W) * H_;
    detail::DivideVolumeRow(J, count, spacing2_, W);
    const std::size_t off = static_cast<std::size_t>(y) * W;
    double* m = Map(slot, 0) + off;
    double *vx = m, *vy = m + plane, *vz = m + 2 * plane, *polar = m + 3 * plane,
           *azimuth = m + 4 * plane, *coherency = m + 5 * plane, *energy = m + 6 * plane;
    if (keep_tensor_)
      for (int k = 0; k < 6; ++k)
        std::memcpy(Map(slot, Outputs::kMaps + k) + off, J[k], W * sizeof(double));
    detail::SolveVolumeRow(J, W, membrane_, vx, vy, vz, coherency, energy, nullptr, exact);
    for (int x = 0; x < W; ++x) polar[x] = std::sqrt(vx[x] * vx[x] + vy[x] * vy[x]);
    platform::CorrectAtan2(polar, vz, polar, static_cast<std::size_t>(W));
    platform::CorrectAtan2(vy, vx, azimuth, static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x) {
      const double p = polar[x] * kDegrees;
      polar[x] = p > 90 ? 90.0 : p;
      // Rounding can carry an angle a hair short of 180 onto +-180 exactly
      // or past it; the range is (-180, 180].
      const double a = azimuth[x] * kDegrees;
      azimuth[x] = a > 180 || a <= -180 ? 180.0 : a;
    }
  }

  VolumeSlices& source_;
  int W_, H_, Z_;
  bool membrane_, keep_tensor_;
  VolumeRadius r_;
  int slab_ = 1, workers_ = 1, ring_slots_ = 1, maps_ = Outputs::kMaps;
  double spacing2_[6];
  std::vector<std::int64_t> cx_, cy_;
  std::vector<T> ring_;
  bool narrow_ = false;  // u8 sums in 32 bits
  // Gradient scale and passes.
  int passes_ = 1;
  AxisTaps taps_[3];
  bool scaled_ = false, general_ = false, weights_fit_ = true;
  double gain2_ = 1;
  std::vector<std::int64_t> cascade_;
  const char* plan_refusal_ = nullptr;
  int grad_bits_ = 32, sum_bits_ = 64;
  std::vector<std::int64_t> cz_;
  std::vector<double> weights_[3];  // f32 runs with several passes
  std::shared_ptr<void> levels_;
  std::vector<std::shared_ptr<void>> general_scratch_;
  std::vector<Acc> S_;  // f32 runs
  std::vector<std::uint32_t> S32_;
  std::vector<std::uint64_t> S64_;
  std::vector<double> out_;
  std::vector<std::unique_ptr<Scratch<Acc>>> scratch_;
  std::vector<std::unique_ptr<BoxScratch<std::uint32_t>>> box32_;
  std::vector<std::unique_ptr<BoxScratch<std::uint64_t>>> box64_;
};

template <class T>
bool RunTyped(VolumeSlices& source, const VolumeFieldSettings& settings,
              const std::function<bool(const VolumeTensorSlice&)>& tensor,
              const std::function<bool(const VolumeFieldSlice&)>& field, std::string& error) {
  Engine<T> engine(source, settings, static_cast<bool>(tensor));
  if (std::string why = engine.CheckWindow(); !why.empty()) {
    error = why;
    return false;
  }
  return engine.Run(tensor, field, error);
}

}  // namespace

VolumeRadius VolumeBoxRadius(const VolumeFieldSettings& settings) {
  const int r = std::max(1, settings.window / 4);
  const double* s = settings.spacing;
  const double smin = std::min({s[0], s[1], s[2]});
  int out[3];
  for (int i = 0; i < 3; ++i) {
    // s_min / s_i <= 1, so the radius never exceeds r.
    const double v = static_cast<double>(r) * (smin / s[i]);
    out[i] = std::isfinite(v) && v > 1 ? std::min(r, RoundHalfAway(v)) : 1;
  }
  return VolumeRadius{out[0], out[1], out[2]};
}

VolumeGradientOrder VolumeGradientOrders(const VolumeFieldSettings& settings) {
  const double S = settings.gradient_sigma;
  if (!(S > 0)) return {};
  const double* s = settings.spacing;
  const double smin = std::min({s[0], s[1], s[2]});
  int n[3];
  // sigma_i <= S <= 3, so n_i <= 36 (and nothing past the limit is asked).
  for (int i = 0; i < 3; ++i) n[i] = OrderFor(std::min(S, kMaxGradientSigma) * (smin / s[i]));
  return {n[0], n[1], n[2]};
}

VolumeRadius VolumeReach(const VolumeFieldSettings& settings) {
  const VolumeRadius r = VolumeBoxRadius(settings);
  const VolumeGradientOrder n = VolumeGradientOrders(settings);
  const std::int64_t passes = std::clamp(settings.window_passes, 1, kMaxWindowPasses);
  auto reach = [&](int radius, int order) {
    return static_cast<int>(std::min<std::int64_t>(passes * radius + std::max(1, order / 2),
                                                   std::numeric_limits<int>::max()));
  };
  return {reach(r.x, n.x), reach(r.y, n.y), reach(r.z, n.z)};
}

bool ComputeVolumeTensors(VolumeSlices& source, const VolumeFieldSettings& settings,
                          const std::function<bool(const VolumeTensorSlice&)>& tensor,
                          const std::function<bool(const VolumeFieldSlice&)>& field,
                          std::string& error) {
  if (!SettingsUsable(settings, error)) return false;
  const int W = source.Width(), H = source.Height(), Z = source.Depth();
  if (W < 1 || H < 1 || Z < 1) {
    error = "the volume is empty";
    return false;
  }
  try {
    switch (source.Type()) {
      case SampleType::kU8:
        return RunTyped<std::uint8_t>(source, settings, tensor, field, error);
      case SampleType::kU16:
        return RunTyped<std::uint16_t>(source, settings, tensor, field, error);
      case SampleType::kF32:
        return RunTyped<float>(source, settings, tensor, field, error);
    }
    error = "unknown voxel type";
    return false;
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the volume field";
    return false;
  } catch (const std::length_error&) {
    error = "not enough memory for the volume field";
    return false;
  }
}

bool ComputeVolumeField(VolumeSlices& source, const VolumeFieldSettings& settings,
                        const std::function<bool(const VolumeFieldSlice&)>& sink,
                        std::string& error) {
  return ComputeVolumeTensors(source, settings, {}, sink, error);
}

VolumeVoxel SolveVolumeTensor(const double tensor[6], VolumeMode mode) {
  const double* J[6];
  for (int k = 0; k < 6; ++k) J[k] = tensor + k;
  VolumeVoxel v;
  double coherency = 0, energy = 0;
  double* lambda[3] = {v.lambda, v.lambda + 1, v.lambda + 2};
  detail::SolveVolumeRow(J, 1, mode == VolumeMode::kMembrane, v.v, v.v + 1, v.v + 2, &coherency,
                         &energy, lambda);
  v.coherency = coherency;
  return v;
}

std::size_t VolumeFieldMemory(int W, int H, SampleType type, const VolumeFieldSettings& settings) {
  if (W < 1 || H < 1) return 0;
  const int slab = SlabFor(settings, W, H);
  const int workers = WorkersFor(settings, W, H, slab);
  switch (type) {
    case SampleType::kU8:
      return Engine<std::uint8_t>::Memory(W, H, slab, workers, settings);
    case SampleType::kU16:
      return Engine<std::uint16_t>::Memory(W, H, slab, workers, settings);
    case SampleType::kF32:
      return Engine<float>::Memory(W, H, slab, workers, settings);
  }
  return 0;
}

}  // namespace strialis

// The orientation field engine. Rows stream through gradient products, two
// separable box passes and the per-pixel eigen step, so that apart from the
// caller's outputs nothing is larger than a band of 2r + 2 rows.
#include "orientation/strialis.h"

// Exactness: every product is an integer of magnitude at most 65025, so every
// window sum is an exact integer in a double as long as it stays below 2^53
// (the integral-image formula relies on the same bound). Vertical running sums
// followed by horizontal prefix differences therefore give the very same
// doubles as the four-lookup integral-image formula, and each mean is then the
// same division and truncation. The per-pixel eigen step repeats the
// closed-form formulas operation by operation; SSE2 arithmetic is IEEE-exact.

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/correct_atan2.h"
#include "platform/cpu_cores.h"

namespace strialis {
namespace {

// The window rule of the orientation field, then the radius limits of the
// integer box filter that smooths the products.
int BoxRadius(int W, int H, int tailleV) {
  int tv = tailleV;
  if (tv > W / 2) tv = W / 2;
  if (tv > H / 2) tv = H / 2;
  if (tv < 0) tv = 0;
  int r = tv / 4;
  if (r < 1) r = 1;
  if (r >= W) r = W - 1;
  if (r >= H) r = H - 1;
  return r;
}

// Number of indices of 0..n-1 within r of i: (i + r cut to n - 1) - (i - r - 1
// raised to -1), in 64 bits so that no sum of index and radius can overflow.
std::int64_t WindowLength(int i, int r, int n) {
  const std::int64_t hi = std::min<std::int64_t>(std::int64_t{i} + r, n - 1);
  const std::int64_t lo = std::max<std::int64_t>(std::int64_t{i} - r - 1, -1);
  return hi - lo;
}

// Where row y of each output goes; a null row means the output is not wanted.
struct OutputRows {
  enum { kTheta, kVx, kVy, kConf, kCount };
  double* flat[kCount] = {};
  double* const* rows[kCount] = {};
  std::size_t W = 0;
  const std::function<void(const StrialisRow&)>* sink = nullptr;
  const std::atomic<bool>* stop = nullptr;  // set when a worker failed

  double* Row(int k, int y) const {
    if (rows[k]) return rows[k][y];
    if (flat[k]) return flat[k] + static_cast<std::size_t>(y) * W;
    return nullptr;
  }
};

// Gradient products of image row j: Pxx = gx*gx, Pyy = gy*gy, Pxy = gy*gx,
// with gx = 0 on the first and last columns and gy = 0 on the first and last
// rows.
void Products(const unsigned char* const* img, int W, int H, int j, std::int32_t* __restrict pxx,
              std::int32_t* __restrict pyy, std::int32_t* __restrict pxy) {
  const unsigned char* mid = img[j];
  const bool inner_row = j > 0 && j + 1 < H;
  const unsigned char* up = inner_row ? img[j - 1] : mid;
  const unsigned char* down = inner_row ? img[j + 1] : mid;
  // gy is down - up, which is 0 on border rows since both point at mid.
  auto at = [&](int x, std::int32_t gx) {
    const std::int32_t gy = static_cast<std::int32_t>(down[x]) - static_cast<std::int32_t>(up[x]);
    pxx[x] = gx * gx;
    pyy[x] = gy * gy;
    pxy[x] = gy * gx;
  };
  at(0, 0);
  for (int x = 1; x + 1 < W; ++x) {
    const std::int32_t gx =
        static_cast<std::int32_t>(mid[x + 1]) - static_cast<std::int32_t>(mid[x - 1]);
    const std::int32_t gy = static_cast<std::int32_t>(down[x]) - static_cast<std::int32_t>(up[x]);
    pxx[x] = gx * gx;
    pyy[x] = gy * gy;
    pxy[x] = gy * gx;
  }
  if (W > 1) at(W - 1, 0);
}

// col += in - out, element by element; out may be null. The integer
// difference is exact, and so is its sum with the exact integer in col.
void Accumulate(double* __restrict col, const std::int32_t* __restrict in,
                const std::int32_t* __restrict out, int W) {
  if (out) {
    for (int x = 0; x < W; ++x) col[x] += static_cast<double>(in[x] - out[x]);
  } else {
    for (int x = 0; x < W; ++x) col[x] += static_cast<double>(in[x]);
  }
}

void Subtract(double* __restrict col, const std::int32_t* __restrict out, int W) {
  for (int x = 0; x < W; ++x) col[x] -= static_cast<double>(out[x]);
}

// Prefix sums of a row of column sums, laid out so that the window sum at x
// is B[x + 2r + 1] - B[x] for every x: B[0..r] hold 0 (the empty prefix, set
// once), B[r + 1 + k] the sum of col[0..k], and the r entries past the end
// repeat the total, which is what a window cut at the last column reads.
void Prefix3(const double* const* col, double* const* B, int W, int r) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  const double* c0 = col[0];
  const double* c1 = col[1];
  const double* c2 = col[2];
  double* b0 = B[0] + r + 1;
  double* b1 = B[1] + r + 1;
  double* b2 = B[2] + r + 1;
  // Three independent chains keep the adder busy despite its latency.
  for (int x = 0; x < W; ++x) {
    s0 += c0[x];
    s1 += c1[x];
    s2 += c2[x];
    b0[x] = s0;
    b1[x] = s1;
    b2[x] = s2;
  }
  for (int k = 0; k < r; ++k) {
    b0[W + k] = s0;
    b1[W + k] = s1;
    b2[W + k] = s2;
  }
}

// Box means of one row, truncated toward zero: (window sum) / count.
void MeansToInt(const double* __restrict B, const double* __restrict count, int W, int r,
                std::int32_t* __restrict out) {
  const double* hi = B + 2 * static_cast<std::ptrdiff_t>(r) + 1;
  for (int x = 0; x < W; ++x) out[x] = static_cast<std::int32_t>((hi[x] - B[x]) / count[x]);
}

// The eigen step of one pixel, in the order of the closed-form formulas:
// tensor [[sxx, a2], [a2, syy]] with a2 = 0.1 when sxy is 0, eigenvalues
// l1 >= l2, the eigenvector (A2, l2 - A1) / n of l2 with its sign made
// positive in x, and the eigenvalue ratio when both are positive.
inline void EigenScalar(double sxx, double syy, double sxy, double* vx, double* vy, double* conf) {
  const double A1 = sxx;
  const double A4 = syy;
  const double A2 = sxy == 0 ? 0.1 : sxy;
  const double A3 = A2;
  const double t = -A1 - A4;
  const double d = t * t - 4 * (A4 * A1 - A3 * A2);
  double s = 0.0;
  if (d > 0) s = std::sqrt(d);
  const double l1 = (s - t) * 0.5;
  const double l2 = (-t - s) * 0.5;
  const double sum = (A1 - l2) * (A1 - l2) + A2 * A2;
  double n = 0.0;
  if (sum > 0) n = std::sqrt(sum);
  double x = 1.0, y = 1.0;
  if (n != 0) {
    x = A2 / n;
    y = (l2 - A1) / n;
  }
  if (x < 0) {
    x = -x;
    y = -y;
  }
  double c = 0.0;
  if (l1 > 0 && l2 > 0) c = std::fabs(l1 / l2);
  *vx = x;
  *vy = y;
  *conf = c;
}

// The same step for two pixels. Every lane performs exactly the scalar
// operations; the branches become masks, and lanes that a branch would skip
// compute a value that the mask then discards.
inline void Eigen2(__m128d A1, __m128d A4, __m128d xy, __m128d* vx, __m128d* vy, __m128d* conf) {
  const __m128d zero = _mm_setzero_pd();
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d is0 = _mm_cmpeq_pd(xy, zero);
  const __m128d A2 = _mm_or_pd(_mm_andnot_pd(is0, xy), _mm_and_pd(is0, _mm_set1_pd(0.1)));
  const __m128d t = _mm_sub_pd(_mm_xor_pd(A1, sign), A4);
  const __m128d d =
      _mm_sub_pd(_mm_mul_pd(t, t),
                 _mm_mul_pd(_mm_set1_pd(4.0), _mm_sub_pd(_mm_mul_pd(A4, A1), _mm_mul_pd(A2, A2))));
  const __m128d s = _mm_and_pd(_mm_sqrt_pd(d), _mm_cmpgt_pd(d, zero));
  const __m128d l1 = _mm_mul_pd(_mm_sub_pd(s, t), half);
  const __m128d l2 = _mm_mul_pd(_mm_sub_pd(_mm_xor_pd(t, sign), s), half);
  const __m128d e = _mm_sub_pd(A1, l2);
  const __m128d sum = _mm_add_pd(_mm_mul_pd(e, e), _mm_mul_pd(A2, A2));
  const __m128d n = _mm_and_pd(_mm_sqrt_pd(sum), _mm_cmpgt_pd(sum, zero));
  const __m128d has_n = _mm_cmpneq_pd(n, zero);
  __m128d X = _mm_div_pd(A2, n);
  __m128d Y = _mm_div_pd(_mm_sub_pd(l2, A1), n);
  X = _mm_or_pd(_mm_and_pd(has_n, X), _mm_andnot_pd(has_n, one));
  Y = _mm_or_pd(_mm_and_pd(has_n, Y), _mm_andnot_pd(has_n, one));
  const __m128d flip = _mm_and_pd(_mm_cmplt_pd(X, zero), sign);
  *vx = _mm_xor_pd(X, flip);
  *vy = _mm_xor_pd(Y, flip);
  const __m128d both_pos = _mm_and_pd(_mm_cmpgt_pd(l1, zero), _mm_cmpgt_pd(l2, zero));
  *conf = _mm_and_pd(both_pos, _mm_andnot_pd(sign, _mm_div_pd(l1, l2)));
}

// theta = atan2(vx, vy) where both are non-zero, else 0, for n pixels. The
// angle function is correctly rounded, so the bits are those of every machine.
void Angles(const double* vx, const double* vy, double* theta, int n) {
  platform::CorrectAtan2(vx, vy, theta, static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    if (vx[i] == 0 || vy[i] == 0) theta[i] = 0.0;
}

// Second-pass box means of one output row, truncated toward zero, then the
// eigen step, then the angle, block by block so that the angle function gets
// whole vectors of operands.
// Every output pointer is valid (scratch stands in for unwanted ones); theta
// comes from private copies of the vectors, so outputs that share memory
// cannot disturb it. With kTensor the smoothed tensor goes to J[0..2] too.
template <bool kTheta, bool kTensor>
void FinishRow(const double* const* B, const double* count, int W, int r, double* theta, double* vx,
               double* vy, double* conf, double* const* J) {
  constexpr int kBlock = 64;
  const std::ptrdiff_t span = 2 * static_cast<std::ptrdiff_t>(r) + 1;
  const double* b0 = B[0];
  const double* b1 = B[1];
  const double* b2 = B[2];
  auto mean = [span](const double* b, __m128d c) {
    const __m128d sum = _mm_sub_pd(_mm_loadu_pd(b + span), _mm_loadu_pd(b));
    return _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_div_pd(sum, c)));
  };
  alignas(16) double bx[kBlock];
  alignas(16) double by[kBlock];
  for (int x0 = 0; x0 < W; x0 += kBlock) {
    const int x1 = std::min(W, x0 + kBlock);
    int x = x0;
    for (; x + 2 <= x1; x += 2) {
      const __m128d c = _mm_loadu_pd(count + x);
      const __m128d sxx = mean(b0 + x, c), syy = mean(b1 + x, c), sxy = mean(b2 + x, c);
      if constexpr (kTensor) {
        _mm_storeu_pd(J[0] + x, sxx);
        _mm_storeu_pd(J[1] + x, syy);
        _mm_storeu_pd(J[2] + x, sxy);
      }
      __m128d X, Y, C;
      Eigen2(sxx, syy, sxy, &X, &Y, &C);
      _mm_store_pd(bx + (x - x0), X);
      _mm_store_pd(by + (x - x0), Y);
      _mm_storeu_pd(vx + x, X);
      _mm_storeu_pd(vy + x, Y);
      _mm_storeu_pd(conf + x, C);
    }
    for (; x < x1; ++x) {
      auto smean = [&](const double* b) {
        return static_cast<double>(static_cast<std::int32_t>((b[x + span] - b[x]) / count[x]));
      };
      const double sxx = smean(b0), syy = smean(b1), sxy = smean(b2);
      if constexpr (kTensor) {
        J[0][x] = sxx;
        J[1][x] = syy;
        J[2][x] = sxy;
      }
      double c;
      EigenScalar(sxx, syy, sxy, bx + (x - x0), by + (x - x0), &c);
      vx[x] = bx[x - x0];
      vy[x] = by[x - x0];
      conf[x] = c;
    }
    if constexpr (kTheta) Angles(bx, by, theta + x0, x1 - x0);
  }
}

// Working memory of one engine: one block, carved into rows. The blocks of
// the last call are kept per thread (one per worker, kKeptScratch in all), so
// that repeated calls on images of one size do not map fresh pages each time
// (first touches dominate small images); larger blocks, and those of a call
// made from inside a row sink while the outer call runs, are released at the
// end of their call.
class Scratch {
 public:
  static constexpr std::size_t kKeptScratch = std::size_t{16} << 20;

  Scratch(std::size_t bytes, int slot, int slots) {
    struct Kept {
      std::unique_ptr<std::byte[]> block;
      std::size_t size = 0;
    };
    thread_local std::vector<Kept> kept;
    thread_local bool busy = false;
    if (busy || bytes > kKeptScratch / static_cast<std::size_t>(slots)) {
      own_.reset(new std::byte[bytes]);
      data_ = own_.get();
      return;
    }
    if (slot == 0) kept.resize(static_cast<std::size_t>(slots));
    Kept& k = kept[static_cast<std::size_t>(slot)];
    if (k.size < bytes) {
      k.block.reset();
      k.size = 0;
      k.block.reset(new std::byte[bytes]);
      k.size = bytes;
    }
    data_ = k.block.get();
    busy_ = &busy;
  }
  ~Scratch() {
    if (busy_) *busy_ = false;
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  // Marks the kept blocks as taken for the rest of the call.
  void Claim() {
    if (busy_) *busy_ = true;
  }
  std::byte* data() const { return data_; }

 private:
  std::unique_ptr<std::byte[]> own_;
  std::byte* data_ = nullptr;
  bool* busy_ = nullptr;
};

class Engine {
 public:
  Engine(const unsigned char* const* img, int W, int H, int r, int slot, int slots)
      : img_(img),
        W_(W),
        H_(H),
        r_(r),
        nring_(std::min(2 * r + 2, H)),
        scratch_(Bytes(W, r, nring_), slot, slots) {
    const std::size_t w = static_cast<std::size_t>(W);
    std::byte* p = scratch_.data();
    auto take = [&p](auto*& ptr, std::size_t n) {
      using T = std::remove_reference_t<decltype(*ptr)>;
      ptr = reinterpret_cast<T*>(p);
      p += Rounded(n * sizeof(T));
    };
    for (int k = 0; k < 3; ++k) {
      take(pin_[k], w);
      take(pout_[k], w);
      take(ring_[k], w * static_cast<std::size_t>(nring_));
      take(col1_[k], w);
      take(col2_[k], w);
      take(prefix_[k], w + 2 * static_cast<std::size_t>(r) + 1);
      take(tensor_[k], w);
      std::fill_n(col1_[k], w, 0.0);
      std::fill_n(col2_[k], w, 0.0);
      // The empty prefixes; nothing writes them afterwards.
      std::fill_n(prefix_[k], static_cast<std::size_t>(r) + 1, 0.0);
    }
    take(count_, w);
    take(cx_, w);
    take(theta_, w);
    take(vx_, w);
    take(vy_, w);
    take(conf_, w);
    for (int x = 0; x < W; ++x) cx_[x] = static_cast<double>(WindowLength(x, r, W));
  }

  void Claim() { scratch_.Claim(); }

  // Output rows y0..y1-1. The running sums start from the windows of row y0
  // (first-pass means from y0 - r on, products from y0 - 2r on): being exact
  // integers, they hold the same values as when run down from row 0.
  void Run(int y0, int y1, const OutputRows& out) {
    stripe_end_ = y1;
    const int m0 = std::max(0, y0 - r_);
    for (int j = std::max(0, m0 - r_); j <= std::min(H_ - 1, m0 + r_); ++j) {
      ComputeProducts(j, pin_);
      for (int k = 0; k < 3; ++k) Accumulate(col1_[k], pin_[k], nullptr, W_);
    }
    first_m1_ = next_m1_ = m0;
    for (int j = m0; j <= std::min(H_ - 1, y0 + r_); ++j) {
      ProduceM1();
      for (int k = 0; k < 3; ++k) Accumulate(col2_[k], RingRow(k, j), nullptr, W_);
    }
    for (int i = y0; i < y1; ++i) {
      if (out.stop && out.stop->load(std::memory_order_relaxed)) return;
      if (i > y0) {
        const int enter = i + r_;
        const int leave = i - r_ - 1;
        if (enter < H_) ProduceM1();
        for (int k = 0; k < 3; ++k) {
          if (enter < H_)
            Accumulate(col2_[k], RingRow(k, enter), leave >= 0 ? RingRow(k, leave) : nullptr, W_);
          else if (leave >= 0)
            Subtract(col2_[k], RingRow(k, leave), W_);
        }
      }
      EmitRow(i, out);
    }
  }

 private:
  void ComputeProducts(int j, std::int32_t* const* p) {
    Products(img_, W_, H_, j, p[0], p[1], p[2]);
  }

  std::int32_t* RingRow(int k, int j) {
    return ring_[k] + static_cast<std::size_t>(j % nring_) * static_cast<std::size_t>(W_);
  }

  // Counts of the windows of row y: (rows in the window) x (columns), exact in
  // a double far beyond the 32 bits a count can reach.
  void RowCounts(int y) {
    const double cy = static_cast<double>(WindowLength(y, r_, H_));
    for (int x = 0; x < W_; ++x) count_[x] = cy * cx_[x];
  }

  // Moves the pass-1 window onto row next_m1_ and stores that row's truncated
  // means in the ring. The window was last centred on next_m1_ - 1.
  void ProduceM1() {
    const int j = next_m1_++;
    if (j > first_m1_) {
      const int enter = j + r_;
      const int leave = j - r_ - 1;
      const bool has_enter = enter < H_;
      const bool has_leave = leave >= 0;
      if (has_enter) ComputeProducts(enter, pin_);
      if (has_leave) ComputeProducts(leave, pout_);
      for (int k = 0; k < 3; ++k) {
        if (has_enter)
          Accumulate(col1_[k], pin_[k], has_leave ? pout_[k] : nullptr, W_);
        else if (has_leave)
          Subtract(col1_[k], pout_[k], W_);
      }
    }
    RowCounts(j);
    const double* cols[3] = {col1_[0], col1_[1], col1_[2]};
    double* B[3] = {prefix_[0], prefix_[1], prefix_[2]};
    Prefix3(cols, B, W_, r_);
    for (int k = 0; k < 3; ++k) MeansToInt(B[k], count_, W_, r_, RingRow(k, j));
  }

  void EmitRow(int i, const OutputRows& out) {
    RowCounts(i);
    const double* cols[3] = {col2_[0], col2_[1], col2_[2]};
    double* B[3] = {prefix_[0], prefix_[1], prefix_[2]};
    Prefix3(cols, B, W_, r_);
    double* vx = out.Row(OutputRows::kVx, i);
    double* vy = out.Row(OutputRows::kVy, i);
    double* conf = out.Row(OutputRows::kConf, i);
    if (!vx) vx = vx_;
    if (!vy) vy = vy_;
    if (!conf) conf = conf_;
    double* theta = out.Row(OutputRows::kTheta, i);
    if (out.sink) {
      theta = theta_;
      FinishRow<true, true>(B, count_, W_, r_, theta, vx, vy, conf, tensor_);
      (*out.sink)(
          StrialisRow{i, theta, vx, vy, conf, tensor_[0], tensor_[1], tensor_[2], stripe_end_});
    } else if (theta) {
      FinishRow<true, false>(B, count_, W_, r_, theta, vx, vy, conf, nullptr);
    } else {
      FinishRow<false, false>(B, count_, W_, r_, nullptr, vx, vy, conf, nullptr);
    }
  }

  static std::size_t Rounded(std::size_t bytes) { return (bytes + 63) / 64 * 64; }

  static std::size_t Bytes(int W, int r, int nring) {
    const std::size_t w = static_cast<std::size_t>(W);
    const std::size_t per_component =
        2 * Rounded(w * sizeof(std::int32_t)) +
        Rounded(w * static_cast<std::size_t>(nring) * sizeof(std::int32_t)) +
        3 * Rounded(w * sizeof(double)) +
        Rounded((w + 2 * static_cast<std::size_t>(r) + 1) * sizeof(double));
    return 3 * per_component + 6 * Rounded(w * sizeof(double));
  }

  const unsigned char* const* img_;
  const int W_, H_, r_, nring_;
  Scratch scratch_;
  int first_m1_ = 0, next_m1_ = 0, stripe_end_ = 0;
  std::int32_t *pin_[3], *pout_[3], *ring_[3];
  double *col1_[3], *col2_[3], *prefix_[3], *tensor_[3];
  double *count_, *cx_, *theta_, *vx_, *vy_, *conf_;
};

// Below this many pixels a second thread costs more than it saves.
constexpr std::int64_t kPixelsPerExtraWorker = std::int64_t{1} << 16;

int WorkerCount(int workers, int W, int H) {
  if (workers < 1) {
    const std::int64_t pixels = std::int64_t{W} * H;
    const std::int64_t useful = std::max<std::int64_t>(1, pixels / kPixelsPerExtraWorker);
    workers = static_cast<int>(std::min<std::int64_t>(platform::UsableCoreCount(), useful));
  }
  return std::min(workers, H);
}

// One horizontal stripe of output rows per worker, the first on the calling
// thread. Every engine takes its memory before ready() and before any row;
// an error in a worker (a throwing sink) reaches the caller once all
// workers have stopped.
void RunEngine(const unsigned char* const* rows, int W, int H, int tailleV, OutputRows out,
               int workers, const std::function<void()>& ready = {}) {
  if (rows == nullptr || W < 1 || H < 1) return;
  const int r = BoxRadius(W, H, tailleV);
  const int n = WorkerCount(workers, W, H);
  std::vector<std::unique_ptr<Engine>> engines;
  for (int k = 0; k < n; ++k) engines.push_back(std::make_unique<Engine>(rows, W, H, r, k, n));
  for (auto& engine : engines) engine->Claim();
  if (ready) ready();
  auto first_row = [H, n](int k) { return static_cast<int>(std::int64_t{H} * k / n); };
  std::vector<std::exception_ptr> errors(static_cast<std::size_t>(n));
  std::atomic<bool> failed{false};
  out.stop = &failed;
  auto stripe = [&](int k) {
    try {
      engines[k]->Run(first_row(k), first_row(k + 1), out);
    } catch (...) {
      errors[k] = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(n - 1));  // no throw once threads run
  int k = 1;
  try {
    for (; k < n; ++k) threads.emplace_back(stripe, k);
  } catch (const std::system_error&) {
    // No more threads to be had: the calling thread takes the rest.
  }
  stripe(0);
  for (; k < n; ++k) stripe(k);
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace

void StrialisRows(const unsigned char* const* rows, int W, int H, int tailleV, double* theta,
                  double* vx, double* vy, double* conf, int workers) {
  OutputRows out;
  out.W = static_cast<std::size_t>(W < 0 ? 0 : W);
  out.flat[OutputRows::kTheta] = theta;
  out.flat[OutputRows::kVx] = vx;
  out.flat[OutputRows::kVy] = vy;
  out.flat[OutputRows::kConf] = conf;
  RunEngine(rows, W, H, tailleV, out, workers);
}

void StrialisRows(const unsigned char* const* rows, int W, int H, int tailleV,
                  const std::function<void(const StrialisRow&)>& sink) {
  OutputRows out;
  out.W = static_cast<std::size_t>(W < 0 ? 0 : W);
  out.sink = &sink;
  RunEngine(rows, W, H, tailleV, out, 1);
}

void StrialisRowsConcurrent(const unsigned char* const* rows, int W, int H, int tailleV,
                            const std::function<void(const StrialisRow&)>& sink, int workers,
                            const std::function<void()>& ready) {
  OutputRows out;
  out.W = static_cast<std::size_t>(W < 0 ? 0 : W);
  out.sink = &sink;
  RunEngine(rows, W, H, tailleV, out, workers, ready);
}

namespace {

// The nested-grid forms: outputs resized to W x H, then filled row by row in
// place. Only the grids the caller asked for are computed.
V2D StrialisGrid(const V2UC& Im, int tailleV, V2D* vx, V2D* vy, V2D* conf) {
  const int W = GetW(Im);
  const int H = GetH(Im);
  for (const VUC& row : Im)
    if (static_cast<long long>(row.size()) < W)
      throw std::invalid_argument("image rows shorter than its first row");
  V2D theta = CreateV2D(W, H);
  OutputRows out;
  out.W = static_cast<std::size_t>(W);
  std::vector<const unsigned char*> in(static_cast<std::size_t>(H));
  for (int y = 0; y < H; ++y) in[y] = Im[y].data();
  std::vector<double*> rows[OutputRows::kCount];
  V2D* grids[OutputRows::kCount] = {&theta, vx, vy, conf};
  for (int k = 0; k < OutputRows::kCount; ++k) {
    if (!grids[k]) continue;
    if (k != OutputRows::kTheta) Resize(*grids[k], W, H);
    rows[k].resize(static_cast<std::size_t>(H));
    for (int y = 0; y < H; ++y) rows[k][y] = (*grids[k])[y].data();
    out.rows[k] = rows[k].data();
  }
  RunEngine(in.data(), W, H, tailleV, out, 0);
  return theta;
}

}  // namespace

V2D Strialis(const V2UC& Im, int tailleV) {
  return StrialisGrid(Im, tailleV, nullptr, nullptr, nullptr);
}

V2D Strialis(const V2UC& Im, int tailleV, V2D& vx, V2D& vy) {
  return StrialisGrid(Im, tailleV, &vx, &vy, nullptr);
}

V2D Strialis(const V2UC& Im, int tailleV, V2D& conf) {
  return StrialisGrid(Im, tailleV, nullptr, nullptr, &conf);
}

V2D Strialis(const V2UC& Im, int tailleV, V2D& vx, V2D& vy, V2D& conf) {
  return StrialisGrid(Im, tailleV, &vx, &vy, &conf);
}

}  // namespace strialis

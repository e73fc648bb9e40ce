// Window sums of floating-point values whose bits do not depend on where a
// computation starts. A line of values (a row, or a column down the rows) is
// cut into blocks of L = 2r + 1 anchored at index 0 of the whole image: block
// k holds kL to kL + L - 1. The window a to a + L - 1 is then
//   (the values of a's block from a to the block's end, added from the end
//    back to a)
//   + (the values of the next block from its start to a + L - 1, added from
//      its start on),
// one final addition. Both parts depend only on the values inside the window
// and on where the blocks lie in the image, so stripes of rows, tiles and
// threads all get the very sums of one pass over the whole image.
//
// Values outside the image (or outside the part of it at hand) count as 0.
// No value may be -0.0: adding +0.0 then never changes a sum's bits, so the
// zeros are skipped rather than added.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace strialis::detail {

// Floor division and the matching remainder in [0, L), for L > 0 and any a
// whose magnitude is far below 2^63.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t L) {
  return a >= 0 ? a / L : -((-a + L - 1) / L);
}
inline std::int64_t FloorMod(std::int64_t a, std::int64_t L) {
  return a - FloorDiv(a, L) * L;
}

// Three components at once, the number of tensor products.
constexpr int kBlockComponents = 3;

// out[c][x] = in[c][x - r] + ... + in[c][x + r] in the block order, for
// x in [0, w), c < 3, where in[c] holds w values and column 0 is column x0 of
// the image. suf is scratch, three rows of w. out may not be in.
void BlockRowSums(const double* const* in, int w, int r, std::int64_t x0, double* const* suf,
                  double* const* out);

// Window sums down the rows of a band: three components of w values per row,
// rows lo to hi of the image holding values, every other row 0. The window
// moves down one row at a time; rows enter through fill(G, dest), which
// writes row G's three component rows of w values to dest[0..2], in
// increasing order of G and each once. Memory (Doubles(w, r) of them, given
// by the caller): a ring of L rows holding the suffix sums of the block where
// the window starts, followed by the rows that have entered from the next
// block, and the running sum of those rows.
class BlockColumnSums {
 public:
  static std::size_t Doubles(int w, int r) {
    return static_cast<std::size_t>(kBlockComponents) * static_cast<std::size_t>(w) *
           (2 * static_cast<std::size_t>(r) + 2);
  }

  BlockColumnSums(double* memory, int w, int r, std::int64_t lo, std::int64_t hi);

  // The window of rows a to a + 2r.
  template <class Fill>
  void Start(std::int64_t a, Fill&& fill);

  // The window one row further down.
  template <class Fill>
  void Next(Fill&& fill);

  // The sums of the current window, into out[c][0..w).
  void Window(double* const* out) const;

  std::int64_t first_row() const { return a_; }

 private:
  double* Slot(int c, std::int64_t G) const {
    return ring_[c] + static_cast<std::size_t>(FloorMod(G, L_)) * static_cast<std::size_t>(w_);
  }
  template <class Fill>
  void Enter(std::int64_t G, Fill& fill, bool to_prefix);
  // Rows suf_lo_ to suf_hi_ become the suffix sums of their block, in place.
  void Suffixes();

  const int w_;
  const std::int64_t L_, lo_, hi_;
  double* ring_[kBlockComponents];
  double* prefix_[kBlockComponents];
  std::int64_t a_ = 0, block_ = 0;         // window start; first row of its block
  std::int64_t suf_lo_ = 0, suf_hi_ = -1;  // rows of that block holding suffix sums
  bool prefix_empty_ = true;
};

template <class Fill>
void BlockColumnSums::Enter(std::int64_t G, Fill& fill, bool to_prefix) {
  double* dest[kBlockComponents];
  for (int c = 0; c < kBlockComponents; ++c) dest[c] = Slot(c, G);
  fill(G, static_cast<double* const*>(dest));
  if (!to_prefix) return;
  for (int c = 0; c < kBlockComponents; ++c) {
    double* __restrict p = prefix_[c];
    const double* __restrict v = dest[c];
    if (prefix_empty_)
      std::copy_n(v, w_, p);
    else
      for (int x = 0; x < w_; ++x) p[x] = p[x] + v[x];
  }
  prefix_empty_ = false;
}

template <class Fill>
void BlockColumnSums::Start(std::int64_t a, Fill&& fill) {
  a_ = a;
  block_ = FloorDiv(a, L_) * L_;
  suf_lo_ = std::max(a, lo_);
  suf_hi_ = std::min(block_ + L_ - 1, hi_);
  for (std::int64_t G = suf_lo_; G <= suf_hi_; ++G) Enter(G, fill, false);
  Suffixes();
  prefix_empty_ = true;
  const std::int64_t last = std::min(a + L_ - 1, hi_);
  for (std::int64_t G = std::max(block_ + L_, lo_); G <= last; ++G) Enter(G, fill, true);
}

template <class Fill>
void BlockColumnSums::Next(Fill&& fill) {
  ++a_;
  const std::int64_t e = a_ + L_ - 1;
  // Row e takes the slot of row a_ - 1, which has left the window.
  const bool completes = a_ == block_ + L_;
  if (e >= lo_ && e <= hi_) Enter(e, fill, !completes);
  if (completes) {
    // The window is the next block, now whole: its rows become suffix sums.
    block_ += L_;
    suf_lo_ = std::max(block_, lo_);
    suf_hi_ = std::min(block_ + L_ - 1, hi_);
    Suffixes();
    prefix_empty_ = true;
  }
}

}  // namespace strialis::detail

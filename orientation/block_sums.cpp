#include "orientation/block_sums.h"

namespace strialis::detail {

void BlockRowSums(const double* const* in, int w, int r, std::int64_t x0, double* const* suf,
                  double* const* out) {
  const std::int64_t L = 2 * std::int64_t{r} + 1;
  const double* v0 = in[0];
  const double* v1 = in[1];
  const double* v2 = in[2];
  double* s0p = suf[0];
  double* s1p = suf[1];
  double* s2p = suf[2];
  auto inside = [w](std::int64_t i) { return i >= 0 && i < w; };

  // The part from the window start a = x - r to the end of its block, from
  // the last window down. s holds the values from a + 1 to that end; the
  // three components are independent chains, which keeps the adder busy.
  {
    std::int64_t a = std::int64_t{w} - 1 - r;
    std::int64_t from_start = FloorMod(x0 + a, L);  // a's place in its block
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    const std::int64_t stop = std::max<std::int64_t>(a, -1);
    for (std::int64_t i = std::min<std::int64_t>(a + (L - 1 - from_start), w - 1); i > stop; --i) {
      s0 = v0[i] + s0;
      s1 = v1[i] + s1;
      s2 = v2[i] + s2;
    }
    for (int x = w - 1; x >= 0; --x, --a) {
      if (inside(a)) {
        s0 = v0[a] + s0;
        s1 = v1[a] + s1;
        s2 = v2[a] + s2;
      }
      s0p[x] = s0;
      s1p[x] = s1;
      s2p[x] = s2;
      if (from_start == 0) {
        // a opens its block: the next window start ends the previous one.
        s0 = s1 = s2 = 0.0;
        from_start = L - 1;
      } else {
        --from_start;
      }
    }
  }

  // The part from the start of the next block to the window end b = x + r,
  // from the first window on, and the final addition. p holds the values
  // from that block's start to b - 1; a window that ends its block is the
  // block itself, whose sum the first part already holds.
  {
    std::int64_t b = r;
    std::int64_t to_end = L - 1 - FloorMod(x0 + b, L);  // steps from b to its block's end
    double p0 = 0.0, p1 = 0.0, p2 = 0.0;
    for (std::int64_t i = b - (L - 1 - to_end); i < b; ++i)
      if (inside(i)) {
        p0 = p0 + v0[i];
        p1 = p1 + v1[i];
        p2 = p2 + v2[i];
      }
    double* o0 = out[0];
    double* o1 = out[1];
    double* o2 = out[2];
    for (int x = 0; x < w; ++x, ++b) {
      if (to_end == 0) {
        o0[x] = s0p[x];
        o1[x] = s1p[x];
        o2[x] = s2p[x];
        p0 = p1 = p2 = 0.0;
        to_end = L - 1;
        continue;
      }
      if (inside(b)) {
        p0 = p0 + v0[b];
        p1 = p1 + v1[b];
        p2 = p2 + v2[b];
      }
      o0[x] = s0p[x] + p0;
      o1[x] = s1p[x] + p1;
      o2[x] = s2p[x] + p2;
      --to_end;
    }
  }
}

BlockColumnSums::BlockColumnSums(double* memory, int w, int r, std::int64_t lo, std::int64_t hi)
    : w_(w), L_(2 * std::int64_t{r} + 1), lo_(lo), hi_(hi) {
  const std::size_t row = static_cast<std::size_t>(w);
  for (int c = 0; c < kBlockComponents; ++c) {
    ring_[c] = memory;
    memory += row * static_cast<std::size_t>(L_);
  }
  for (int c = 0; c < kBlockComponents; ++c) {
    prefix_[c] = memory;
    memory += row;
  }
}

void BlockColumnSums::Suffixes() {
  for (int c = 0; c < kBlockComponents; ++c)
    for (std::int64_t G = suf_hi_ - 1; G >= suf_lo_; --G) {
      double* __restrict s = Slot(c, G);
      const double* __restrict below = Slot(c, G + 1);
      for (int x = 0; x < w_; ++x) s[x] = s[x] + below[x];
    }
}

void BlockColumnSums::Window(double* const* out) const {
  // Rows between a_ and suf_lo_ lie outside the band: the suffix from a_ is
  // the one from suf_lo_.
  const bool has_suffix = suf_lo_ <= suf_hi_ && a_ <= suf_hi_;
  for (int c = 0; c < kBlockComponents; ++c) {
    double* __restrict o = out[c];
    const double* __restrict p = prefix_[c];
    if (has_suffix) {
      const double* __restrict s = Slot(c, std::max(a_, suf_lo_));
      if (prefix_empty_)
        std::copy_n(s, w_, o);
      else
        for (int x = 0; x < w_; ++x) o[x] = s[x] + p[x];
    } else if (!prefix_empty_) {
      std::copy_n(p, w_, o);
    } else {
      std::fill_n(o, w_, 0.0);
    }
  }
}

}  // namespace strialis::detail

// The fast path of the correctly rounded atan2, written once over GCC's
// generic vector types so that every instruction-set variant compiles the very
// same operations. Internal to correct_atan2*.cpp; callers use correct_atan2.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace strialis::platform::atan2_detail {

// Constants computed once, exactly, as double-double pairs (hi + lo).
struct Atan2Tables {
  double atan_hi[65], atan_lo[65];  // atan(i / 64), i = 0..64
  double pi_hi, pi_lo, half_pi_hi, half_pi_lo, third_hi, third_lo;
};
const Atan2Tables& Tables();

// The lanes the fast path cannot settle: special operands, both operands
// tiny, and the rare results too close to a rounding boundary.
double SlowAtan2(double y, double x);

// What a variant adds to the generic code: Isa::kFma says whether Isa::Fma(a,
// b, c) returns the fused a * b + c (otherwise products are split);
// Isa::kStreams how many blocks Run interleaves (as many as the registers
// hold without too many spills);
// Isa::Gather(table, idx) may load the table entries, and Isa::Lanes(m) the
// lanes set in a mask (bit k for lane k), in one instruction.
struct Generic {
  static constexpr bool kFma = false;
  static constexpr int kStreams = 2;
  template <class V, class M>
  static V Fma(V, V, V c) {
    return c;
  }
  template <class V, class M>
  static V Gather(const double* table, M idx) {
    V r;
    for (int k = 0; k < static_cast<int>(sizeof(V) / sizeof(double)); ++k) r[k] = table[idx[k]];
    return r;
  }
  template <class M>
  static unsigned Lanes(M m) {
    unsigned bits = 0;
    for (int k = 0; k < static_cast<int>(sizeof(M) / sizeof(m[0])); ++k)
      if (m[k]) bits |= 1u << k;
    return bits;
  }
};

// Double-double arithmetic over a vector type V (M: the type of its
// comparisons, same lanes of 64-bit integers; U: the same lanes unsigned) for
// one block of lanes.
template <class V, class M, class U, class Isa>
struct Kernel {
  static constexpr int N = sizeof(V) / sizeof(double);

  static V Splat(double v) {
    V r;
    for (int k = 0; k < N; ++k) r[k] = v;
    return r;
  }
  static V Bits(M m) { return (V)m; }
  static M AsInt(V v) { return (M)v; }

  // p + e == a * b exactly (no overflow or underflow in our ranges).
  static void TwoProd(V a, V b, V& p, V& e) {
    p = a * b;
    if constexpr (!Isa::kFma) {
      const V split = Splat(134217729.0);  // 2^27 + 1
      const V ca = split * a, cb = split * b;
      const V ah = ca - (ca - a), bh = cb - (cb - b);
      const V al = a - ah, bl = b - bh;
      e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    } else {
      e = Isa::template Fma<V, M>(a, b, -p);
    }
  }
  static void TwoSum(V a, V b, V& s, V& e) {
    s = a + b;
    const V bb = s - a;
    e = (a - (s - bb)) + (b - bb);
  }
  // Requires |a| >= |b| or a == 0.
  static void FastTwoSum(V a, V b, V& s, V& e) {
    s = a + b;
    e = b - (s - a);
  }
  static void Mul(V ah, V al, V bh, V bl, V& rh, V& rl) {
    V p, e;
    TwoProd(ah, bh, p, e);
    e = e + (ah * bl + al * bh);
    FastTwoSum(p, e, rh, rl);
  }
  // a / b through one reciprocal: q1 needs no correct rounding, as the
  // remainder a - q1 b, computed to a relative 2^-52, corrects it.
  static void Div(V ah, V al, V bh, V bl, V& rh, V& rl) {
    const V inv = 1.0 / bh;
    const V q1 = ah * inv;
    V p, e;
    TwoProd(q1, bh, p, e);
    const V r = (((ah - p) - e) + al) - q1 * bl;
    FastTwoSum(q1, r * inv, rh, rl);
  }
  static void Add(V ah, V al, V bh, V bl, V& rh, V& rl) {
    V s, e;
    TwoSum(ah, bh, s, e);
    e = e + (al + bl);
    FastTwoSum(s, e, rh, rl);
  }

  // atan2 of one block. Returns the mask of lanes whose result is not proven
  // correctly rounded (special operands, both tiny, or the rounding test
  // failed); the other lanes of out hold the correctly rounded result.
  static unsigned Block(const double* yp, const double* xp, double* out) {
    return Block<true>(Tables(), yp, xp, out);
  }
  // Always inlined and free of branches, so that Run can lay several blocks
  // side by side: one block is one long dependency chain (two divisions and
  // three double-double products in a row) whose latency is about four times
  // what its instructions take to issue, and only independent work next to it
  // fills the gaps. Without kTiny the lanes of a ratio below 2^-59
  // are reported as failed instead of taking a division of their own; Settle
  // then gives them their result.
  template <bool kTiny>
  [[gnu::always_inline]] static inline unsigned Block(const Atan2Tables& T, const double* yp,
                                                      const double* xp, double* out) {
    V y, x;
    std::memcpy(&y, yp, sizeof y);
    std::memcpy(&x, xp, sizeof x);
    const M abs_mask = AsInt(Splat(0.0)) | 0x7fffffffffffffffLL;
    const M sign_y = AsInt(y) & ~abs_mask;
    const V ay = Bits(AsInt(y) & abs_mask);
    const V ax = Bits(AsInt(x) & abs_mask);
    const M x_pos = x > 0;
    const M swap = ay > ax;
    const V a = swap ? ax : ay;  // a <= b
    const V b = swap ? ay : ax;
    const M eb = (M)((U)AsInt(b) >> 52);  // biased exponents (b >= a >= 0)
    const M ea = (M)((U)AsInt(a) >> 52);
    // Zero, subnormal, infinite or NaN operands, all left to SlowAtan2.
    const M bad = (eb == 0) | (eb == 2047) | (ea == 2047) | (AsInt(a) == 0);
    const M tiny = (eb - ea) > 60;  // a / b < 2^-59

    // Main path: both scaled by 2^-e(b), exactly, so that b' is in [1, 2)
    // and a' in [2^-61, 2); b of exponent 1023 needs the subnormal 2^-1023.
    const V s = (eb == 2046) ? Splat(0x1p-1023) : Bits((2046 - eb) << 52);
    const V as = a * s, bs = b * s;
    // t = a'/b' as th + tl.
    V th, tl, p, e;
    Div(as, Splat(0.0), bs, Splat(0.0), th, tl);
    // atan(t) = atan(c) + atan((t - c) / (1 + t c)), c = i/64 nearest to t.
    const V magic = Splat(0x1.8p52);
    const V kb = th * 64.0 + magic;
    const V c = (kb - magic) * (1.0 / 64);
    const M idx = AsInt(kb) & 127;
    V nh, nl, dh, dl, uh, ul;
    TwoSum(th - c, tl, nh, nl);  // th - c is exact (Sterbenz, or c = 0)
    TwoProd(c, th, p, e);
    e = e + c * tl;
    FastTwoSum(Splat(1.0), p, dh, dl);
    FastTwoSum(dh, dl + e, dh, dl);
    Div(nh, nl, dh, dl, uh, ul);
    // atan(u) = u - u^3/3 + u^5 R(u^2), |u| <= 2^-7.
    V zh, zl, wh, wl, u3h, u3l;
    Mul(uh, ul, uh, ul, zh, zl);
    Mul(zh, zl, Splat(T.third_hi), Splat(T.third_lo), wh, wl);
    Mul(uh, ul, wh, wl, u3h, u3l);
    const V R = 1.0 / 5 - zh * (1.0 / 7 - zh * (1.0 / 9 - zh * (1.0 / 11 - zh * (1.0 / 13))));
    const V p5 = ((uh * zh) * zh) * R;
    V gh, gl;
    Add(uh, ul, -u3h, -u3l, gh, gl);
    FastTwoSum(gh, gl + p5, gh, gl);
    const V ch = Isa::template Gather<V, M>(T.atan_hi, idx);
    const V cl = Isa::template Gather<V, M>(T.atan_lo, idx);
    V Ah, Al;
    Add(ch, cl, gh, gl, Ah, Al);
    // A ratio below 2^-59: atan(t) = t (1 - t^2/3 + ...) is t to 2^-118.
    if constexpr (kTiny) {
      const V q = a / b;
      Ah = tiny ? q : Ah;
      Al = tiny ? Splat(0.0) : Al;
    }

    // Octant: K + A or K - A with K in {0, PI/2, PI}.
    const V Kh = swap ? Splat(T.half_pi_hi) : (x_pos ? Splat(0.0) : Splat(T.pi_hi));
    const V Kl = swap ? Splat(T.half_pi_lo) : (x_pos ? Splat(0.0) : Splat(T.pi_lo));
    const M minus = ~(swap ^ x_pos);  // -A when swap == (x > 0)
    const M flip = minus & ~abs_mask;
    V rh, rl;
    Add(Kh, Kl, Bits(AsInt(Ah) ^ flip), Bits(AsInt(Al) ^ flip), rh, rl);
    V r;
    FastTwoSum(rh, rl, r, rl);
    // Rounding test: with the exact value within delta = 2^-78 |r| of r + rl,
    // r is its nearest double when |rl| + delta is below half the gap to the
    // predecessor of |r| (never wider than the gap above).
    const V below = Bits(AsInt(r) - 1);  // r > 0 here
    const V half_gap = (r - below) * 0.5;
    const V arl = Bits(AsInt(rl) & abs_mask);
    // The tiny direct octant rests on a proof of its own (see the .cpp).
    const M ok = (arl + r * 0x1p-78 < half_gap) & (r >= 0x1p-1022);
    const V res = Bits(AsInt(r) | sign_y);
    std::memcpy(out, &res, sizeof res);
    M fail = bad | ~ok;
    if constexpr (!kTiny) fail |= tiny;
    return Isa::Lanes(fail);
  }

  // One block whose first pass left lanes unsettled: again with the tiny
  // ratios, then the lanes that still fail through SlowAtan2. ty and tx are
  // copies, as out may be y or x.
  static void Settle(const Atan2Tables& T, const double* ty, const double* tx, double* out) {
    unsigned mask = Block<true>(T, ty, tx, out);
    while (mask) {
      const int k = __builtin_ctz(mask);
      mask &= mask - 1;
      out[k] = SlowAtan2(ty[k], tx[k]);
    }
  }

  // Isa::kStreams blocks a step, interleaved (see Block), then single blocks,
  // then the tail padded; lanes left unsettled go through Settle.
  static void Run(const double* y, const double* x, double* out, std::size_t n) {
    const Atan2Tables& T = Tables();
    constexpr int S = Isa::kStreams;
    std::size_t i = 0;
    for (; i + S * N <= n; i += S * N) {
      // Local copies: out may be y or x.
      double ty[S * N], tx[S * N];
      std::memcpy(ty, y + i, sizeof ty);
      std::memcpy(tx, x + i, sizeof tx);
      unsigned failed[S];
#pragma GCC unroll 8
      for (int k = 0; k < S; ++k)
        failed[k] = Block<false>(T, ty + k * N, tx + k * N, out + i + k * N);
      for (int k = 0; k < S; ++k)
        if (failed[k] != 0) Settle(T, ty + k * N, tx + k * N, out + i + k * N);
    }
    for (; i + N <= n; i += N) {
      double ty[N], tx[N];
      std::memcpy(ty, y + i, sizeof ty);
      std::memcpy(tx, x + i, sizeof tx);
      if (Block<false>(T, ty, tx, out + i) != 0) Settle(T, ty, tx, out + i);
    }
    if (i < n) {
      double ty[N], tx[N], to[N];
      for (int k = 0; k < N; ++k) {
        ty[k] = i + k < n ? y[i + k] : 1.0;
        tx[k] = i + k < n ? x[i + k] : 1.0;
      }
      Settle(T, ty, tx, to);
      std::memcpy(out + i, to, (n - i) * sizeof(double));
    }
  }
};

}  // namespace strialis::platform::atan2_detail

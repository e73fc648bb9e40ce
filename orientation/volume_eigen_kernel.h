// The 3 x 3 eigen step of the volume field written once for every vector
// width: Ops names the lane type, its square root and the test that a mask
// has every lane set; the rest is GCC vector
// arithmetic, one IEEE operation per lane, so every width gives each voxel
// the bits of every other. Only the files of each instruction set include it.
//
// Cyclic Jacobi rotations on a tensor already scaled so
// that its largest entry lies in [2^-250, 2^250]. A rotation is skipped, lane
// by lane, when its off-diagonal entry is 0 or too small to change either
// diagonal entry even a hundredfold; a skipped lane keeps every bit through a
// select, so extra sweeps run for the other lanes of a batch change nothing,
// and a voxel's result does not depend on its neighbours in the batch.
#pragma once

#include <cstdint>

#include "orientation/volume_eigen.h"

namespace strialis::detail {

// More than any tensor needs (quadratic convergence reaches the skip rule
// within 5 or 6 sweeps); the cap only bounds the work on a pathological input.
inline constexpr int kVolumeJacobiSweeps = 12;

template <class Ops>
struct VolumeLanes {
  using V = typename Ops::V;
  static constexpr int N = sizeof(V) / sizeof(double);

  static V Abs(V a) { return a < 0 ? -a : a; }

  // State of a batch: diagonal d, off-diagonals o[r] = a_pq for the pair
  // {p, q} that leaves out r, and the accumulated rotations e[row][col].
  struct State {
    V d[3], o[3], e[3][3];
  };

  // Whether any lane of the K batches still needs rotation {p, q}.
  template <int p, int q, int K>
  static bool Rotate(State* s) {
    constexpr int r = 3 - p - q;
    using M = decltype(V{} == V{});
    M skip[K];
    bool any = false;
    for (int j = 0; j < K; ++j) {
      const V apq = s[j].o[r];
      const V dp = s[j].d[p], dq = s[j].d[q];
      const V big = V{} + 100.0;
      const V hundred = big * Abs(apq);
      skip[j] = (apq == 0) | ((Abs(dp) + hundred == Abs(dp)) & (Abs(dq) + hundred == Abs(dq)));
      any |= !Ops::All(skip[j]);
    }
    if (!any) return false;
    // The K batches are independent: written side by side so that the
    // long chain of divisions and square roots of one overlaps the other's.
    const V one = V{} + 1.0;
    V a[K], b[K], den[K], t[K], c[K];
    for (int j = 0; j < K; ++j) {
      // t = tan of the rotation angle, the smaller root of t^2 + 2 theta t - 1
      // with theta = a / b, written without theta: two divisions and two
      // square roots a rotation. a^2 + b^2 cannot overflow in the kernel's range.
      a[j] = s[j].d[q] - s[j].d[p];
      b[j] = s[j].o[r] + s[j].o[r];
    }
    for (int j = 0; j < K; ++j) den[j] = Abs(a[j]) + Ops::Sqrt(a[j] * a[j] + b[j] * b[j]);
    for (int j = 0; j < K; ++j) t[j] = (a[j] < 0 ? -b[j] : b[j]) / den[j];
    for (int j = 0; j < K; ++j) c[j] = one / Ops::Sqrt(t[j] * t[j] + one);
    for (int j = 0; j < K; ++j) {
      State& st = s[j];
      const auto sk = skip[j];
      const V apq = st.o[r], dp = st.d[p], dq = st.d[q];
      const V sn = t[j] * c[j];
      const V h = t[j] * apq;
      st.d[p] = sk ? dp : dp - h;
      st.d[q] = sk ? dq : dq + h;
      st.o[r] = sk ? apq : V{};
      const V g = st.o[q], k = st.o[p];  // a_rp and a_rq
      st.o[q] = sk ? g : c[j] * g - sn * k;
      st.o[p] = sk ? k : sn * g + c[j] * k;
      for (int row = 0; row < 3; ++row) {
        const V ep = st.e[row][p], eq = st.e[row][q];
        st.e[row][p] = sk ? ep : c[j] * ep - sn * eq;
        st.e[row][q] = sk ? eq : sn * ep + c[j] * eq;
      }
    }
    return true;
  }

  static V Max(V a, V b) { return a > b ? a : b; }
  static V Min(V a, V b) { return a < b ? a : b; }

  // in[6]: xx, yy, zz, xy, xz, yz of K x N scaled tensors at in[k] + i. out:
  // the chosen unit vector before the sign rule, l1 >= l2 >= l3, coherency.
  template <int K>
  static void Solve(const double* const* in, int i, bool membrane, double* const* out) {
    State s[K];
    for (int j = 0; j < K; ++j) {
      const int at = i + j * N;
      for (int k = 0; k < 3; ++k) s[j].d[k] = Load(in[k] + at);
      s[j].o[2] = Load(in[3] + at);  // xy
      s[j].o[1] = Load(in[4] + at);  // xz
      s[j].o[0] = Load(in[5] + at);  // yz
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) s[j].e[a][b] = V{} + (a == b ? 1.0 : 0.0);
    }
    for (int sweep = 0; sweep < kVolumeJacobiSweeps; ++sweep) {
      bool rotated = Rotate<0, 1, K>(s);
      rotated |= Rotate<0, 2, K>(s);
      rotated |= Rotate<1, 2, K>(s);
      if (!rotated) break;
    }
    for (int j = 0; j < K; ++j) Finish(s[j], i + j * N, membrane, out);
  }

  static void Finish(const State& s, int i, bool membrane, double* const* out) {
    // The extreme eigenvalue's column; ties go to the later axis, so that a
    // zero or isotropic tensor gives (0, 0, 1).
    V best = s.d[2], bx = s.e[0][2], by = s.e[1][2], bz = s.e[2][2];
    for (int k = 1; k >= 0; --k) {
      const auto take = membrane ? s.d[k] > best : s.d[k] < best;
      best = take ? s.d[k] : best;
      bx = take ? s.e[0][k] : bx;
      by = take ? s.e[1][k] : by;
      bz = take ? s.e[2][k] : bz;
    }
    const V hi01 = Max(s.d[0], s.d[1]), lo01 = Min(s.d[0], s.d[1]);
    const V l1 = Max(hi01, s.d[2]), mid = Min(hi01, s.d[2]);
    const V l2 = Max(lo01, mid), l3 = Min(lo01, mid);
    const V num = membrane ? l1 - l2 : l2 - l3;
    const V den = membrane ? l1 + l2 : l2 + l3;
    V coh = den != 0 ? num / den : V{};
    coh = coh < 0 ? V{} : coh;
    coh = coh > 1 ? V{} + 1.0 : coh;
    const V n = Ops::Sqrt(bx * bx + by * by + bz * bz);
    bx = bx / n;
    by = by / n;
    bz = bz / n;
    const auto flip = (bz < 0) | ((bz == 0) & ((by < 0) | ((by == 0) & (bx < 0))));
    // Adding +0 turns a -0 into +0 and leaves every other value alone.
    Store(out[0] + i, (flip ? -bx : bx) + 0.0);
    Store(out[1] + i, (flip ? -by : by) + 0.0);
    Store(out[2] + i, (flip ? -bz : bz) + 0.0);
    Store(out[3] + i, l1);
    Store(out[4] + i, l2);
    Store(out[5] + i, l3);
    Store(out[6] + i, coh);
  }

  static V Load(const double* p) {
    V v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(double* p, V v) { __builtin_memcpy(p, &v, sizeof v); }

  static bool InRange(const double* const* J, int n) {
    using M = decltype(V{} == V{});
    M all = V{} == V{};
    for (int k = 0; k < 6; ++k)
      for (int x = 0; x < n; x += N) {
        const V a = Abs(Load(J[k] + x));
        // NaN fails every comparison.
        all &= (a == 0) | ((a >= 0x1p-250) & (a <= 0x1p250));
      }
    return Ops::All(all);
  }

  static void Divide(double* const* J, const double* count, const double* spacing2, int n) {
    for (int k = 0; k < 6; ++k) {
      double* j = J[k];
      const double sp = spacing2[k];
      int x = 0;
      for (; x + N <= n; x += N) {
        V v = Load(j + x) / Load(count + x);
        // Dividing by 1 would change no bit.
        if (sp != 1) v = v / sp;
        Store(j + x, v);
      }
      for (; x < n; ++x) {
        double v = j[x] / count[x];
        if (sp != 1) v = v / sp;
        j[x] = v;
      }
    }
  }

  // n a multiple of N; K batches at a time while they last.
  template <int K = 1>
  static void Run(const double* const* in, int n, bool membrane, double* const* out) {
    int i = 0;
    for (; i + K * N <= n; i += K * N) Solve<K>(in, i, membrane, out);
    for (; i < n; i += N) Solve<1>(in, i, membrane, out);
  }
};

}  // namespace strialis::detail
